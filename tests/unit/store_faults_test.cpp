// A write that fails at any step must leave the file exactly as it was, and
// close must say so.
#include <gtest/gtest.h>

#include "update/update.h"
#include "tests/support/store_output.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/temp_files.h"

namespace {

using update::Outcome;
using testing_support::readBytes;
using testing_support::shown;

// The calls a plan can fail, each its own system call.
enum class Step { Seek, Write, SetSize, Flush, Size, Read };

// The plan for the next write: which call fails, on which call of it,
// and for a write how many bytes it lets through first.
struct FaultPlan {
  Step step = Step::Write;
  int failOnCall = 1;           // 1-based count of calls of `step`
  std::size_t shortBy = 0;      // Write: let a short write through first
  bool failRestoreToo = false;  // every call after the first fault fails
  int calls = 0;
  bool fired = false;
};
FaultPlan plan;

bool plannedFault(Step step, std::size_t& bytes) {
  if (plan.fired && plan.failRestoreToo) {
    return step == Step::Write || step == Step::SetSize;
  }
  if (step != plan.step) {
    return false;
  }
  ++plan.calls;
  if (plan.shortBy > 0 && plan.calls == 1 && bytes > plan.shortBy) {
    bytes /= 2;  // half goes out; the next call fails
    return false;
  }
  if (plan.calls == plan.failOnCall) {
    plan.fired = true;
    return true;
  }
  return false;
}

bool plannedFault(Step step) {
  std::size_t none = 0;
  return plannedFault(step, none);
}

// Every call a plan can fail asks it first.
void planFaults() {
  testing_support::onSeek([] { return plannedFault(Step::Seek); });
  testing_support::onWrite([](std::size_t& bytes) { return plannedFault(Step::Write, bytes); });
  testing_support::onSetSize([] { return plannedFault(Step::SetSize); });
  testing_support::onFlush([] { return plannedFault(Step::Flush); });
  testing_support::onSize([] { return plannedFault(Step::Size); });
  testing_support::onRead([](std::size_t& bytes) { return plannedFault(Step::Read, bytes); });
}

struct FaultCase {
  const char* name;
  FaultPlan plan;
};

class StoreFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override { testing_support::useRealCalls(); }
  testing_support::TempFolder folder_;
};

// Written content is longer than the original, so a partial write would
// show as a damaged prefix.
const std::string kOriginal = "[Indentation]\nNbKeywords=1\nKeyword_0=Foo\nBefore_0=0\nAfter_0=1\n";

// Already in normal form, with the group that changes last: the rewrite
// leaves the first part of the file alone, and a fault hits only the rest.
const std::string kNormalOriginal =
    "\xEF\xBB\xBF\r\n[Window]\r\nX = 10\r\nY = 20\r\nTitle = Main window\r\n"
    "[Indentation]\r\nNbKeywords = 1\r\nKeyword_0 = Foo\r\nBefore_0 = 0\r\nAfter_0 = 1\r\n";

// The same keys with longer values: the rewrite makes the file shorter,
// and cuts it.
std::string shrinkingOriginal() {
  std::string text = kNormalOriginal;
  for (int i = 0; i < 200; ++i) {
    text += std::string("Extra_") + static_cast<char>('a' + i % 26) +
            static_cast<char>('a' + i / 26) + " = " + std::string(80, 'v') + "\r\n";
  }
  return text;
}

// A step only some rewrites take (the seek before a block below the old
// end, the cut) is failed in each rewrite that takes it.
TEST_P(StoreFaultTest, OriginalBytesSurviveAndFailureIsReported) {
  bool firedAtAll = false;
  for (const std::string& original : {kOriginal, kNormalOriginal, shrinkingOriginal()}) {
    SCOPED_TRACE(shown(original));
    const auto path = folder_.write(u"faulty.prefs", original);
    update::Update store;
    ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
    document::selectGroup(store.document, u"Indentation");
    for (int i = 0; i < 200; ++i) {
      document::putText(store.document,
                     u"Extra_" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                         std::u16string(1, static_cast<char16_t>(u'a' + i / 26)),
                     u"some longer value to write");
    }
    plan = GetParam().plan;
    planFaults();
    const Outcome status = update::commitFile(store);
    testing_support::useRealCalls();
    firedAtAll = firedAtAll || plan.fired;
    if (!plan.fired) {
      EXPECT_EQ(status, Outcome::Updated) << "this rewrite takes no such step";
    } else if (plan.failRestoreToo) {
      EXPECT_EQ(status, Outcome::RestoreFailed);
    } else {
      EXPECT_EQ(status, Outcome::WriteFailed);
      EXPECT_EQ(shown(readBytes(path)), shown(original));
    }
  }
  EXPECT_TRUE(firedAtAll) << "the planned fault was never reached";
}

INSTANTIATE_TEST_SUITE_P(EveryStep, StoreFaultTest,
                         ::testing::Values(FaultCase{"seek", {Step::Seek, 1}},
                                           FaultCase{"write_at_start", {Step::Write, 1}},
                                           FaultCase{"write_part_way", {Step::Write, 2, 1}},
                                           FaultCase{"truncate", {Step::SetSize, 1}},
                                           FaultCase{"flush", {Step::Flush, 1}},
                                           FaultCase{"restore_fails_too",
                                                     {Step::Write, 2, 1, true}}),
                         [](const auto& param) { return std::string(param.param.name); });

std::size_t bytesWritten = 0;
bool countWrites(std::size_t& bytes) {
  bytesWritten += bytes;
  return false;
}

TEST(StoreRewrite, WritesOnlyFromTheFirstChangedByte) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"normal.prefs", kNormalOriginal);
  update::Update store;
  ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
  document::selectGroup(store.document, u"Indentation");
  document::putText(store.document, u"After_0", u"2");
  const std::string expected = testing_support::renderPreferences(store);
  const std::size_t unchanged = kNormalOriginal.size() - 3;  // up to the "1\r\n" of After_0
  ASSERT_EQ(expected.substr(0, unchanged), kNormalOriginal.substr(0, unchanged));
  bytesWritten = 0;
  testing_support::onWrite(countWrites);
  const Outcome status = update::commitFile(store);
  testing_support::useRealCalls();
  EXPECT_EQ(status, Outcome::Updated);
  EXPECT_EQ(bytesWritten, expected.size() - unchanged);
  EXPECT_EQ(shown(readBytes(path)), shown(expected));
}

TEST(StoreOpenFaults, FailedSizeOrReadMeansNoOpenAndNoLaterWrite) {
  testing_support::TempFolder folder;
  for (const Step step : {Step::Size, Step::Read}) {
    const auto path = folder.write(u"unreadable.prefs", kOriginal);
    plan = FaultPlan{step, 1};
    planFaults();
    update::Update store;
    EXPECT_FALSE(update::openFile(store, testing_support::toText(path)));
    EXPECT_TRUE(plan.fired) << "the planned fault was never reached";
    testing_support::useRealCalls();
    document::putInt(store.document, u"k", 1);
    EXPECT_EQ(update::commitFile(store), Outcome::Updated) << "nothing open: no put took effect";
    EXPECT_EQ(readBytes(path), kOriginal);
  }
}

// Reads that deliver a few bytes at a time are continued to the end.
bool trickle(std::size_t& bytes) {
  if (bytes > 3) {
    bytes = 3;
  }
  return false;
}

TEST(StoreOpenFaults, ShortReadsAreContinued) {
  testing_support::TempFolder folder;
  const auto path = folder.write(u"slow.prefs", kOriginal);
  testing_support::onRead(trickle);
  update::Update store;
  const bool opened =
      update::openFile(store, testing_support::toText(path));
  testing_support::useRealCalls();
  ASSERT_TRUE(opened);
  document::selectGroup(store.document, u"Indentation");
  EXPECT_EQ(document::getInt(store.document, u"After_0", 0), 1);
  update::abandonUpdate(store);
}

}  // namespace
