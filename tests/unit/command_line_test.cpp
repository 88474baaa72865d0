// The command-line tool's contract: exit codes, streams and the file.
#include <gtest/gtest.h>

#include "app/command_line_tool.h"
#include "platform/fault_hook.h"
#include "tests/support/temp_files.h"

namespace {

using testing_support::readBytes;
using testing_support::TempFolder;

const std::string kList =
    "[Indentation]\nNbKeywords = 1\nKeyword_0 = If\nBefore_0 = 0\nAfter_0 = 1\n";

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

ToolRun run(std::vector<std::u16string> arguments) {
  ToolRun result{};
  result.code = app::runCommandLine(arguments, result.out, result.err);
  return result;
}

TEST(CommandLine, UpdatesTheFileAndPrintsTheOutcome) {
  TempFolder folder;
  const auto path = folder.write(u"a.prefs", kList);
  const ToolRun r = run({testing_support::toText(path)});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out,
            "PureBasic Preference-File Updated\n28 Indentation-Keys have been added to your "
            "Preference-File.\n\nYou have to close the IDE BEFORE you start this program to make "
            "these changes permanent.\n");
  EXPECT_EQ(r.err, "");
  EXPECT_NE(readBytes(path).find("NbKeywords = 29\r\n"), std::string::npos);
}

TEST(CommandLine, DamagedListExitsOneAndLeavesTheFile) {
  TempFolder folder;
  const std::string damaged = "[Indentation]\nNbKeywords = 2\nKeyword_0 = If\n";
  const auto path = folder.write(u"bad.prefs", damaged);
  const ToolRun r = run({testing_support::toText(path)});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "ERROR\nSuspicious Data found while trying to read Keyword:01010Maybe wrong "
            "Preference-File Version.\n");
  EXPECT_EQ(readBytes(path), damaged);
}

TEST(CommandLine, UnusablePathsExitTwoNamingThePath) {
  TempFolder folder;
  folder.write(u"empty.prefs", "");
  std::filesystem::create_directories(folder.root() / "folder");
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"missing.prefs", "no such file"},
      {u"folder", "is a folder"},
      {u"empty.prefs", "is empty"},
  };
  for (const auto& [name, reason] : cases) {
    const ToolRun r = run({folder.pathOf(name)});
    EXPECT_EQ(r.code, 2) << reason;
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string(name.begin(), name.end())), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
  }
  EXPECT_EQ(readBytes(folder.root() / "empty.prefs"), "");
}

bool refuseReadWrite(platform::FileOp op, std::size_t&) {
  return op == platform::FileOp::OpenReadWrite;
}
bool failFlush(platform::FileOp op, std::size_t&) {
  return op == platform::FileOp::Flush;
}

TEST(CommandLine, FileThatCannotBeWrittenExitsThreeUnchanged) {
  TempFolder folder;
  const auto path = folder.write(u"locked.prefs", kList);
  for (const platform::FaultHook hook : {refuseReadWrite, failFlush}) {
    platform::setFaultHook(hook);
    const ToolRun r = run({testing_support::toText(path)});
    platform::setFaultHook(nullptr);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "") << "no success text for a file that was not written";
    EXPECT_NE(r.err.find("locked.prefs"), std::string::npos);
    EXPECT_EQ(readBytes(path), kList);
  }
}

TEST(CommandLine, DryRunListsWhatWouldBeAddedAndWritesNothing) {
  TempFolder folder;
  const auto path = folder.write(u"dry.prefs", kList);
  const ToolRun r = run({u"--dry-run", testing_support::toText(path)});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("\nDialogs__ 0 1\nWindow__ 0 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nCloseNode__ -1 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("not changed"), std::string::npos);
  EXPECT_EQ(readBytes(path), kList);
}

TEST(CommandLine, NonAsciiPathsWork) {
  TempFolder folder;
  std::filesystem::create_directories(folder.root() / std::filesystem::path(u"Ünïcödé 日本"));
  const auto path = folder.write(u"Ünïcödé 日本/Préférences.prefs", kList);
  const ToolRun r = run({testing_support::toText(path)});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(readBytes(path).find("NbKeywords = 29"), std::string::npos);
}

TEST(CommandLine, ArgumentErrorsAndInformation) {
  EXPECT_EQ(run({}).code, 2);
  EXPECT_EQ(run({u"--bogus"}).code, 2);
  EXPECT_EQ(run({u"a", u"b"}).code, 2);
  const ToolRun help = run({u"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: keyword-updater"), std::string::npos);
  const ToolRun version = run({u"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("keyword-updater ", 0), 0u);
}

}  // namespace
