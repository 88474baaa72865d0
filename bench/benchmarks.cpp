#include "bench/benchmarks.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "app/keyword_merge.h"
#include "bench/bench_files.h"
#include "bench/peer_readers.h"
#include "platform/file_io.h"
#include "prefs/preference_format.h"
#include "prefs/preference_store.h"

namespace bench {
namespace {

template <typename Body>
void add(Figures& figures, const std::string& name, std::int64_t bytesPerIteration, Body body) {
  expectFigure(figures, name, bytesPerIteration);
  benchmark::RegisterBenchmark(name.c_str(), body)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void countBytes(benchmark::State& state, const BenchInput& input) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.bytes.size()));
}

// What the store does to read a file: size, one buffer, read it whole.
bool readAsTheStoreDoes(const BenchInput& input, std::vector<char>& bytes) {
  platform::FileHandle file = platform::openExistingFile(
      input.platformPath, platform::FileAccess::Read, platform::FileShare::Read);
  const std::int64_t size = platform::fileSizeOf(file);
  bool read = size >= 0;
  if (read) {
    bytes.resize(static_cast<std::size_t>(size));
    read = platform::readExactly(file, bytes.data(), bytes.size());
  }
  platform::closeFile(file);
  return read;
}

void oursInMemory(benchmark::State& state, const BenchInput& input) {
  for (auto _ : state) {
    prefs::PreferenceDocument document;
    prefs::parsePreferences(input.bytes, document);
    benchmark::DoNotOptimize(document.entries.data());
  }
  countBytes(state, input);
}

void oursFromFile(benchmark::State& state, const BenchInput& input) {
  for (auto _ : state) {
    std::vector<char> bytes;
    if (!readAsTheStoreDoes(input, bytes)) {
      state.SkipWithError("cannot read the file");
      break;
    }
    prefs::PreferenceDocument document;
    prefs::parsePreferences(std::string_view(bytes.data(), bytes.size()), document);
    benchmark::DoNotOptimize(document.entries.data());
  }
  countBytes(state, input);
}

void inihInMemory(benchmark::State& state, const BenchInput& input) {
  for (auto _ : state) {
    std::vector<CopiedKey> keys;
    if (!readWithInih(input.bytes, keys)) {
      state.SkipWithError("inih reported an error");
      break;
    }
    benchmark::DoNotOptimize(keys.data());
  }
  countBytes(state, input);
}

void inihFromFile(benchmark::State& state, const BenchInput& input) {
  for (auto _ : state) {
    std::vector<CopiedKey> keys;
    if (!readFileWithInih(input.path.string(), keys)) {
      state.SkipWithError("inih reported an error");
      break;
    }
    benchmark::DoNotOptimize(keys.data());
  }
  countBytes(state, input);
}

void simpleIniInMemory(benchmark::State& state, const BenchInput& input) {
  for (auto _ : state) {
    if (!readWithSimpleIni(input.bytes)) {
      state.SkipWithError("SimpleIni reported an error");
      break;
    }
  }
  countBytes(state, input);
}

void simpleIniFromFile(benchmark::State& state, const BenchInput& input) {
  for (auto _ : state) {
    if (!readFileWithSimpleIni(input.path.string())) {
      state.SkipWithError("SimpleIni reported an error");
      break;
    }
  }
  countBytes(state, input);
}

// How the heap stands when a timed pass starts. Warm: as the previous
// iteration left it, so large buffers come back without a page fault.
// Cold: free memory handed back to the system first, as in the program,
// which makes one pass in a fresh process and touches every page anew.
enum class Heap : std::uint8_t { Warm, Cold };

// Puts the original bytes back outside the timing, flushed, so that every
// timed pass starts from the same file with nothing pending.
bool restoreUntimed(benchmark::State& state, const BenchInput& input, Heap heap) {
  state.PauseTiming();
  const bool restored = restoreFile(input.path, input.bytes);
  if (heap == Heap::Cold) {
    ::malloc_trim(0);
  }
  state.ResumeTiming();
  if (!restored) {
    state.SkipWithError("cannot restore the file");
  }
  return restored;
}

void updatePass(benchmark::State& state, const BenchInput& input, Heap heap) {
  for (auto _ : state) {
    prefs::PreferenceStore store;
    if (!prefs::open(store, input.platformPath)) {
      state.SkipWithError("open failed");
      break;
    }
    const app::MergeOutcome outcome = app::mergeKeywords(store);
    if (outcome.result != app::MergeResult::Success ||
        prefs::close(store) != prefs::CloseStatus::Written) {
      state.SkipWithError("merge or close failed");
      break;
    }
    if (!restoreUntimed(state, input, heap)) {
      break;
    }
  }
  countBytes(state, input);
}

// The least any whole-file rewrite costs: the same opening, one read of
// the whole file, one write of the whole updated file (the pass itself
// writes only from the first byte it changes), the same cut and the same
// flush to the device.
void ioFloor(benchmark::State& state, const BenchInput& input, Heap heap) {
  const std::size_t written = input.updatedBytes.size();
  for (auto _ : state) {
    platform::FileHandle file = platform::openExistingFile(
        input.platformPath, platform::FileAccess::ReadWrite, platform::FileShare::Read);
    const std::int64_t size = platform::fileSizeOf(file);
    if (size < 0) {
      state.SkipWithError("cannot open the file");
      break;
    }
    const auto length = static_cast<std::size_t>(size);
    const auto buffer = std::make_unique_for_overwrite<char[]>(length);
    const std::size_t fromBuffer = std::min(length, written);
    bool done = platform::readExactly(file, buffer.get(), length) && platform::seekTo(file, 0) &&
                platform::writeAll(file, buffer.get(), fromBuffer);
    // The pass writes a little more than it read: the keywords it added.
    done = done &&
           platform::writeAll(file, input.updatedBytes.data() + fromBuffer, written - fromBuffer);
    done = done && platform::setFileSize(file, static_cast<std::int64_t>(written)) &&
           platform::flushToDisk(file);
    platform::closeFile(file);
    if (!done) {
      state.SkipWithError("read or write failed");
      break;
    }
    if (!restoreUntimed(state, input, heap)) {
      break;
    }
  }
  countBytes(state, input);
}

void mergeAlone(benchmark::State& state, const BenchInput& input) {
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<prefs::PreferenceStore>();
    const bool opened = prefs::open(*store, input.platformPath);
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError("open failed");
      break;
    }
    const app::MergeOutcome outcome = app::mergeKeywords(*store);
    benchmark::DoNotOptimize(outcome.added);
    state.PauseTiming();
    prefs::closeWithoutWriting(*store);
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * input.storedKeywords);
}

using Body = void (*)(benchmark::State&, const BenchInput&);

void addFor(Figures& figures, const std::string& name, const BenchInput& input, Body body,
            std::int64_t bytesPerIteration) {
  add(figures, name, bytesPerIteration,
      [body, &input](benchmark::State& state) { body(state, input); });
}

}  // namespace

void registerReaderBenchmarks(const BenchInput& input, Figures& figures) {
  const auto bytes = static_cast<std::int64_t>(input.bytes.size());
  addFor(figures, "read/ours/memory/" + input.name, input, oursInMemory, bytes);
  addFor(figures, "read/inih/memory/" + input.name, input, inihInMemory, bytes);
  addFor(figures, "read/SimpleIni/memory/" + input.name, input, simpleIniInMemory, bytes);
  addFor(figures, "read/ours/file/" + input.name, input, oursFromFile, bytes);
  addFor(figures, "read/inih/file/" + input.name, input, inihFromFile, bytes);
  addFor(figures, "read/SimpleIni/file/" + input.name, input, simpleIniFromFile, bytes);
}

void registerPassBenchmarks(const BenchInput& input, Figures& figures) {
  const auto bytes = static_cast<std::int64_t>(input.bytes.size());
  addFor(
      figures, "pass/update/" + input.name, input,
      [](benchmark::State& state, const BenchInput& in) { updatePass(state, in, Heap::Warm); },
      bytes);
  addFor(
      figures, "pass/io-floor/" + input.name, input,
      [](benchmark::State& state, const BenchInput& in) { ioFloor(state, in, Heap::Warm); }, bytes);
  addFor(
      figures, "pass/update-cold/" + input.name, input,
      [](benchmark::State& state, const BenchInput& in) { updatePass(state, in, Heap::Cold); },
      bytes);
  addFor(
      figures, "pass/io-floor-cold/" + input.name, input,
      [](benchmark::State& state, const BenchInput& in) { ioFloor(state, in, Heap::Cold); }, bytes);
}

void registerMergeBenchmark(const BenchInput& input, Figures& figures) {
  addFor(figures, "merge/" + input.name, input, mergeAlone, 0);
}

}  // namespace bench
