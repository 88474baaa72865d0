// The preference store on real files: groups, lookups, placement of new
// keys, the changed flag and the read-only path.
#include <gtest/gtest.h>

#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "update/update.h"
#include "tests/support/file_heads.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"

namespace {

using update::Outcome;
using update::Update;
using testing_support::readBytes;
using testing_support::shown;
using testing_support::TempFolder;

using testing_support::kHead;
using testing_support::kMark;

// Drives the store end to end: openWith writes the given bytes to a real file and opens it, the
// test selects a group and reads or puts through store_.document, and closeAndRead commits and
// returns what is on disk. The document remembers the current group, so selectGroup comes before
// the reads and puts meant for it. Puts stay in memory until commitFile, which is why the expected
// bytes are compared only after closing. Tests that need a failed, refused or shared open do these
// steps themselves, some with a store of their own.
class StoreTest : public ::testing::Test {
 protected:
  // Opens a file holding `bytes` in the store.
  void openWith(std::string_view bytes) {
    path_ = folder_.write(u"test.prefs", bytes);
    ASSERT_TRUE(update::openFile(store_, testing_support::toText(path_)));
  }
  // Updated is the default because commitFile also returns it when there was nothing to write. The
  // check is EXPECT_EQ since gtest's ASSERT macros need a function that returns void.
  std::string closeAndRead(Outcome expected = Outcome::Updated) {
    EXPECT_EQ(update::commitFile(store_), expected);
    return readBytes(path_);
  }

  // Declared before store_ and so destroyed after it: the store goes away while its folder still
  // exists.
  TempFolder folder_;
  // The file closeAndRead reads back; a test that opens a file without openWith must set it first.
  std::filesystem::path path_;
  update::Update store_;
};

// Lookups stay within the current group: [Indentation] exists but is empty, so the default 0 comes
// back, not the 5 under [Other].
TEST_F(StoreTest, CountKeyInAnotherGroupIsNotSeen) {
  openWith(kMark + "[Other]\r\nNbKeywords = 5\r\n[Indentation]\r\n");
  EXPECT_TRUE(document::selectGroup(store_.document, u"Indentation"));
  EXPECT_EQ(document::getInt(store_.document, u"NbKeywords", 0), 0);
}

// Selecting by any spelling lands on the first header, and the groups are not merged: A gives 1,
// and B, which only the second holds, gives the default.
TEST_F(StoreTest, GroupsMatchIgnoringAsciiCaseAndOnlyTheFirstCounts) {
  openWith(kMark + "[Indentation]\r\nA = 1\r\n[INDENTATION]\r\nA = 2\r\nB = 3\r\n");
  EXPECT_TRUE(document::selectGroup(store_.document, u"indentation"));
  EXPECT_EQ(document::getInt(store_.document, u"A", 0), 1);
  EXPECT_EQ(document::getInt(store_.document, u"B", -7), -7) << "the second header is never current";
}

// Only A to Z fold: "grüße" matches because just the G differs, while "grÜße" fails on the Ü
// alone.
TEST_F(StoreTest, NameFoldingIsAsciiOnly) {
  openWith(kMark + "[Grüße]\r\nÄ = 1\r\n");
  EXPECT_FALSE(document::selectGroup(store_.document, u"GRÜSSE"));
  EXPECT_FALSE(document::selectGroup(store_.document, u"grÜße"));
  EXPECT_TRUE(document::selectGroup(store_.document, u"grüße"));
  EXPECT_EQ(document::getInt(store_.document, u"ä", 5), 5) << "non-ASCII letters are compared exactly";
  EXPECT_EQ(document::getInt(store_.document, u"Ä", 5), 1);
}

// A put keeps the line's place but writes the key as the caller spells it, so nbkeywords = 3
// becomes NbKeywords = 4 ahead of Other.
TEST_F(StoreTest, LowerCaseKeyIsFoundAndRewrittenInPlaceWithTheNewCase) {
  openWith(kMark + "[Indentation]\r\nnbkeywords = 3\r\nOther = x\r\n");
  document::selectGroup(store_.document, u"Indentation");
  EXPECT_EQ(document::getInt(store_.document, u"NbKeywords", 0), 3);
  document::putInt(store_.document, u"NbKeywords", 4);
  EXPECT_EQ(shown(closeAndRead()),
            shown(kHead + "[Indentation]\r\nNbKeywords = 4\r\nOther = x\r\n"));
}

// The put follows the same rule as the lookup: it replaces the first k, and both the comment that
// looks like an entry and the later k = 2 stay as they were.
TEST_F(StoreTest, LookupSkipsCommentsAndSeesOnlyTheFirstDuplicate) {
  openWith(kMark + "[G]\r\n; k = 9\r\nk = 1\r\nk = 2\r\n");
  document::selectGroup(store_.document, u"G");
  EXPECT_EQ(document::getInt(store_.document, u"k", 0), 1);
  document::putInt(store_.document, u"K", 5);
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "[G]\r\n; k = 9\r\nK = 5\r\nk = 2\r\n"));
}

// A comment belongs to the group above it, so New lands after "; end of A" and still before [B];
// Second then follows New, in the order of the puts.
TEST_F(StoreTest, NewKeyGoesAfterTheSectionsLastEntryCommentsIncluded) {
  openWith(kMark + "[A]\r\nx = 1\r\n; end of A\r\n[B]\r\ny = 2\r\n");
  document::selectGroup(store_.document, u"A");
  document::putText(store_.document, u"New", u"v");
  document::putInt(store_.document, u"Second", -3);
  EXPECT_EQ(
      shown(closeAndRead()),
      shown(kHead + "[A]\r\nx = 1\r\n; end of A\r\nNew = v\r\nSecond = -3\r\n[B]\r\ny = 2\r\n"));
}

TEST_F(StoreTest, PutsBeforeAnyGroupLandBeforeTheFirstHeader) {
  openWith(kMark + "top = 1\r\n[A]\r\n");
  document::putInt(store_.document, u"more", 2);
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "top = 1\r\nmore = 2\r\n[A]\r\n"));
}

TEST_F(StoreTest, PutWithNoEntriesBeforeTheFirstHeaderGoesToTheStart) {
  openWith(kMark + "[A]\r\n");
  // The part before the first header counts as found even with no entries in it, unlike a named
  // group that is missing.
  EXPECT_TRUE(document::selectGroup(store_.document, u""));
  document::putInt(store_.document, u"first", 1);
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "first = 1\r\n[A]\r\n"));
}

TEST_F(StoreTest, MissingGroupIsPendingUntilAPutAppendsItAtTheEnd) {
  openWith(kMark + "[A]\r\nk = 1\r\n");
  document::selectGroup(store_.document, u"A");
  // False means not found, yet the selection still moves: the reads below no longer see k in [A],
  // and the put creates [Fresh] instead of adding to [A].
  EXPECT_FALSE(document::selectGroup(store_.document, u"Fresh"));
  EXPECT_EQ(document::getText(store_.document, u"k", u"default"), u"default");
  EXPECT_EQ(document::getInt(store_.document, u"k", 42), 42);
  document::putText(store_.document, u"key", u"value");
  EXPECT_EQ(document::getText(store_.document, u"key", u""), u"value");
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "[A]\r\nk = 1\r\n[Fresh]\r\nkey = value\r\n"));
}

TEST_F(StoreTest, ClosingWithoutPutsLeavesAnOddFileUntouched) {
  // Mixes LF and lone CR breaks, blanks after the header and a last line without a break. The CR
  // ends the comment, so b is an entry of its own and reads as 2.
  const std::string odd = "  a=1\n\n[G]  \r; c\rb   =   2   ";
  openWith(odd);
  document::selectGroup(store_.document, u"G");
  EXPECT_EQ(document::getInt(store_.document, u"b", 0), 2);
  EXPECT_EQ(closeAndRead(), odd);
}

// What counts is the bytes, not the value: a is 1 before and after, but a=1 with an LF is not the
// normal form, so the file is rewritten.
TEST_F(StoreTest, PutOfTheSameValueStillRewritesInNormalForm) {
  openWith("a=1\n");
  document::putInt(store_.document, u"a", 1);
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "a = 1\r\n"));
}

// An empty file is the exception to the rewrites above: the output starts directly with the new
// header, without kHead.
TEST_F(StoreTest, ZeroByteFileIsWrittenWithoutTheMark) {
  openWith("");
  document::selectGroup(store_.document, u"G");
  document::putInt(store_.document, u"k", 1);
  EXPECT_EQ(shown(closeAndRead()), shown("[G]\r\nk = 1\r\n"));
}

TEST_F(StoreTest, ValuesReadAsTextAndNumbers) {
  // The literal is split after \xFF because a hex escape takes every hex digit that follows, and
  // the b would become part of it.
  openWith(kMark +
           "[V]\r\nempty =\r\nspaced = \t  some text \t \r\nword = abc\r\nlead = 12abc\r\n"
           "neg = -0042\r\nplus = +7\r\nbig = 99999999999\r\nsmall = -99999999999\r\n"
           "max = 2147483647\r\nmin = -2147483648\r\nsignonly = -\r\n"
           "unicode = caf\xC3\xA9\r\nbroken = a\xFF"
           "b\r\n");
  document::selectGroup(store_.document, u"V");
  // The default stands in only for a missing key. A key that is there but has no digits to read,
  // such as an empty value, abc or a lone sign, gives 0 and not -999.
  EXPECT_EQ(document::getInt(store_.document, u"empty", -999), 0);
  EXPECT_EQ(document::getText(store_.document, u"empty", u"x"), u"");
  EXPECT_EQ(document::getText(store_.document, u"spaced", u""), u"some text");
  EXPECT_EQ(document::getInt(store_.document, u"word", -999), 0);
  EXPECT_EQ(document::getInt(store_.document, u"lead", 0), 12);
  EXPECT_EQ(document::getInt(store_.document, u"neg", 0), -42);
  EXPECT_EQ(document::getInt(store_.document, u"plus", 0), 7);
  // Numbers beyond 32 bits stop at the nearest limit instead of wrapping; max and min below check
  // that the limits themselves read exactly.
  EXPECT_EQ(document::getInt(store_.document, u"big", 0), INT32_MAX);
  EXPECT_EQ(document::getInt(store_.document, u"small", 0), INT32_MIN);
  EXPECT_EQ(document::getInt(store_.document, u"max", 0), INT32_MAX);
  EXPECT_EQ(document::getInt(store_.document, u"min", 0), INT32_MIN);
  EXPECT_EQ(document::getInt(store_.document, u"signonly", -999), 0);
  EXPECT_EQ(document::getText(store_.document, u"unicode", u""), u"café");
  EXPECT_EQ(document::getText(store_.document, u"broken", u""), u"a\uFFFDb");
  EXPECT_EQ(document::getText(store_.document, u"absent", u"dflt"), u"dflt");
}

TEST_F(StoreTest, PutValuesAreWrittenAsGiven) {
  openWith(kMark + "[G]\r\n");
  document::selectGroup(store_.document, u"G");
  document::putText(store_.document, u"Key", u"日本語 ü");
  // The lowest int has no positive counterpart, so code that negated the value before writing its
  // digits would overflow here.
  document::putInt(store_.document, u"Min", INT32_MIN);
  EXPECT_EQ(shown(closeAndRead()),
            shown(kHead + "[G]\r\nKey = \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\xBC\r\n"
                          "Min = -2147483648\r\n"));
}

TEST_F(StoreTest, FailedOpenHoldsNothingAndCreatesNoFile) {
  update::Update store;
  const std::u16string path = folder_.pathOf(u"new.prefs");
  EXPECT_FALSE(update::openFile(store, path));
  EXPECT_EQ(store.report.outcome, Outcome::Unreadable);
  EXPECT_EQ(document::getInt(store.document, u"k", 3), 3);
  // With no file held the put is dropped, not kept for later, so the commit has nothing to write
  // and must not create the file.
  document::putInt(store.document, u"k", 1);
  EXPECT_EQ(update::commitFile(store), Outcome::Updated) << "no put took effect";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
}

TEST_F(StoreTest, NothingOpenMeansDefaultsAndNoEffects) {
  update::Update store;
  EXPECT_FALSE(document::selectGroup(store.document, u"G"));
  EXPECT_EQ(document::getText(store.document, u"k", u"d"), u"d");
  // With a file open, a put after a failed selectGroup would append the group; here there is no
  // document to take it.
  document::putInt(store.document, u"k", 1);
  EXPECT_EQ(update::commitFile(store), Outcome::Updated) << "no put took effect";
}

// Opening never writes: the first file's puts are dropped with it.
TEST_F(StoreTest, OpeningAnotherFileLetsGoOfTheFirstWritingNothing) {
  openWith(kMark + "a = 1\r\n");
  document::putInt(store_.document, u"a", 2);
  const auto second = folder_.write(u"second.prefs", kMark + "b = 1\r\n");
  ASSERT_TRUE(update::openFile(store_, testing_support::toText(second)));
  EXPECT_EQ(shown(readBytes(path_)), shown(kMark + "a = 1\r\n"));
  EXPECT_EQ(document::getInt(store_.document, u"b", 0), 1);
  // Lets go of the second file without a commit.
  update::abandonUpdate(store_);
}

TEST_F(StoreTest, ReadOnlyFileTakesPutsInMemoryOnly) {
  const std::string original = "[Indentation]\nNbKeywords=1\n";
  path_ = folder_.write(u"locked.prefs", original);
  testing_support::refuseReadWrite();
  const bool opened =
      update::openFile(store_, testing_support::toText(path_));
  // The real calls come back before the result is asserted: a failing ASSERT_TRUE leaves the test
  // at once, and the refusal would otherwise carry over into later tests.
  testing_support::useRealCalls();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(!update::isReadWrite(store_));
  document::selectGroup(store_.document, u"Indentation");
  EXPECT_EQ(document::getInt(store_.document, u"NbKeywords", 0), 1);
  document::putInt(store_.document, u"NbKeywords", 2);
  EXPECT_EQ(document::getInt(store_.document, u"NbKeywords", 0), 2);
  // The put is visible in memory, but the file was opened for reading only, so the commit reports
  // WriteFailed and the bytes stay.
  EXPECT_EQ(closeAndRead(Outcome::WriteFailed), original);
}

#ifdef _WIN32
// What the IDE does while it runs: it holds the file open for writing.
// Windows then refuses our read-write attempt and the read-only attempt
// that shares only reading; the last attempt opens it for reading.
TEST_F(StoreTest, FileHeldOpenForWritingElsewhereOpensReadOnly) {
  const std::string original = "[Indentation]\r\nNbKeywords = 1\r\n";
  path_ = folder_.write(u"held.prefs", original);
  // The holder itself shares reading and writing, so a refusal can only come from the store not
  // sharing writing with a handle that already has write access.
  const HANDLE holder = CreateFileW(path_.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(update::openFile(store_, testing_support::toText(path_)));
  EXPECT_TRUE(!update::isReadWrite(store_));
  document::selectGroup(store_.document, u"Indentation");
  EXPECT_EQ(document::getInt(store_.document, u"NbKeywords", 0), 1);
  document::putInt(store_.document, u"NbKeywords", 7);
  EXPECT_EQ(update::commitFile(store_), Outcome::WriteFailed);
  // Closed only after the commit, so that the commit runs while the file is still held elsewhere.
  CloseHandle(holder);
  EXPECT_EQ(readBytes(path_), original);
}

// While we hold the file, others may read it but not write it.
TEST_F(StoreTest, OpenFileIsSharedForReadingOnly) {
  openWith("a=1\n");
  // The reader must share writing, because the store already has the file open for writing;
  // without FILE_SHARE_WRITE its own share mode would make the open fail.
  const HANDLE reader =
      CreateFileW(path_.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE)
    CloseHandle(reader);
  // Shares everything as well, so that the store's share mode is the only thing that can refuse
  // it.
  const HANDLE writer =
      CreateFileW(path_.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE)
    CloseHandle(writer);
  update::abandonUpdate(store_);
}
#endif

// A lookup that scanned the group would need about 50000 * 50000 / 2, or 1.25 billion, key
// comparisons for one pass. No time is asserted; slow lookups show as a slow test.
TEST_F(StoreTest, ManyKeysInOneGroupAreFoundAndAppendedQuickly) {
  std::string content = kMark + "[Big]\r\n";
  for (int i = 0; i < 50000; ++i) {
    content += "Key_" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  }
  openWith(content);
  document::selectGroup(store_.document, u"Big");
  for (int i = 0; i < 50000; ++i) {
    const std::string digits = std::to_string(i);
    // Upper case differs from the file's Key_, so each lookup has to fold case and each put
    // changes the key's spelling too. The digits are ASCII, so copying them char by char gives
    // valid UTF-16.
    const std::u16string name = u"KEY_" + std::u16string(digits.begin(), digits.end());
    ASSERT_EQ(document::getInt(store_.document, name, -1), i);
    document::putInt(store_.document, name, i + 1);
  }
  for (int i = 50000; i < 50100; ++i) {
    const std::string digits = std::to_string(i);
    document::putInt(store_.document, u"Key_" + std::u16string(digits.begin(), digits.end()), i);
  }
  const std::string written = closeAndRead();
  // Checks the seam between the two loops: the last replaced key holds 49999 + 1, and the first
  // appended key follows it directly.
  EXPECT_NE(written.find("\r\nKEY_49999 = 50000\r\nKey_50000 = 50000\r\n"), std::string::npos);
}

// A key's line as the file numbers it, whatever breaks it has and whether
// or not its line is in normal form: counted from the file's first line,
// the mark and a Latin-1 file's conversion aside; none for a key the group
// lacks, one in another group, or one a put added.
TEST_F(StoreTest, KeysTellTheLineTheyWereReadFrom) {
  const struct {
    const char* name;
    std::string content;
    std::u16string key;
    std::optional<std::size_t> line;
  } cases[] = {
      {"normal form", kMark + "\r\n[G]\r\nA = 1\r\nB = 2\r\n", u"B", 4},
      {"LF and blanks", "; c\n\n  [G]\n\n  b=2  \n", u"b", 5},
      {"lone CR, other case", "[G]\rx = 1\rKey = 2\r", u"KEY", 3},
      {"Latin-1, no mark", "; caf\xE9\r\n[G]\r\n\xE9t\xE9 = 1\r\n", u"\u00E9t\u00E9", 3},
      {"the first of two", "[G]\nA = 1\nA = 2\n", u"A", 2},
      {"missing", "[G]\nA = 1\n", u"B", std::nullopt},
      {"in another group", "[H]\nB = 1\n[G]\nA = 1\n", u"B", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    update::Update store;
    const auto path = folder_.write(u"lines.prefs", c.content);
    ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
    ASSERT_TRUE(document::selectGroup(store.document, u"G"));
    EXPECT_EQ(document::lineOfKey(store.document, c.key), c.line);
    // Every case writes the same file name, so the file must be let go before the next round
    // writes it again.
    update::abandonUpdate(store);
  }
  openWith(kMark + "[G]\r\nA = 1\r\n");
  document::selectGroup(store_.document, u"G");
  document::putInt(store_.document, u"New", 1);
  // New would be written as the third line, but it has no line in the file that was read; the put
  // leaves the number of A as it was.
  EXPECT_EQ(document::lineOfKey(store_.document, u"New"), std::nullopt);
  EXPECT_EQ(document::lineOfKey(store_.document, u"A"), 2u);
}

}  // namespace
