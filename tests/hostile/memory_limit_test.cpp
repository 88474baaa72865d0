// Memory that runs out anywhere in a run, from the path to the file
// written: each allocation of a run fails in turn (alone, and with every
// later one failing too, as on a machine with no memory left). Before the
// first byte is written the run must end as a file too large to be read,
// giving its size, in the console tool's line and exit code and in the
// Windows program's box, with the file untouched; never as a missing or
// damaged list, a failed write or another program's change, never with a
// crash. After it, the old bytes must be back and the run must say that
// the write failed (what was written could not be checked).
//
// The allocations are counted through a replaced global operator new
// (tests/support/counted_allocation), through both steps of the run: the
// open, the read, the merge and the plan, then the rewrite's buffers, its
// checks, the write and its read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line_tool.h"
#include "cli/console_text.h"
#include "document/keywords.h"
#include "gui/update_run.h"
#include "platform/file_io.h"
#include "platform/path_query.h"
#include "tests/support/counted_allocation.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

namespace {

// Which allocations fail while a run is watched. One thread only: plain
// counters suffice.
struct AllocationFailures {
  bool watching = false;
  std::size_t made = 0;             // allocations asked for while watching
  std::size_t failFrom = 0;         // 1-based; 0: none fails
  bool allLater = false;            // every allocation after the first failed one fails too
  bool written = false;             // the rewrite has written its first byte
  bool failedAfterWriting = false;  // the first failed allocation came after that byte
};
AllocationFailures failures;

bool refused() {
  if (!failures.watching) {
    return false;
  }
  ++failures.made;
  if (failures.made == failures.failFrom) {
    failures.failedAfterWriting = failures.written;
  }
  return failures.failFrom != 0 && (failures.made == failures.failFrom ||
                                    (failures.allLater && failures.made > failures.failFrom));
}

// Installed before any test runs; it refuses nothing until a test watches.
[[maybe_unused]] const bool kRefusalSet = (testing_support::setAllocationRefusal(refused), true);

using update::Outcome;
using update::RunMode;

// Notes the rewrite's first write, failing nothing.
void noteTheFirstWrite() {
  testing_support::onWrite([](std::size_t&) {
    failures.written = true;
    return false;
  });
}

enum class Source : std::uint8_t { File, StandardInput };

struct MemoryCase {
  const char* name;  // what the run goes through
  std::string bytes;
  RunMode mode;
  Source source;
};

// Named in a failure by its name alone.
void PrintTo(const MemoryCase& memoryCase, std::ostream* out) {
  *out << memoryCase.name;
}

std::string keyLine(std::string_view key, std::string_view value) {
  return std::string(key) + " = " + std::string(value) + "\r\n";
}

std::string listed(std::size_t index, std::string_view keyword, int before, int after) {
  const std::string n = std::to_string(index);
  return keyLine("Keyword_" + n, keyword) + keyLine("Before_" + n, std::to_string(before)) +
         keyLine("After_" + n, std::to_string(after));
}

// Groups before and after the list, so that the list's group is found
// among others and parsed on its own.
std::string withNeighbours(std::string_view indentation) {
  return "\xEF\xBB\xBF\r\n[Window]\r\n" + keyLine("X", "10") + keyLine("Title", "Main window") +
         "[Indentation]\r\n" + std::string(indentation) + "[Editor]\r\n" + keyLine("Tabs", "2");
}

std::string twoKeywords() {
  return keyLine("NbKeywords", "2") + listed(0, "Procedure", 0, 1) +
         listed(1, "EndProcedure", -1, 0);
}

std::string wholeTable() {
  const auto rows = document::builtinKeywords();
  std::string list = keyLine("NbKeywords", std::to_string(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    list += listed(i, std::string(rows[i].keyword.begin(), rows[i].keyword.end()), rows[i].before,
                   rows[i].after);
  }
  return list;
}

// The list, then a group of other keys up to `size` bytes: the rewrite
// moves all of it, through the read-back block and the gathering of the
// write (at 420 KB, several blocks of each).
std::string withGroupAfter(std::size_t size) {
  std::string bytes = "[Indentation]\r\n" + twoKeywords() + "[Editor]\r\n";
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    bytes += keyLine("Key" + std::to_string(i), "value " + std::to_string(i));
  }
  return bytes;
}

std::vector<MemoryCase> memoryCases() {
  const std::string merged = withNeighbours(twoKeywords());
  return {
      // The open, the read, the group, the list, its upper-casing, the
      // puts, the key index growing, the plan; the rewrite's buffers, its
      // checks, the write and its read-back.
      {"ListToMerge", merged, RunMode::Update, Source::File},
      {"ListToMergeIn3KB", withGroupAfter(3000), RunMode::Update, Source::File},
      {"ListToMergeIn420KB", withGroupAfter(420000), RunMode::Update, Source::File},
      {"ListToMergeInADryRun", merged, RunMode::DryRun, Source::File},
      // The preview's pairs of lines too.
      {"ListToMergeInAPreview", merged, RunMode::Preview, Source::File},
      {"ListToMergeInAPreviewFromStandardInput", merged, RunMode::Preview, Source::StandardInput},
      {"ListToShow", merged, RunMode::ListOnly, Source::File},
      {"ListToMergeFromStandardInput", merged, RunMode::Update, Source::StandardInput},
      {"WholeTableAlreadyThere", withNeighbours(wholeTable()), RunMode::Update, Source::File},
      // Runs that, with the memory, end in a list error.
      {"NoListGroup", withNeighbours(keyLine("Other", "1")), RunMode::Update, Source::File},
      {"DamagedList", withNeighbours(keyLine("NbKeywords", "3") + listed(0, "A", 0, 1)),
       RunMode::Update, Source::File},
      // Latin-1 without the mark: the UTF-8 copy too.
      {"Latin1WithoutTheMark", "[Indentation]\n" + twoKeywords() + "Caf\xE9 = 1\n", RunMode::Update,
       Source::File},
  };
}

// A run of `memoryCase`, both steps watched, with allocation `failFrom`
// failing (0: none), and with `allLater` every one after it. `made`: the
// allocations watched.
update::Report watchedRun(const MemoryCase& memoryCase, const std::u16string& path,
                          std::size_t failFrom, bool allLater, std::size_t& made) {
  failures = {false, 0, failFrom, allLater, false, false};
  update::Update run;
  update::UpdateOptions options;
  options.mode = memoryCase.mode;
  const testing_support::ScopedFault fault(noteTheFirstWrite);
  if (memoryCase.source == Source::File) {
    const platform::PathInfo info = platform::queryPath(path);
    failures.watching = true;
    update::prepareUpdate(run, path, info, options);
  } else {
    platform::ReadBuffer bytes = platform::allocateReadBuffer(memoryCase.bytes.size());
    std::copy(memoryCase.bytes.begin(), memoryCase.bytes.end(), bytes.get());
    failures.watching = true;
    update::prepareBytes(run, std::move(bytes), memoryCase.bytes.size(), options);
  }
  update::commitUpdate(run);
  failures.watching = false;
  made = failures.made;
  return run.report;
}

// What went wrong with a run that ran out of memory before its first
// written byte, or nothing.
std::optional<std::string> fault(const update::Report& report, const MemoryCase& memoryCase,
                                 const std::string& after) {
  const std::string size = std::to_string(memoryCase.bytes.size());
  const std::string line = ": is too large to be read (" + size +
                           " bytes, more than this program can hold in memory); nothing was "
                           "changed\n";
  const std::u16string problem = u"The Preference-File is too large to be read (" +
                                 std::u16string(size.begin(), size.end()) +
                                 u" bytes, more than this program can hold in memory).";
  const cli::ConsoleText text =
      cli::consoleText(report, memoryCase.mode == update::RunMode::DryRun ? cli::Wording::DryRun
                                                                          : cli::Wording::RealRun);
  const std::optional<update::Message> box = gui::boxAfterWriting(report);
  if (report.outcome != Outcome::TooLarge) {
    return "not reported as too large (outcome " +
           std::to_string(static_cast<int>(report.outcome)) + "); stderr: " + text.err;
  }
  if (cli::exitCodeOf(report) != 2 || !text.err.starts_with("keyword-updater: ") ||
      !text.err.ends_with(line) || !text.out.empty()) {
    return "exit code " + std::to_string(cli::exitCodeOf(report)) + ", stderr: " + text.err +
           ", stdout: " + text.out;
  }
  if (!box || box->title != u"ERROR" ||
      box->lines != std::vector<std::u16string>{problem, u"", u"Nothing was changed."}) {
    return std::string("another box than the one of a file too large");
  }
  if (after != memoryCase.bytes) {
    return "the file changed: " + testing_support::shown(after);
  }
  return std::nullopt;
}

class MemoryLimitTest : public ::testing::TestWithParam<MemoryCase> {
 protected:
  testing_support::TempFolder folder_;
};

TEST_P(MemoryLimitTest, EveryAllocationThatFailsEndsAsAFileTooLarge) {
  const MemoryCase& memoryCase = GetParam();
  const auto file = folder_.write(u"limited.prefs", memoryCase.bytes);
  const std::u16string path = testing_support::toText(file);

  std::size_t allocations = 0;
  const update::Report full = watchedRun(memoryCase, path, 0, false, allocations);
  ASSERT_NE(full.outcome, Outcome::TooLarge) << "with all the memory it asks for";
  ASSERT_GT(allocations, 0u);

  for (const bool allLater : {false, true}) {
    for (std::size_t failing = 1; failing <= allocations; ++failing) {
      testing_support::writeBytes(file, memoryCase.bytes);
      std::size_t made = 0;
      const update::Report report = watchedRun(memoryCase, path, failing, allLater, made);
      const std::string after = testing_support::readBytes(file);
      const std::string failed = "allocation " + std::to_string(failing) + " of " +
                                 std::to_string(allocations) + " failed" +
                                 (allLater ? ", and every later one" : ", alone");
      if (failures.failedAfterWriting) {
        ASSERT_EQ(report.outcome, Outcome::WriteFailed) << failed << ", after the first byte";
        ASSERT_TRUE(after == memoryCase.bytes)
            << failed << ", after the first byte: the file now " << testing_support::shown(after);
      } else {
        const std::optional<std::string> problem = fault(report, memoryCase, after);
        ASSERT_FALSE(problem) << failed << ": " << *problem;
      }
    }
  }
}

// The merge on its own: memory that runs out part way through the puts
// is thrown to the caller, never answered with a verdict, so that the
// update lets go of the half merged document instead of writing it.
TEST(MemoryLimitMerge, NoHalfMergeIsWritten) {
  testing_support::TempFolder folder;
  const std::string original = withNeighbours(twoKeywords());
  const auto file = folder.write(u"limited.prefs", original);
  const std::u16string path = testing_support::toText(file);
  const auto merge = [&](std::size_t failFrom, bool allLater, std::size_t& made) {
    update::Update store;
    EXPECT_TRUE(update::openFile(store, path));
    failures = {true, 0, failFrom, allLater};
    bool threw = false;
    try {
      document::mergeKeywords(store.document);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    failures.watching = false;
    made = failures.made;
    if (threw) {
      update::abandonUpdate(store);
    } else {
      update::commitFile(store);
    }
    return threw;
  };
  std::size_t allocations = 0;
  ASSERT_FALSE(merge(0, false, allocations));
  for (const bool allLater : {false, true}) {
    for (std::size_t failing = 1; failing <= allocations; ++failing) {
      testing_support::writeBytes(file, original);
      std::size_t made = 0;
      const bool threw = merge(failing, allLater, made);
      const std::string after = testing_support::readBytes(file);
      ASSERT_TRUE(threw && after == original)
          << "allocation " << failing << " of " << allocations << " failed"
          << (allLater ? ", and every later one" : ", alone") << ": "
          << (threw ? "thrown" : "answered") << ", the file now " << testing_support::shown(after);
    }
  }
}

// The rewrite has its lock: the allocation after this one fails, alone
// (the checks' first, before any byte is written).
void failTheNextAllocation() {
  platform::systemCalls.pauseAt = [](platform::Moment moment) {
    if (moment == platform::Moment::RewriteLocked) {
      failures = {true, 0, 1, false, false, false};
    }
  };
}

// The console tool's backup copy, made before the rewrite, of a file that
// memory running out in the rewrite left as it was: no copy is left to
// claim a change there was none of.
TEST(MemoryLimitBackup, NoCopyOfAFileLeftAsItWas) {
  testing_support::TempFolder folder;
  const std::string original = withGroupAfter(3000);
  const auto file = folder.write(u"limited.prefs", original);
  const std::u16string path = testing_support::toText(file);
  std::string out;
  std::string err;
  int code = 0;
  {
    const testing_support::ScopedFault fault(failTheNextAllocation);
    code = cli::runCommandLine({u"--backup", path}, out, err);
    failures.watching = false;
  }
  EXPECT_EQ(code, 2) << err;
  EXPECT_TRUE(err.ends_with(": is too large to be read (" + std::to_string(original.size()) +
                            " bytes, more than this program can hold in memory); nothing was "
                            "changed\n"))
      << err;
  EXPECT_TRUE(testing_support::readBytes(file) == original);
  EXPECT_FALSE(std::filesystem::exists(folder.root() / "limited.prefs.bak"));
}

std::string caseName(const ::testing::TestParamInfo<MemoryCase>& run) {
  return run.param.name;
}

INSTANTIATE_TEST_SUITE_P(Runs, MemoryLimitTest, ::testing::ValuesIn(memoryCases()), caseName);

}  // namespace
