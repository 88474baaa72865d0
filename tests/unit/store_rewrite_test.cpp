// What close writes: after a put, the whole file in normal form (groups
// already in it come back as read, the others are rewritten, whether they
// were ever parsed or not); without a put, or when the normal form is what
// the file already holds, nothing at all: no write, no cut, no flush, the
// modification time as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "document/keywords.h"
#include "tests/support/file_heads.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

namespace {

using testing_support::readBytes;
using testing_support::shown;
using update::Outcome;

using testing_support::kHead;
using testing_support::kMark;

// Counts the calls that change a file (a seek, a write, a change of size,
// a flush); none may fail.
int changingCalls = 0;
bool countChange() {
  ++changingCalls;
  return false;
}
void countChanges() {
  testing_support::onSeek(countChange);
  testing_support::onWrite([](std::size_t&) { return countChange(); });
  testing_support::onSetSize(countChange);
  testing_support::onFlush(countChange);
}

// An old modification time, so that any write would show.
void backdate(const std::filesystem::path& path) {
  std::filesystem::last_write_time(
      path, std::filesystem::last_write_time(path) - std::chrono::hours(24 * 365));
}

// A group in normal form, one that is not (indented, LF ends, blanks
// around "=", a blank line, a comment without its space), and the part
// before the first header, also not in normal form.
const std::string kNormalGroup = "[Normal]\r\nn = 1\r\n; kept\r\n";
const std::string kOddGroup = "  [Odd]\nodd=2\n\n   x  =  3 \n;tight\n";
const std::string kOddGroupWritten = "[Odd]\r\nodd = 2\r\nx = 3 \r\n; tight\r\n";

struct RewriteCase {
  const char* name;
  std::string content;
  std::u16string group;  // selected before the put; empty: none selected
  bool put;              // putText "added" = "v" into `group`
  std::string written;   // the file after close when `put`
};

std::vector<RewriteCase> rewriteCases() {
  const std::string odd = kMark + "top=0\n" + kNormalGroup + kOddGroup;
  const std::string normal = kHead + "top = 0\r\n" + kNormalGroup + "[Odd]\r\nodd = 2\r\n";
  const std::string oddWritten = kHead + "top = 0\r\n" + kNormalGroup + kOddGroupWritten;
  return {
      {"never selected, odd file", odd, u"", false, ""},
      {"never selected, normal file", normal, u"", false, ""},
      {"normal group selected, not changed", odd, u"Normal", false, ""},
      {"odd group selected, not changed", odd, u"Odd", false, ""},
      {"normal group changed, odd group never parsed", odd, u"Normal", true,
       kHead + "top = 0\r\n[Normal]\r\nn = 1\r\n; kept\r\nadded = v\r\n" + kOddGroupWritten},
      {"odd group changed, normal group comes back as read", odd, u"Odd", true,
       kHead + "top = 0\r\n" + kNormalGroup +
           "[Odd]\r\nodd = 2\r\nx = 3 \r\n; tight\r\nadded = v\r\n"},
      {"part before the first header changed", odd, u"", true,
       kHead + "top = 0\r\nadded = v\r\n" + kNormalGroup + kOddGroupWritten},
      {"normal file, change at its end", normal, u"Odd", true, normal + "added = v\r\n"},
      {"normal file, change at its start", normal, u"", true,
       kHead + "top = 0\r\nadded = v\r\n" + kNormalGroup + "[Odd]\r\nodd = 2\r\n"},
      {"new group appended to an odd file", odd, u"Fresh", true,
       oddWritten + "[Fresh]\r\nadded = v\r\n"},
      {"file without the mark is converted whole", "[Normal]\r\nn = caf\xE9\r\n", u"Normal", true,
       kHead + "[Normal]\r\nn = caf\xC3\xA9\r\nadded = v\r\n"},
  };
}

TEST(StoreRewrite, WritesTheWholeNormalFormAfterAPutAndNothingWithout) {
  for (const RewriteCase& c : rewriteCases()) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"table.prefs", c.content);
    backdate(path);
    const auto modified = std::filesystem::last_write_time(path);
    update::Update store;
    ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
    if (!c.group.empty()) {
      document::selectGroup(store.document, c.group);
    }
    if (c.put) {
      document::putText(store.document, u"added", u"v");
    }
    EXPECT_EQ(update::wouldRewrite(store), c.put);
    changingCalls = 0;
    countChanges();
    const Outcome status = update::commitFile(store);
    testing_support::useRealCalls();
    if (c.put) {
      EXPECT_EQ(status, Outcome::Updated);
      EXPECT_EQ(shown(readBytes(path)), shown(c.written));
    } else {
      EXPECT_EQ(status, Outcome::Updated);
      EXPECT_EQ(changingCalls, 0);
      EXPECT_EQ(shown(readBytes(path)), shown(c.content));
      EXPECT_EQ(std::filesystem::last_write_time(path), modified);
    }
  }
}

// Puts that leave every byte as the file holds it: reported as written (the
// file holds the changes), without touching the file.
TEST(StoreRewrite, PutsThatChangeNoByteLeaveTheFileUntouched) {
  const std::string content = kHead + "[G]\r\nk = 1\r\nText = a b\r\n[H]\r\nx = 2\r\n";
  testing_support::TempFolder folder;
  const auto path = folder.write(u"same.prefs", content);
  backdate(path);
  const auto modified = std::filesystem::last_write_time(path);
  update::Update store;
  ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
  document::selectGroup(store.document, u"G");
  document::putInt(store.document, u"k", 1);
  document::putText(store.document, u"Text", u"a b");
  EXPECT_FALSE(update::wouldRewrite(store));
  changingCalls = 0;
  countChanges();
  EXPECT_EQ(update::commitFile(store), Outcome::Updated);
  testing_support::useRealCalls();
  EXPECT_EQ(changingCalls, 0);
  // The same value in another letter case is a change of bytes.
  ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
  document::selectGroup(store.document, u"G");
  document::putInt(store.document, u"K", 1);
  EXPECT_TRUE(update::wouldRewrite(store));
  document::putInt(store.document, u"k", 1);
  EXPECT_FALSE(update::wouldRewrite(store)) << "back to the bytes the file holds";
  EXPECT_EQ(update::commitFile(store), Outcome::Updated);
  EXPECT_EQ(shown(readBytes(path)), shown(content));
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);
}

// The up-to-date case: the second run of the merge on the file the first
// run wrote writes nothing.
TEST(StoreRewrite, SecondMergeRunWritesNothing) {
  testing_support::TempFolder folder;
  const auto path = folder.write(
      u"merge.prefs",
      "[Indentation]\nNbKeywords=2\nKeyword_0=If\nBefore_0=0\nAfter_0=1\nKeyword_1=EndIf\n"
      "Before_1=-1\nAfter_1=0\n[Other]\nk=v\n");
  {
    update::Update store;
    ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
    ASSERT_TRUE(document::listIsSound(document::mergeKeywords(store.document)));
    EXPECT_TRUE(update::wouldRewrite(store));
    EXPECT_EQ(update::commitFile(store), Outcome::Updated);
  }
  const std::string first = readBytes(path);
  backdate(path);
  const auto modified = std::filesystem::last_write_time(path);
  update::Update store;
  ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
  const document::MergeOutcome second = document::mergeKeywords(store.document);
  EXPECT_TRUE(document::listIsSound(second));
  EXPECT_EQ(second.added, 0);
  EXPECT_FALSE(update::wouldRewrite(store));
  changingCalls = 0;
  countChanges();
  EXPECT_EQ(update::commitFile(store), Outcome::Updated);
  testing_support::useRealCalls();
  EXPECT_EQ(changingCalls, 0);
  EXPECT_EQ(readBytes(path), first);
  EXPECT_EQ(std::filesystem::last_write_time(path), modified);
}

TEST(StoreRewrite, ReadOnlyStoreKeepsTheEntriesUntilClose) {
  const std::string original = "[G]\nk=1\n[H]\nh=2\n";
  testing_support::TempFolder folder;
  const auto path = folder.write(u"locked.prefs", original);
  testing_support::refuseReadWrite();
  update::Update store;
  const bool opened = update::openFile(store, testing_support::toText(path));
  testing_support::useRealCalls();
  ASSERT_TRUE(opened);
  ASSERT_TRUE(!update::isReadWrite(store));
  document::selectGroup(store.document, u"G");
  document::putInt(store.document, u"put", 5);
  EXPECT_EQ(document::getInt(store.document, u"k", -1), 1);
  EXPECT_EQ(document::getInt(store.document, u"put", -1), 5);
  EXPECT_TRUE(document::selectGroup(store.document, u"H"));
  EXPECT_EQ(document::getInt(store.document, u"h", -1), 2);
  EXPECT_TRUE(!update::isReadWrite(store));
  EXPECT_EQ(update::commitFile(store), Outcome::WriteFailed);
  EXPECT_EQ(readBytes(path), original);
  EXPECT_EQ(document::getInt(store.document, u"h", -1), -1) << "close releases everything";
}

// The rewrite unit on its own: however the new bytes are cut into pieces,
// the file ends up holding them, written only from the first byte that
// differs.
std::size_t bytesWritten = 0;
bool countWrites(std::size_t& bytes) {
  bytesWritten += bytes;
  return false;
}

TEST(RewriteUnit, WritesFromTheFirstDifferenceWhateverThePieces) {
  const std::string before = "0123456789abcdefghij";
  const std::string after = "0123456789ABCdefghijKLM";
  testing_support::TempFolder folder;
  for (std::size_t cut = 0; cut <= after.size(); ++cut) {
    SCOPED_TRACE(cut);
    const auto path = folder.write(u"unit.bin", before);
    platform::HeldFile file;
    ASSERT_TRUE(platform::openHeldFile(file, testing_support::toText(path)).done);
    const std::string_view view(after);
    const std::string_view pieces[] = {view.substr(0, cut), view.substr(cut)};
    bytesWritten = 0;
    testing_support::onWrite(countWrites);
    const std::optional<std::size_t> firstChange = update::firstDifference(before, pieces);
    ASSERT_TRUE(firstChange.has_value());
    EXPECT_EQ(update::writeChangedFrom(file, before, pieces,
                                       update::changedBlocks(before, pieces, *firstChange)),
              Outcome::Updated);
    testing_support::useRealCalls();
    platform::releaseHeldFile(file);
    EXPECT_EQ(bytesWritten, after.size() - 10);
    EXPECT_EQ(readBytes(path), after);
    EXPECT_FALSE(update::firstDifference(after, pieces).has_value());
  }
}

TEST(RewriteUnit, ShorterBytesCutTheFileAndEqualBytesTouchNothing) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"unit.bin", "keep this tail");
  platform::HeldFile file;
  ASSERT_TRUE(platform::openHeldFile(file, testing_support::toText(path)).done);
  const std::string_view keep[] = {"keep"};
  EXPECT_EQ(update::firstDifference("keep this tail", keep), std::optional<std::size_t>(4));
  EXPECT_EQ(update::writeChangedFrom(file, "keep this tail", keep,
                                     update::changedBlocks("keep this tail", keep, 4)),
            Outcome::Updated);
  EXPECT_EQ(readBytes(path), "keep");
  // Equal bytes have no first difference: the store writes nothing at all.
  EXPECT_FALSE(update::firstDifference("keep", keep).has_value());
  platform::releaseHeldFile(file);
}

}  // namespace
