// The benchmarks themselves, registered per input: the readers side by
// side, the whole update pass against the I/O floor, and the merge alone.
#pragma once

#include "bench/bench_input.h"
#include "bench/summary.h"

namespace bench {

// Ours, inih and SimpleIni on the input's bytes in memory and on its file.
void registerReaderBenchmarks(const BenchInput& input, Figures& figures);

// open -> mergeKeywords -> close on the file, and the I/O floor: the same
// file read whole and the same number of bytes written back, through the
// same platform calls, with the same flush to the device.
void registerPassBenchmarks(const BenchInput& input, Figures& figures);

// mergeKeywords alone on a store that has the file open.
void registerMergeBenchmark(const BenchInput& input, Figures& figures);

}  // namespace bench
