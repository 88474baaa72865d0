// The in-process benchmarks, registered per input: the readers side by
// side, what the store's open costs, the write's plan and the merge alone.
#pragma once

#include "bench/bench_input.h"

namespace bench {

// Every reader on the input's bytes in memory and on its file, each doing
// the same work: finding every group, key and value of the file.
void registerReaderBenchmarks(const BenchInput& input);

// document::open and closeWithoutWriting on the file: what the tool pays to
// open it, whatever the store parses then (it may leave groups unparsed).
void registerOpenBenchmark(const BenchInput& input);

// update::planWrite alone, after a merge: rendering what a close writes,
// the check for normal form of every section included.
void registerPlanBenchmark(const BenchInput& input);

// mergeKeywords alone on a store that has the file open.
void registerMergeBenchmark(const BenchInput& input);

}  // namespace bench
