/*
 * Turns benchmark runs into a Markdown report of times, throughput and ratios with verdicts. Names
 * are registered first through `expectFigure`; the reporter then fills in the matching figures
 * while the benchmarks run, and `writeSummary` reads them afterwards. The shared `Figures` keeps
 * the rows in a vector and finds them by an index stored under each name, so rows must not be
 * removed or reordered once registered. Times are held in seconds throughout and given a unit only
 * when printed.
 */
#include "bench/summary.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace bench {
namespace {

double secondsPerUnit(benchmark::TimeUnit unit) {
  switch (unit) {
    case benchmark::kNanosecond:
      return 1e-9;
    case benchmark::kMicrosecond:
      return 1e-6;
    case benchmark::kMillisecond:
      return 1e-3;
    case benchmark::kSecond:
      return 1.0;
  }
  // Reached only by a value outside the enumerators; it counts as seconds.
  return 1.0;
}

// A median reported by the library wins; -1 marks that none came. Otherwise it is worked out from
// the single repetitions, and a figure with neither has no value.
std::optional<double> medianOf(const Figure& figure) {
  if (figure.medianSeconds >= 0) {
    return figure.medianSeconds;
  }
  if (figure.seconds.empty()) {
    return std::nullopt;
  }
  // Sorts a copy, so the figure keeps its repetitions in reported order.
  std::vector<double> sorted = figure.seconds;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t middle = sorted.size() / 2;
  // An even count averages the two middle values: 1, 2, 3, 4 gives 2.5, while 1, 2, 3 gives 2.
  return sorted.size() % 2 != 0 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

std::optional<double> medianOf(const Figures& figures, const std::string& name) {
  const auto found = figures.byName.find(name);
  if (found == figures.byName.end()) {
    return std::nullopt;
  }
  return medianOf(figures.inOrder[found->second]);
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string duration(double seconds) {
  if (seconds < 1e-3) {
    return fixed(seconds * 1e6, 1) + " µs";
  }
  if (seconds < 1.0) {
    return fixed(seconds * 1e3, 2) + " ms";
  }
  return fixed(seconds, 3) + " s";
}

enum class Goal : std::uint8_t { None, AtLeast, AtMost };

// Goal and bound have defaults, so a ratio built from a label and two names is shown without being
// judged.
struct Ratio {
  std::string label;
  std::string numerator;    // its median time on top ...
  std::string denominator;  // ... of this one's
  Goal goal = Goal::None;
  double bound = 0;
};

// Every input the figures cover, in order of first appearance.
std::vector<std::string> inputNames(const Figures& figures) {
  std::vector<std::string> inputs;
  for (const Figure& figure : figures.inOrder) {
    // The input is the part after the last slash: "read/ours/memory/groups-10MB" gives
    // "groups-10MB". Without a slash, `npos` + 1 wraps to 0 and the whole name is kept.
    const std::string input = figure.name.substr(figure.name.rfind('/') + 1);
    if (std::find(inputs.begin(), inputs.end(), input) == inputs.end()) {
      inputs.push_back(input);
    }
  }
  return inputs;
}

// True for a registered name even when it has no time yet; the missing median is dealt with when
// the rows are written.
bool has(const Figures& figures, const std::string& name) {
  return figures.byName.count(name) != 0;
}

// The targets first (each on the input it is stated for), then the same
// ratios on every other input, for reading only.
std::vector<Ratio> ratiosToShow(const Figures& figures) {
  // Listed without asking `has`, so a target that did not run still gets a row saying so.
  std::vector<Ratio> ratios = {
      {"reader speed vs inih, groups-10MB in memory", "read/inih/memory/groups-10MB",
       "read/ours/memory/groups-10MB", Goal::AtLeast, 1.0},
      {"reader speed vs SimpleIni, groups-10MB in memory", "read/SimpleIni/memory/groups-10MB",
       "read/ours/memory/groups-10MB", Goal::AtLeast, 3.0},
      {"update pass time / I/O floor time, groups-10MB", "pass/update/groups-10MB",
       "pass/io-floor/groups-10MB", Goal::AtMost, 2.0},
      {"merge time, 100,000 / 10,000 keywords", "merge/keywords-100000", "merge/keywords-10000",
       Goal::AtMost, 12.0},
  };
  for (const std::string& input : inputNames(figures)) {
    for (const char* where : {"memory", "file"}) {
      const std::string ours = std::string("read/ours/") + where + "/" + input;
      for (const char* peer : {"inih", "SimpleIni"}) {
        // The peer's time goes on top, so a value above 1 means ours is faster: 30 ms over 10 ms
        // is 3.
        const std::string theirs = std::string("read/") + peer + "/" + where + "/" + input;
        const bool isTarget = input == "groups-10MB" && std::string_view(where) == "memory";
        // The in-memory pairs for groups-10MB already stand among the targets and would otherwise
        // appear twice.
        if (!isTarget && has(figures, ours) && has(figures, theirs)) {
          ratios.push_back({std::string("reader speed vs ") + peer + ", " + input + " " +
                                (std::string_view(where) == "memory" ? "in memory" : "from file"),
                            theirs, ours});
        }
      }
    }
    const std::string pass = "pass/update/" + input;
    if (input != "groups-10MB" && has(figures, pass)) {
      ratios.push_back(
          {"update pass time / I/O floor time, " + input, pass, "pass/io-floor/" + input});
    }
    const std::string coldPass = "pass/update-cold/" + input;
    if (has(figures, coldPass)) {
      ratios.push_back({"update pass time / I/O floor time, cold heap, " + input, coldPass,
                        "pass/io-floor-cold/" + input});
    }
  }
  ratios.push_back(
      {"merge time, 10,000 / 1,000 keywords", "merge/keywords-10000", "merge/keywords-1000"});
  ratios.push_back({"update pass time, 100,000 / 10,000 keywords", "pass/update/keywords-100000",
                    "pass/update/keywords-10000"});
  return ratios;
}

std::string goalText(const Ratio& ratio) {
  switch (ratio.goal) {
    case Goal::AtLeast:
      return "≥ " + fixed(ratio.bound, 0);
    case Goal::AtMost:
      return "≤ " + fixed(ratio.bound, 0);
    case Goal::None:
      break;
  }
  return "—";
}

std::string verdict(bool met) {
  return met ? "met" : "**missed**";
}

}  // namespace

// The index is taken before the push, when the size is still the position the new figure will get.
void expectFigure(Figures& figures, const std::string& name, std::int64_t bytesPerIteration) {
  figures.byName[name] = figures.inOrder.size();
  figures.inOrder.push_back({name, bytesPerIteration, {}, -1, 0, {}});
}

void RecordingReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    const auto found = figures_.byName.find(run.run_name.function_name);
    // Runs under an unregistered name are left out of the figures but still reach the console
    // below.
    if (found != figures_.byName.end()) {
      Figure& figure = figures_.inOrder[found->second];
      // The adjusted time is per iteration in the run's own unit, so it is scaled here before
      // figures with different units are compared.
      const double seconds = run.GetAdjustedRealTime() * secondsPerUnit(run.time_unit);
      figure.repetitions = std::max<std::int64_t>(run.repetitions, 1);
      if (run.error_occurred) {
        figure.error = run.error_message;
      } else if (run.run_type == Run::RT_Aggregate) {
        // Other aggregates, such as the mean or the deviation, must not land among the
        // repetitions, where they would shift the median.
        if (run.aggregate_name == "median") {
          figure.medianSeconds = seconds;
        }
      } else {
        figure.seconds.push_back(seconds);
      }
    }
  }
  ConsoleReporter::ReportRuns(runs);
}

bool anyFailed(const Figures& figures) {
  return std::any_of(figures.inOrder.begin(), figures.inOrder.end(),
                     [](const Figure& figure) { return !figure.error.empty(); });
}

void writeSummary(std::ostream& out, const Figures& figures, unsigned cores) {
  out << "\n## Figures (median real time per iteration; " << cores << " cores)\n\n"
      << "| Benchmark | Median time | MB/s | Repetitions |\n|---|---:|---:|---:|\n";
  for (const Figure& figure : figures.inOrder) {
    const std::optional<double> seconds = medianOf(figure);
    // Tested before the missing time, since a failed run records none and would otherwise vanish
    // from the table.
    if (!figure.error.empty()) {
      out << "| " << figure.name << " | failed: " << figure.error << " | | |\n";
      continue;
    }
    if (!seconds) {
      continue;  // filtered out of this run
    }
    out << "| " << figure.name << " | " << duration(*seconds) << " | "
        << (figure.bytesPerIteration > 0
                ? fixed(static_cast<double>(figure.bytesPerIteration) / *seconds / 1e6, 0)
                : std::string())
        << " | " << figure.repetitions << " |\n";
  }

  out << "\n## Ratios (from the medians above)\n\n"
      << "| Ratio | Value | Target | Verdict |\n|---|---:|---:|---|\n";
  for (const Ratio& ratio : ratiosToShow(figures)) {
    const std::optional<double> top = medianOf(figures, ratio.numerator);
    const std::optional<double> bottom = medianOf(figures, ratio.denominator);
    if (!top || !bottom) {
      // Only a target is worth a "not run" row; a ratio for reading only is dropped when either
      // median is missing.
      if (ratio.goal != Goal::None) {
        out << "| " << ratio.label << " | not run | " << goalText(ratio) << " | — |\n";
      }
      continue;
    }
    // The verdict uses the unrounded value, so 2.004 against "at most 2" prints as 2.00 and is
    // still missed.
    const double value = *top / *bottom;
    std::string judged = "—";
    if (ratio.goal == Goal::AtLeast) {
      judged = verdict(value >= ratio.bound);
    } else if (ratio.goal == Goal::AtMost) {
      judged = verdict(value <= ratio.bound);
    }
    out << "| " << ratio.label << " | " << fixed(value, 2) << " | " << goalText(ratio) << " | "
        << judged << " |\n";
  }
  // This target is an absolute time rather than a ratio, so it has its own row after the loop, and
  // exactly 1 s misses it.
  const std::optional<double> largest = medianOf(figures, "merge/keywords-100000");
  out << "| merge time, 100,000 keywords | " << (largest ? duration(*largest) : "not run")
      << " | < 1 s | " << (largest ? verdict(*largest < 1.0) : "—") << " |\n";
}

}  // namespace bench
