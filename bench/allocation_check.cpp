// Counts heap allocations, through a replaced global operator new, while
// the reader parses generated inputs, and fails when the reader allocates
// more than the entry list's own growth needs: one buffer that doubles
// (about log2 of the entry count), plus the Latin-1 copy for a file
// without the mark. A per-key allocation would show as thousands.
//
// For the lead's information it also counts what open, mergeKeywords and
// close allocate per stored keyword; no target applies to those.
//
// Own flag: --kwu_inputs=NAME,NAME,... (default: all).
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_files.h"
#include "bench/input_generator.h"
#include "document/format.h"
#include "document/keywords.h"
#include "tests/support/counted_allocation.h"
#include "tests/support/whole_file.h"
#include "update/update.h"

namespace {

bool selected(std::string_view name, std::string_view list) {
  if (list.empty()) {
    return true;
  }
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == name) {
      return true;
    }
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return false;
}

// Allocations of one parse into a fresh document, and the entries it made.
std::size_t parseAllocations(std::string_view bytes, std::size_t& entries) {
  const std::size_t before = testing_support::allocationsMade();
  std::size_t made = 0;
  {
    testing_support::PreferenceDocument document;
    testing_support::parsePreferences(bytes, document);
    made = document.entries.size();
  }
  entries = made;
  return testing_support::allocationsMade() - before;
}

// A doubling buffer grows about log2(n) times; allow for a smaller start.
std::size_t growthBound(std::size_t entries) {
  return static_cast<std::size_t>(std::bit_width(entries)) + 1;
}

struct PassCounts {
  std::size_t open = 0;
  std::size_t merge = 0;
  std::size_t close = 0;
  std::int64_t keywords = 0;
  bool ok = false;
};

PassCounts countPass(const std::filesystem::path& path) {
  PassCounts counts;
  const std::u16string platformPath = bench::platformPath(path);
  auto store = std::make_unique<update::Update>();
  std::size_t mark = testing_support::allocationsMade();
  const bool opened = update::openFile(*store, platformPath);
  counts.open = testing_support::allocationsMade() - mark;
  document::selectGroup(store->document, u"Indentation");
  counts.keywords = document::getInt(store->document, u"NbKeywords", 0);
  mark = testing_support::allocationsMade();
  const document::MergeOutcome outcome = document::mergeKeywords(store->document);
  counts.merge = testing_support::allocationsMade() - mark;
  mark = testing_support::allocationsMade();
  const update::Outcome closed = update::commitFile(*store);
  counts.close = testing_support::allocationsMade() - mark;
  counts.ok = opened && document::listIsSound(outcome) && closed == update::Outcome::Updated;
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view only;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--kwu_inputs=")) {
      only = argument.substr(13);
    } else {
      std::fprintf(stderr, "usage: %s [--kwu_inputs=NAME,...]\n", argv[0]);
      return 2;
    }
  }
  const std::filesystem::path folder = bench::makeTemporaryFolder();
  if (folder.empty()) {
    std::fprintf(stderr, "cannot make a temporary folder\n");
    return 1;
  }

  bool allWithinBound = true;
  std::printf(
      "| Input | Entries | Reader allocations (with mark) | (without mark) | Bound | "
      "open | merge | close | merge+close per keyword |\n"
      "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const bench::InputRecipe& recipe : bench::inputRecipes()) {
    if (!selected(recipe.name, only)) {
      continue;
    }
    const std::string bytes = bench::generateInput(recipe);
    std::size_t entries = 0;
    const std::size_t withMark = parseAllocations(bytes, entries);
    std::size_t latin1Entries = 0;
    const std::size_t withoutMark =
        parseAllocations(std::string_view(bytes).substr(3), latin1Entries);
    const std::size_t bound = growthBound(entries);
    const bool within = withMark <= bound && withoutMark <= bound + 1;
    allWithinBound = allWithinBound && within && latin1Entries == entries;

    const std::filesystem::path path = folder / (std::string(recipe.name) + ".prefs");
    PassCounts pass;
    if (bench::createFileWith(path, bytes)) {
      pass = countPass(path);
    }
    if (!pass.ok) {
      std::fprintf(stderr, "%.*s: the update pass failed\n", static_cast<int>(recipe.name.size()),
                   recipe.name.data());
      allWithinBound = false;
    }
    const auto tableRows = static_cast<std::int64_t>(document::builtinKeywords().size());
    const double perKeyword = pass.keywords > 0 ? static_cast<double>(pass.merge + pass.close) /
                                                      static_cast<double>(pass.keywords + tableRows)
                                                : 0.0;
    std::printf("| %.*s | %zu | %zu | %zu | %zu%s | %zu | %zu | %zu | %.1f |\n",
                static_cast<int>(recipe.name.size()), recipe.name.data(), entries, withMark,
                withoutMark, bound, within ? "" : " **exceeded**", pass.open, pass.merge,
                pass.close, perKeyword);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::printf("\nreader allocations %s\n",
              allWithinBound ? "within the entry list's growth" : "EXCEEDED the bound");
  return allWithinBound ? 0 : 1;
}
