// The one plan of a write: worked out once, held until a put or a write,
// and telling exactly where the new bytes first differ from the file's;
// and the index of keys an empty section starts with.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "platform/text.h"
#include "tests/support/file_heads.h"
#include "tests/support/store_model.h"
#include "tests/support/store_output.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

namespace {

using testing_support::kHead;

// Where `after` first differs from `before`, byte by byte.
std::optional<std::size_t> firstDifferingByte(std::string_view before, std::string_view after) {
  // The four-iterator form stops at the end of the shorter text, so a text that is only a prefix
  // of the other differs at its own length: "ab" against "abc" gives 2. Only when both ends are
  // reached together are the bytes equal.
  const auto [b, a] = std::mismatch(before.begin(), before.end(), after.begin(), after.end());
  if (b == before.end() && a == after.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(b - before.begin());
}

// `key` and `value` are null together; the test looks at `key` alone before it reads both.
struct PlanCase {
  const char* name;
  std::string content;
  const char16_t* key;  // put into group "G"; null: no put
  const char16_t* value;
};

// Each case moves the first difference elsewhere. Changing k from 1 to 2 differs at the digit, 9
// bytes after kHead; "k=1" against "k = 1" differs 6 bytes after it, where '=' meets a blank.
std::vector<PlanCase> planCases() {
  const std::string file = kHead + "[G]\r\nk = 1\r\nlong = abcdef\r\n[H]\r\nx = 2\r\n";
  return {
      {"no put", file, nullptr, nullptr},
      {"a put of the value held", file, u"k", u"1"},
      {"a value changed", file, u"k", u"2"},
      {"a value made shorter", file, u"long", u"a"},
      {"a key added at the group's end", file, u"added", u"v"},
      {"a line not in normal form", kHead + "[G]\r\nk=1\r\n", u"k", u"1"},
      {"a file without the mark", "[G]\r\nk = 1\r\n", u"k", u"1"},
  };
}

TEST(WritePlan, FirstChangeIsTheFirstByteThatDiffers) {
  for (const PlanCase& c : planCases()) {
    SCOPED_TRACE(c.name);
    testing_support::TempFolder folder;
    const auto path = folder.write(u"plan.prefs", c.content);
    update::Update store;
    ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
    // The model is built from the same bytes and given the same group and put as the store, so the
    // expected output does not come from the plan being tested.
    testing_support::StoreModel model = testing_support::modelOf(c.content);
    document::selectGroup(store.document, u"G");
    testing_support::selectInModel(model, u"G");
    if (c.key != nullptr) {
      document::putText(store.document, c.key, c.value);
      testing_support::putInModel(model, c.key, platform::utf16ToUtf8(c.value));
    }
    const update::PlannedWrite* plan = update::planWrite(store);
    ASSERT_NE(plan, nullptr);
    const std::string expected = testing_support::renderLineByLine(model);
    EXPECT_EQ(testing_support::joined(plan->output), expected);
    EXPECT_EQ(plan->firstChange, firstDifferingByte(c.content, expected));
    // Without a put the answer has to be no, whatever the plan says; with one it follows from
    // whether a first difference exists.
    EXPECT_EQ(update::wouldRewrite(store), c.key != nullptr && plan->firstChange.has_value());
    update::abandonUpdate(store);
  }
}

// Asking again gives the plan held; a put drops it, and the next question
// sees the put.
TEST(WritePlan, HeldUntilThePutAfterIt) {
  const std::string content = kHead + "[G]\r\nk = 1\r\n";
  testing_support::TempFolder folder;
  const auto path = folder.write(u"plan.prefs", content);
  update::Update store;
  ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
  document::selectGroup(store.document, u"G");
  document::putInt(store.document, u"k", 1);
  const update::PlannedWrite* first = update::planWrite(store);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(first->firstChange.has_value());
  // Compares addresses, not contents: the second call must return the very plan already held.
  EXPECT_EQ(update::planWrite(store), first);
  EXPECT_FALSE(update::wouldRewrite(store));

  // This put drops the plan `first` points to, so `first` must not be read from here on.
  document::putInt(store.document, u"k", 7);
  // Asked before planWrite, so that wouldRewrite itself has to notice the put rather than profit
  // from a plan made anew.
  EXPECT_TRUE(update::wouldRewrite(store));
  const update::PlannedWrite* second = update::planWrite(store);
  ASSERT_NE(second, nullptr);
  // find gives the first match, so this holds only while kHead contains no "1" followed by CR LF.
  EXPECT_EQ(second->firstChange, content.find("1\r\n")) << "the plan sees the put";
  EXPECT_EQ(testing_support::joined(second->output), kHead + "[G]\r\nk = 7\r\n");

  EXPECT_EQ(update::commitFile(store), update::Outcome::Updated);
  ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
  document::selectGroup(store.document, u"G");
  document::putInt(store.document, u"k", 7);
  const update::PlannedWrite* afterClose = update::planWrite(store);
  ASSERT_NE(afterClose, nullptr);
  EXPECT_FALSE(afterClose->firstChange.has_value()) << "measured against the bytes written";
  EXPECT_FALSE(update::wouldRewrite(store));
  document::putInt(store.document, u"k", 1);
  EXPECT_TRUE(update::wouldRewrite(store)) << "against the bytes the close wrote";
  EXPECT_EQ(update::commitFile(store), update::Outcome::Updated);
  EXPECT_EQ(testing_support::readBytes(path), content);
}

// However the new bytes are cut into pieces, and whichever of them view
// the old bytes at their own offset, the first difference is the byte
// where the joined bytes first differ.
TEST(WritePlan, FirstDifferenceOfPiecesMatchesTheJoinedBytes) {
  // The fixed seed makes every run draw the same rounds, so a failure can be repeated.
  std::mt19937 random(19);
  for (int round = 0; round < 2000; ++round) {
    std::string before(random() % 40, 'a');
    for (char& c : before) {
      c = static_cast<char>('a' + random() % 3);
    }
    // A prefix of 0 up to all of the old bytes, then 0 to 5 'b's, which may happen to equal the
    // old bytes that stood there. Equal, shorter and longer texts all come up.
    std::string after = before.substr(0, random() % (before.size() + 1));
    after.resize(after.size() + random() % 6, 'b');
    // The check for empty comes first because the next line takes a remainder by the size.
    if (!after.empty() && random() % 2 == 0) {
      after[random() % after.size()] = 'c';
    }
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < after.size();) {
      // At least 1 byte, so the loop advances, and at most 9 or what is left.
      const std::size_t size = std::min<std::size_t>(1 + random() % 9, after.size() - at);
      // The bounds check must come first: compare throws when `at` lies past the end of `before`.
      const bool viewsBefore = at + size <= before.size() &&
                               before.compare(at, size, after, at, size) == 0 && random() % 2 == 0;
      // Both operands are strings that outlive the pieces, so no temporary is made and the views
      // stay valid.
      pieces.push_back(std::string_view(viewsBefore ? before : after).substr(at, size));
      at += size;
    }
    SCOPED_TRACE(testing_support::shown(before) + " -> " + testing_support::shown(after));
    EXPECT_EQ(update::firstDifference(before, pieces), firstDifferingByte(before, after));
  }
}

TEST(KeyIndex, AnEmptyIndexFindsNothingAndTakesKeys) {
  document::KeyIndex index;
  std::vector<document::SectionEntry> entries;
  EXPECT_FALSE(document::findKey(index, entries, "k").has_value());
  // Position 0 names no entry yet, so the lookup must cope with a place outside the list.
  EXPECT_FALSE(document::findKeyNear(index, entries, "k", 0).has_value());
  // The entry has to be in the list before addKey, which is told only its position.
  document::SectionEntry& added = entries.emplace_back();
  added.entry = {document::EntryKind::Key, "K", "1"};
  document::addKey(index, entries, 0);
  // Stored as "K" and found as "k": the lookup ignores case.
  EXPECT_EQ(document::findKey(index, entries, "k"), std::optional<std::size_t>(0));
  EXPECT_FALSE(document::findKey(index, entries, "other").has_value());
}

}  // namespace
