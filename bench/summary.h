// Collects the median of every benchmark as Google Benchmark reports it,
// and prints after the run a table of the figures and of the ratios that
// the targets are stated in, all taken from this one run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

struct Figure {
  std::string name;
  std::int64_t bytesPerIteration = 0;  // 0: no throughput to show
  std::vector<double> seconds;         // one per repetition, as reported
  double medianSeconds = -1;           // from the "median" aggregate, if any
  std::int64_t repetitions = 0;
  std::string error;
};

struct Figures {
  std::vector<Figure> inOrder;
  std::map<std::string, std::size_t> byName;
};

// Called once per registered benchmark, in registration order.
void expectFigure(Figures& figures, const std::string& name, std::int64_t bytesPerIteration);

// The library's console output, recording every run on the way through.
// Deriving from its reporter is the library's own extension point.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Tabular, without colours: the output is kept in files.
  explicit RecordingReporter(Figures& figures) : ConsoleReporter(OO_Tabular), figures_(figures) {}
  void ReportRuns(const std::vector<Run>& runs) override;

 private:
  Figures& figures_;
};

bool anyFailed(const Figures& figures);

// Markdown: the figures, then each target with its ratio and whether it
// is met. `cores` is what nproc says.
void writeSummary(std::ostream& out, const Figures& figures, unsigned cores);

}  // namespace bench
