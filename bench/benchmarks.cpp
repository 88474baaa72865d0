#include "bench/benchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/peer_readers.h"
#include "document/document.h"
#include "document/format.h"
#include "document/keywords.h"
#include "tests/support/whole_file.h"
#include "update/update.h"

namespace bench {
namespace {

enum class Source : std::uint8_t { Memory, File };

// Each reader builds what it reads and throws it away again within one
// call, so that every iteration pays for both, for all of them alike.

// Ours, the whole-file reader: every line of every group into one list of
// entries (views into the bytes). The store does not read a file this
// way; it shares the line reader.
struct Ours {
  static constexpr const char* name = "ours";
  static bool fromBytes(std::string_view bytes) {
    testing_support::PreferenceDocument document;
    testing_support::parsePreferences(bytes, document);
    benchmark::DoNotOptimize(document.entries.data());
    return true;
  }
  static bool fromMemory(const BenchInput& input) { return fromBytes(input.bytes); }
  static bool fromFile(const BenchInput& input) {
    const std::optional<FileBytes> file = readWholeFile(input.path);
    return file && fromBytes(file->view());
  }
};

// Ours as the store reads a file: one scan for the group headers, then
// every section parsed into its entries and key index, as the store parses
// a group when it is selected; here every group is, and every section is
// kept until the end, as the other readers keep what they read.
struct OursBySection {
  static constexpr const char* name = "ours-sections";
  static bool fromBytes(std::string_view bytes) {
    std::vector<char> converted;
    const document::DecodedText decoded = document::decodeContent(bytes, converted);
    const document::SectionList sections = document::splitIntoSections(decoded.text);
    std::vector<document::ParsedSection> parsed;
    parsed.reserve(sections.size());
    for (const document::Section& section : sections) {
      parsed.push_back(document::parseSection(decoded.text, section));
    }
    benchmark::DoNotOptimize(parsed.data());
    return true;
  }
  static bool fromMemory(const BenchInput& input) { return fromBytes(input.bytes); }
  static bool fromFile(const BenchInput& input) {
    const std::optional<FileBytes> file = readWholeFile(input.path);
    return file && fromBytes(file->view());
  }
};

// inih handing every section, key and value to a callback that only
// counts them: inih's parsing alone, keeping nothing.
struct InihCounting {
  static constexpr const char* name = "inih-count";
  static bool fromMemory(const BenchInput& input) { return countWithInih(input.bytes) >= 0; }
  static bool fromFile(const BenchInput& input) {
    return countFileWithInih(input.path.string()) >= 0;
  }
};

// inih with a callback that keeps everything, copied into strings: inih
// keeps nothing itself, so this is what keeping what it read costs.
struct InihCopying {
  static constexpr const char* name = "inih-copy";
  static bool fromMemory(const BenchInput& input) {
    std::vector<CopiedKey> keys;
    return readWithInih(input.bytes, keys);
  }
  static bool fromFile(const BenchInput& input) {
    std::vector<CopiedKey> keys;
    return readFileWithInih(input.path.string(), keys);
  }
};

// SimpleIni loading everything into its tree of maps.
struct SimpleIni {
  static constexpr const char* name = "SimpleIni";
  static bool fromMemory(const BenchInput& input) { return readWithSimpleIni(input.bytes); }
  static bool fromFile(const BenchInput& input) {
    return readFileWithSimpleIni(input.path.string());
  }
};

void countBytes(benchmark::State& state, const BenchInput& input) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.bytes.size()));
}

template <typename Reader>
void readBenchmark(benchmark::State& state, const BenchInput& input, Source source) {
  for (auto _ : state) {
    const bool read =
        source == Source::Memory ? Reader::fromMemory(input) : Reader::fromFile(input);
    if (!read) {
      state.SkipWithError("the reader reported an error");
      break;
    }
  }
  countBytes(state, input);
}

template <typename Reader>
void addReader(const BenchInput& input, Source source) {
  const std::string name = std::string("read/") + Reader::name +
                           (source == Source::Memory ? "/memory/" : "/file/") + input.name;
  benchmark::RegisterBenchmark(
      name.c_str(),
      [&input, source](benchmark::State& state) { readBenchmark<Reader>(state, input, source); })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

void openAlone(benchmark::State& state, const BenchInput& input) {
  for (auto _ : state) {
    update::Update store;
    const bool opened = update::openFile(store, input.platformPath);
    update::abandonUpdate(store);
    if (!opened) {
      state.SkipWithError("open failed");
      break;
    }
  }
  countBytes(state, input);
}

void mergeAlone(benchmark::State& state, const BenchInput& input) {
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<update::Update>();
    const bool opened = update::openFile(*store, input.platformPath);
    state.ResumeTiming();
    if (!opened) {
      state.SkipWithError("open failed");
      break;
    }
    const document::MergeOutcome outcome = document::mergeKeywords(store->document);
    benchmark::DoNotOptimize(outcome.added);
    state.PauseTiming();
    update::abandonUpdate(*store);
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * input.storedKeywords);
}

// The write planned alone: every section rendered (the unparsed ones
// checked for normal form, which is most of it on a large file) and the
// first byte that differs found, after a merge made before the timing.
// Between iterations a put of the count it holds already makes the plan
// stale, as any put does.
void planAlone(benchmark::State& state, const BenchInput& input) {
  update::Update store;
  const bool opened = update::openFile(store, input.platformPath);
  if (!opened || !document::listIsSound(document::mergeKeywords(store.document))) {
    state.SkipWithError("open or merge failed");
    update::abandonUpdate(store);
    return;
  }
  const std::int32_t count = document::getInt(store.document, u"NbKeywords", 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(update::planWrite(store));
    state.PauseTiming();
    document::putInt(store.document, u"NbKeywords", count);
    state.ResumeTiming();
  }
  update::abandonUpdate(store);
  countBytes(state, input);
}

}  // namespace

void registerReaderBenchmarks(const BenchInput& input) {
  for (const Source source : {Source::Memory, Source::File}) {
    addReader<Ours>(input, source);
    addReader<OursBySection>(input, source);
    addReader<InihCounting>(input, source);
    addReader<InihCopying>(input, source);
    addReader<SimpleIni>(input, source);
  }
}

void registerOpenBenchmark(const BenchInput& input) {
  benchmark::RegisterBenchmark(("open/store/" + input.name).c_str(),
                               [&input](benchmark::State& state) { openAlone(state, input); })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

void registerPlanBenchmark(const BenchInput& input) {
  benchmark::RegisterBenchmark(("plan/" + input.name).c_str(),
                               [&input](benchmark::State& state) { planAlone(state, input); })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

void registerMergeBenchmark(const BenchInput& input) {
  benchmark::RegisterBenchmark(("merge/" + input.name).c_str(),
                               [&input](benchmark::State& state) { mergeAlone(state, input); })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace bench
