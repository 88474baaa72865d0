// The preference store on real files: groups, lookups, placement of new
// keys, the changed flag and the read-only path.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "prefs/preference_store.h"
#include "tests/support/file_heads.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"

namespace {

using prefs::CloseStatus;
using prefs::PreferenceStore;
using testing_support::readBytes;
using testing_support::shown;
using testing_support::TempFolder;

using testing_support::kHead;
using testing_support::kMark;

class StoreTest : public ::testing::Test {
 protected:
  // Opens a file holding `bytes` in the store.
  void openWith(std::string_view bytes) {
    path_ = folder_.write(u"test.prefs", bytes);
    ASSERT_TRUE(prefs::openFile(store_, testing_support::toText(path_)).result ==
                prefs::OpenResult::Opened);
  }
  std::string closeAndRead(CloseStatus expected = CloseStatus::Written) {
    EXPECT_EQ(prefs::close(store_), expected);
    return readBytes(path_);
  }

  TempFolder folder_;
  std::filesystem::path path_;
  PreferenceStore store_;
};

TEST_F(StoreTest, CountKeyInAnotherGroupIsNotSeen) {
  openWith(kMark + "[Other]\r\nNbKeywords = 5\r\n[Indentation]\r\n");
  EXPECT_TRUE(prefs::selectGroup(store_, u"Indentation"));
  EXPECT_EQ(prefs::getInt(store_, u"NbKeywords", 0), 0);
}

TEST_F(StoreTest, GroupsMatchIgnoringAsciiCaseAndOnlyTheFirstCounts) {
  openWith(kMark + "[Indentation]\r\nA = 1\r\n[INDENTATION]\r\nA = 2\r\nB = 3\r\n");
  EXPECT_TRUE(prefs::selectGroup(store_, u"indentation"));
  EXPECT_EQ(prefs::getInt(store_, u"A", 0), 1);
  EXPECT_EQ(prefs::getInt(store_, u"B", -7), -7) << "the second header is never current";
}

TEST_F(StoreTest, NameFoldingIsAsciiOnly) {
  openWith(kMark + "[Grüße]\r\nÄ = 1\r\n");
  EXPECT_FALSE(prefs::selectGroup(store_, u"GRÜSSE"));
  EXPECT_FALSE(prefs::selectGroup(store_, u"grÜße"));
  EXPECT_TRUE(prefs::selectGroup(store_, u"grüße"));
  EXPECT_EQ(prefs::getInt(store_, u"ä", 5), 5) << "non-ASCII letters are compared exactly";
  EXPECT_EQ(prefs::getInt(store_, u"Ä", 5), 1);
}

TEST_F(StoreTest, LowerCaseKeyIsFoundAndRewrittenInPlaceWithTheNewCase) {
  openWith(kMark + "[Indentation]\r\nnbkeywords = 3\r\nOther = x\r\n");
  prefs::selectGroup(store_, u"Indentation");
  EXPECT_EQ(prefs::getInt(store_, u"NbKeywords", 0), 3);
  prefs::putInt(store_, u"NbKeywords", 4);
  EXPECT_EQ(shown(closeAndRead()),
            shown(kHead + "[Indentation]\r\nNbKeywords = 4\r\nOther = x\r\n"));
}

TEST_F(StoreTest, LookupSkipsCommentsAndSeesOnlyTheFirstDuplicate) {
  openWith(kMark + "[G]\r\n; k = 9\r\nk = 1\r\nk = 2\r\n");
  prefs::selectGroup(store_, u"G");
  EXPECT_EQ(prefs::getInt(store_, u"k", 0), 1);
  prefs::putInt(store_, u"K", 5);
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "[G]\r\n; k = 9\r\nK = 5\r\nk = 2\r\n"));
}

TEST_F(StoreTest, NewKeyGoesAfterTheSectionsLastEntryCommentsIncluded) {
  openWith(kMark + "[A]\r\nx = 1\r\n; end of A\r\n[B]\r\ny = 2\r\n");
  prefs::selectGroup(store_, u"A");
  prefs::putText(store_, u"New", u"v");
  prefs::putInt(store_, u"Second", -3);
  EXPECT_EQ(
      shown(closeAndRead()),
      shown(kHead + "[A]\r\nx = 1\r\n; end of A\r\nNew = v\r\nSecond = -3\r\n[B]\r\ny = 2\r\n"));
}

TEST_F(StoreTest, PutsBeforeAnyGroupLandBeforeTheFirstHeader) {
  openWith(kMark + "top = 1\r\n[A]\r\n");
  prefs::putInt(store_, u"more", 2);
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "top = 1\r\nmore = 2\r\n[A]\r\n"));
}

TEST_F(StoreTest, PutWithNoEntriesBeforeTheFirstHeaderGoesToTheStart) {
  openWith(kMark + "[A]\r\n");
  EXPECT_TRUE(prefs::selectGroup(store_, u""));
  prefs::putInt(store_, u"first", 1);
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "first = 1\r\n[A]\r\n"));
}

TEST_F(StoreTest, MissingGroupIsPendingUntilAPutAppendsItAtTheEnd) {
  openWith(kMark + "[A]\r\nk = 1\r\n");
  prefs::selectGroup(store_, u"A");
  EXPECT_FALSE(prefs::selectGroup(store_, u"Fresh"));
  EXPECT_EQ(prefs::getText(store_, u"k", u"default"), u"default");
  EXPECT_EQ(prefs::getInt(store_, u"k", 42), 42);
  prefs::putText(store_, u"key", u"value");
  EXPECT_EQ(prefs::getText(store_, u"key", u""), u"value");
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "[A]\r\nk = 1\r\n[Fresh]\r\nkey = value\r\n"));
}

TEST_F(StoreTest, ClosingWithoutPutsLeavesAnOddFileUntouched) {
  const std::string odd = "  a=1\n\n[G]  \r; c\rb   =   2   ";
  openWith(odd);
  prefs::selectGroup(store_, u"G");
  EXPECT_EQ(prefs::getInt(store_, u"b", 0), 2);
  EXPECT_EQ(closeAndRead(), odd);
}

TEST_F(StoreTest, PutOfTheSameValueStillRewritesInNormalForm) {
  openWith("a=1\n");
  prefs::putInt(store_, u"a", 1);
  EXPECT_EQ(shown(closeAndRead()), shown(kHead + "a = 1\r\n"));
}

TEST_F(StoreTest, ZeroByteFileIsWrittenWithoutTheMark) {
  openWith("");
  prefs::selectGroup(store_, u"G");
  prefs::putInt(store_, u"k", 1);
  EXPECT_EQ(shown(closeAndRead()), shown("[G]\r\nk = 1\r\n"));
}

TEST_F(StoreTest, ValuesReadAsTextAndNumbers) {
  openWith(kMark +
           "[V]\r\nempty =\r\nspaced = \t  some text \t \r\nword = abc\r\nlead = 12abc\r\n"
           "neg = -0042\r\nplus = +7\r\nbig = 99999999999\r\nsmall = -99999999999\r\n"
           "max = 2147483647\r\nmin = -2147483648\r\nsignonly = -\r\n"
           "unicode = caf\xC3\xA9\r\nbroken = a\xFF"
           "b\r\n");
  prefs::selectGroup(store_, u"V");
  EXPECT_EQ(prefs::getInt(store_, u"empty", -999), 0);
  EXPECT_EQ(prefs::getText(store_, u"empty", u"x"), u"");
  EXPECT_EQ(prefs::getText(store_, u"spaced", u""), u"some text");
  EXPECT_EQ(prefs::getInt(store_, u"word", -999), 0);
  EXPECT_EQ(prefs::getInt(store_, u"lead", 0), 12);
  EXPECT_EQ(prefs::getInt(store_, u"neg", 0), -42);
  EXPECT_EQ(prefs::getInt(store_, u"plus", 0), 7);
  EXPECT_EQ(prefs::getInt(store_, u"big", 0), INT32_MAX);
  EXPECT_EQ(prefs::getInt(store_, u"small", 0), INT32_MIN);
  EXPECT_EQ(prefs::getInt(store_, u"max", 0), INT32_MAX);
  EXPECT_EQ(prefs::getInt(store_, u"min", 0), INT32_MIN);
  EXPECT_EQ(prefs::getInt(store_, u"signonly", -999), 0);
  EXPECT_EQ(prefs::getText(store_, u"unicode", u""), u"café");
  EXPECT_EQ(prefs::getText(store_, u"broken", u""), u"a\uFFFDb");
  EXPECT_EQ(prefs::getText(store_, u"absent", u"dflt"), u"dflt");
}

TEST_F(StoreTest, PutValuesAreWrittenAsGiven) {
  openWith(kMark + "[G]\r\n");
  prefs::selectGroup(store_, u"G");
  prefs::putText(store_, u"Key", u"日本語 ü");
  prefs::putInt(store_, u"Min", INT32_MIN);
  EXPECT_EQ(shown(closeAndRead()),
            shown(kHead + "[G]\r\nKey = \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\xBC\r\n"
                          "Min = -2147483648\r\n"));
}

TEST_F(StoreTest, FailedOpenHoldsNothingAndCreatesNoFile) {
  PreferenceStore store;
  const std::u16string path = folder_.pathOf(u"new.prefs");
  EXPECT_EQ(prefs::openFile(store, path).result, prefs::OpenResult::CannotOpen);
  EXPECT_EQ(prefs::getInt(store, u"k", 3), 3);
  prefs::putInt(store, u"k", 1);
  EXPECT_EQ(prefs::close(store), CloseStatus::Written) << "no put took effect";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path)));
}

TEST_F(StoreTest, NothingOpenMeansDefaultsAndNoEffects) {
  PreferenceStore store;
  EXPECT_FALSE(prefs::selectGroup(store, u"G"));
  EXPECT_EQ(prefs::getText(store, u"k", u"d"), u"d");
  prefs::putInt(store, u"k", 1);
  EXPECT_EQ(prefs::close(store), CloseStatus::Written) << "no put took effect";
}

// Opening never writes: the first file's puts are dropped with it.
TEST_F(StoreTest, OpeningAnotherFileLetsGoOfTheFirstWritingNothing) {
  openWith(kMark + "a = 1\r\n");
  prefs::putInt(store_, u"a", 2);
  const auto second = folder_.write(u"second.prefs", kMark + "b = 1\r\n");
  ASSERT_TRUE(prefs::openFile(store_, testing_support::toText(second)).result ==
              prefs::OpenResult::Opened);
  EXPECT_EQ(shown(readBytes(path_)), shown(kMark + "a = 1\r\n"));
  EXPECT_EQ(prefs::getInt(store_, u"b", 0), 1);
  prefs::closeWithoutWriting(store_);
}

TEST_F(StoreTest, ReadOnlyFileTakesPutsInMemoryOnly) {
  const std::string original = "[Indentation]\nNbKeywords=1\n";
  path_ = folder_.write(u"locked.prefs", original);
  testing_support::refuseReadWrite();
  const bool opened =
      prefs::openFile(store_, testing_support::toText(path_)).result == prefs::OpenResult::Opened;
  testing_support::useRealCalls();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(prefs::isReadOnly(store_));
  prefs::selectGroup(store_, u"Indentation");
  EXPECT_EQ(prefs::getInt(store_, u"NbKeywords", 0), 1);
  prefs::putInt(store_, u"NbKeywords", 2);
  EXPECT_EQ(prefs::getInt(store_, u"NbKeywords", 0), 2);
  EXPECT_EQ(closeAndRead(CloseStatus::WriteFailed), original);
}

#ifdef _WIN32
// What the IDE does while it runs: it holds the file open for writing.
// Windows then refuses our read-write attempt and the read-only attempt
// that shares only reading; the last attempt opens it for reading.
TEST_F(StoreTest, FileHeldOpenForWritingElsewhereOpensReadOnly) {
  const std::string original = "[Indentation]\r\nNbKeywords = 1\r\n";
  path_ = folder_.write(u"held.prefs", original);
  const HANDLE holder = CreateFileW(path_.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(prefs::openFile(store_, testing_support::toText(path_)).result ==
              prefs::OpenResult::Opened);
  EXPECT_TRUE(prefs::isReadOnly(store_));
  prefs::selectGroup(store_, u"Indentation");
  EXPECT_EQ(prefs::getInt(store_, u"NbKeywords", 0), 1);
  prefs::putInt(store_, u"NbKeywords", 7);
  EXPECT_EQ(prefs::close(store_), CloseStatus::WriteFailed);
  CloseHandle(holder);
  EXPECT_EQ(readBytes(path_), original);
}

// While we hold the file, others may read it but not write it.
TEST_F(StoreTest, OpenFileIsSharedForReadingOnly) {
  openWith("a=1\n");
  const HANDLE reader =
      CreateFileW(path_.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE)
    CloseHandle(reader);
  const HANDLE writer =
      CreateFileW(path_.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE)
    CloseHandle(writer);
  prefs::closeWithoutWriting(store_);
}
#endif

TEST_F(StoreTest, ManyKeysInOneGroupAreFoundAndAppendedQuickly) {
  std::string content = kMark + "[Big]\r\n";
  for (int i = 0; i < 50000; ++i) {
    content += "Key_" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  }
  openWith(content);
  prefs::selectGroup(store_, u"Big");
  for (int i = 0; i < 50000; ++i) {
    const std::string digits = std::to_string(i);
    const std::u16string name = u"KEY_" + std::u16string(digits.begin(), digits.end());
    ASSERT_EQ(prefs::getInt(store_, name, -1), i);
    prefs::putInt(store_, name, i + 1);
  }
  for (int i = 50000; i < 50100; ++i) {
    const std::string digits = std::to_string(i);
    prefs::putInt(store_, u"Key_" + std::u16string(digits.begin(), digits.end()), i);
  }
  const std::string written = closeAndRead();
  EXPECT_NE(written.find("\r\nKEY_49999 = 50000\r\nKey_50000 = 50000\r\n"), std::string::npos);
}

}  // namespace
