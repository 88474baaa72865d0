// The in-process benchmark program: generates its inputs, writes them as
// files into a private temporary folder and runs every benchmark in one
// process. Figures come out as Google Benchmark prints and writes them
// (--benchmark_out=FILE --benchmark_out_format=json); bench/ratios.py
// takes the ratios from that file.
//
// Own flag (the rest go to Google Benchmark):
//   --kwu_inputs=NAME,NAME,...  only these inputs (default: all of them)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_input.h"
#include "bench/benchmarks.h"
#include "bench/input_generator.h"
#include "bench/peer_readers.h"
#include "document/format.h"
#include "document/keywords.h"
#include "tests/support/whole_file.h"
#include "update/update.h"

namespace {

using bench::BenchInput;
using bench::InputShape;

// The names of the inputs to run; valid turns false at the first unknown name and stays so, which
// makes main exit with 2.
struct Options {
  std::vector<std::string> inputs;
  bool valid = true;
};

// Empty names between commas are kept, but a trailing comma adds none: "a,,b" gives "a", "" and
// "b", while "a," gives just "a".
std::vector<std::string> splitAtCommas(std::string_view list) {
  std::vector<std::string> parts;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    parts.emplace_back(list.substr(0, comma));
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return parts;
}

bool isKnownInput(std::string_view name) {
  for (const bench::InputRecipe& recipe : bench::inputRecipes()) {
    if (recipe.name == name) {
      return true;
    }
  }
  return false;
}

// Takes our own flags out of argv, leaving Google Benchmark's.
Options takeOwnFlags(int& argc, char** argv) {
  Options options;
  // Every recipe is the default; the flag replaces this list instead of adding to it, so the last
  // of several flags wins.
  for (const bench::InputRecipe& recipe : bench::inputRecipes()) {
    options.inputs.emplace_back(recipe.name);
  }
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--kwu_inputs=")) {
      options.inputs = splitAtCommas(argument.substr(13));
      for (const std::string& name : options.inputs) {
        if (!isKnownInput(name)) {
          std::cerr << "unknown input: " << name << "\n";
          options.valid = false;
        }
      }
    } else {
      // Closes the gaps that our own flags leave. With the program name, one own flag and one
      // other flag, the other moves from slot 2 to slot 1 and argc drops from 3 to 2.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return options;
}

// The entry list holds more than keys, so its size can't be compared with the other readers'
// counts; only entries of kind Key are added up.
std::size_t keyCount(const testing_support::PreferenceDocument& document) {
  std::size_t keys = 0;
  for (const document::PreferenceEntry& entry : document.entries) {
    keys += entry.kind == document::EntryKind::Key ? 1 : 0;
  }
  return keys;
}

// Checks, outside any timing, that the three readers see the same keys,
// and that one update pass adds every keyword of the table; then writes
// the file anew.
bool prepare(BenchInput& input) {
  testing_support::PreferenceDocument document;
  testing_support::parsePreferences(input.bytes, document);
  const std::size_t ours = keyCount(document);
  std::vector<bench::CopiedKey> inihKeys;
  const bool inihRead = bench::readWithInih(input.bytes, inihKeys);
  const long inihCount = bench::countWithInih(input.bytes);
  const long simpleIniKeys = bench::simpleIniKeyCount(input.bytes);
  const auto expected = static_cast<long>(ours);
  // The counts must match exactly, or the readers' timings would compare different work. A
  // negative count, which the benchmarks treat as an error from inih, fails here too, as expected
  // is never below zero.
  if (!inihRead || inihKeys.size() != ours || inihCount != expected || simpleIniKeys != expected) {
    std::cerr << input.name << ": the readers disagree: ours " << ours << " keys, inih "
              << inihKeys.size() << (inihRead ? "" : " (error)") << ", inih counting " << inihCount
              << ", SimpleIni " << simpleIniKeys << "\n";
    return false;
  }

  if (!bench::createFileWith(input.path, input.bytes)) {
    std::cerr << input.name << ": cannot write " << input.path << "\n";
    return false;
  }
  update::Update store;
  if (!update::openFile(store, input.platformPath)) {
    std::cerr << input.name << ": the store cannot open it\n";
    return false;
  }
  // Selecting the group first makes the getInt below look up the count there.
  const bool selected = document::selectGroup(store.document, u"Indentation");
  // Taken before the merge, so it is the count the generated file came with; the merge benchmark
  // multiplies it by its iterations to report items processed.
  input.storedKeywords = document::getInt(store.document, u"NbKeywords", 0);
  const document::MergeOutcome outcome = document::mergeKeywords(store.document);
  const update::Outcome closed = update::commitFile(store);
  // Requiring added to equal the table's size means that an input already holding one of the
  // built-in keywords is refused: its merge would have less to add than the others.
  if (!selected || !document::listIsSound(outcome) ||
      outcome.added != static_cast<std::int64_t>(document::builtinKeywords().size()) ||
      closed != update::Outcome::Updated) {
    std::cerr << input.name << ": the update pass did not add every keyword of the table\n";
    return false;
  }
  // The commit above changed the file. Restoring the generated bytes makes the file match
  // input.bytes again, which the file readers and the throughput figures rely on.
  return bench::createFileWith(input.path, input.bytes);
}

}  // namespace

// Our own flags must be taken out before Google Benchmark looks at argv, as it would report them
// as unrecognized. Exit codes are 2 for bad arguments and 1 when the folder or an input could not
// be prepared; a benchmark that skips with an error does not change the code.
int main(int argc, char** argv) {
  Options options = takeOwnFlags(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (!options.valid || benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 2;
  }

  const std::filesystem::path folder = bench::makeTemporaryFolder();
  if (folder.empty()) {
    std::cerr << "cannot make a temporary folder\n";
    return 1;
  }
  // A deque: the registered benchmarks hold references to its elements.
  std::deque<BenchInput> inputs;
  // One input that fails its preparation keeps every benchmark from running, yet control still
  // reaches the folder's removal at the end.
  bool ready = true;
  for (const bench::InputRecipe& recipe : bench::inputRecipes()) {
    // Inputs follow the order of the recipes, not of the flag, and a name given twice is still
    // prepared once.
    if (std::find(options.inputs.begin(), options.inputs.end(), recipe.name) ==
        options.inputs.end()) {
      continue;
    }
    BenchInput& input = inputs.emplace_back();
    input.name = recipe.name;
    input.shape = recipe.shape;
    input.size = recipe.size;
    input.bytes = bench::generateInput(recipe);
    input.path = folder / (input.name + ".prefs");
    input.platformPath = bench::platformPath(input.path);
    if (!prepare(input)) {
      ready = false;
      break;
    }
  }

  if (ready) {
    // Benchmarks run in the order they are registered, so one loop per kind keeps the results of a
    // kind together. Of the Settings inputs only "settings-50KB" goes through the readers.
    for (const BenchInput& input : inputs) {
      if (input.shape == InputShape::ManyGroups || input.name == "settings-50KB") {
        bench::registerReaderBenchmarks(input);
      }
    }
    for (const BenchInput& input : inputs) {
      bench::registerOpenBenchmark(input);
    }
    for (const BenchInput& input : inputs) {
      bench::registerPlanBenchmark(input);
    }
    for (const BenchInput& input : inputs) {
      if (input.shape == InputShape::Settings) {
        bench::registerMergeBenchmark(input);
      }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }

  std::error_code ignored;
  // The overload with an error code does not throw for a file system error, so a folder that can't
  // be removed leaves the result as it is.
  std::filesystem::remove_all(folder, ignored);
  return ready ? 0 : 1;
}
