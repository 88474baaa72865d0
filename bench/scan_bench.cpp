// kwu-bench-scan: the format's line-break search (word at a time) and its
// check for lines in normal form (the rule's table, read in eight
// streams), the one form of each that both builds run, on one
// generated 10 MB file in normal form, beside a plain byte count over
// the same bytes as the floor of any pass over them. Compare the rates
// within one run:
//   build/bench/bench/kwu-bench-scan --benchmark_repetitions=5
//     --benchmark_display_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "bench/input_generator.h"
#include "document/format.h"

namespace {

const std::string& text() {
  static const std::string bytes = [] {
    // After the mark and the empty line that follows it: the lines the
    // writer's check runs over.
    const std::string file = bench::generateInput(
        {"groups-10MB", bench::InputShape::ManyGroups, 10000000, bench::GroupPlace::NearEnd});
    return file.substr(5);
  }();
  return bytes;
}

void countBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text().size()));
}

// The floor: one look at every byte, nothing decided.
void lineFeedCount(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(document::countLineFeeds(text()));
  }
  countBytes(state);
}

void normalFormCheck(benchmark::State& state) {
  const std::string_view all = text();
  for (auto _ : state) {
    const std::size_t end = document::endOfNormalFormLines(all, 0, all.size());
    if (end != all.size()) {
      state.SkipWithError("the generated text is not all in normal form");
      break;
    }
    benchmark::DoNotOptimize(end);
  }
  countBytes(state);
}

void lineFinding(benchmark::State& state) {
  const std::string_view all = text();
  for (auto _ : state) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < all.size(); ++lines) {
      at = document::findLineBreak(all, at);
      while (at < all.size() && document::isLineBreak(all[at])) {
        ++at;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
  countBytes(state);
}

BENCHMARK(lineFeedCount)->Unit(benchmark::kMillisecond);
BENCHMARK(normalFormCheck)->Name("normal-form/streams")->Unit(benchmark::kMillisecond);
BENCHMARK(lineFinding)->Name("line-breaks/word-at-a-time")->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
