// The preview of a rewrite: which line read becomes which line written,
// held to both texts (every byte read in its step, in order; the lines
// written made again from the steps alone; nothing shown exactly when no
// byte would change), and the diff --diff prints of it.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "document/keywords.h"
#include "tests/support/file_heads.h"
#include "tests/support/store_output.h"
#include "tests/support/temp_files.h"
#include "update/diff_text.h"

namespace {

using document::LineStepKind;
using testing_support::fixture;
using testing_support::kHead;
using testing_support::kMark;

// A put into a group ("" for the part before the first header).
struct Put {
  const char16_t* group;
  const char16_t* key;
  const char16_t* value;
};

// A document with its puts done, rendered and paired; kept in one place,
// as each part views the one before.
struct Previewed {
  // Declared first and so destroyed last: the members below it may still view these bytes while
  // they are torn down.
  std::string bytes;
  document::Document document;
  document::WrittenSections written;
  document::LineChanges changes;
};

// Runs the steps in the order they depend on each other: read, merge if asked, put, render, pair.
// The pairing needs the rendered text as well as the document, so a put made after the rendering
// would be missing from `written` and from the changes.
std::unique_ptr<Previewed> preview(std::string bytes, const std::vector<Put>& puts,
                                   bool merge = false) {
  // On the heap, so that returning the result moves only the pointer: moving the struct itself
  // could leave the views pointing at the old place, above all for a short string, whose bytes lie
  // inside the string object.
  auto previewed = std::make_unique<Previewed>();
  previewed->bytes = std::move(bytes);
  // Read from the member, not from the parameter, which is moved from by now and gone when the
  // function returns.
  document::readDocument(previewed->document, previewed->bytes);
  if (merge) {
    document::mergeKeywords(previewed->document);
  }
  for (const Put& put : puts) {
    // Selected anew for each put, so that no put depends on the group the one before it, or the
    // merge, left selected.
    document::selectGroup(previewed->document, put.group);
    document::putText(previewed->document, put.key, put.value);
  }
  document::renderDocument(previewed->document, previewed->written);
  document::findLineChanges(previewed->document, previewed->written, previewed->changes);
  return previewed;
}

// A text, what is done to it, and the notes expected beside its steps. The steps themselves are
// not listed here: expectStepsHoldBothTexts checks them by rule, so a new case needs only its
// counts and flags.
struct PairCase {
  const char* name;
  std::string bytes;
  std::vector<Put> puts;
  bool merge;
  // The notes the lines' text does not show.
  std::size_t endingInLf;
  std::size_t endingInCr;
  bool lastWithoutEnd;
  bool readAsLatin1;
};

std::vector<PairCase> pairCases() {
  const std::string group = "[G]\r\nk = 1\r\nm = 2\r\n";
  // A blank line that is dropped is not counted among the line ends, as it is not written at all.
  // In "lines ending in LF" five lines end in LF, but the one before "m=2" is blank and goes,
  // which leaves 4. In the LF CR case the lone CR ends such a blank line, so the CR count stays 0.
  return {
      {"in normal form, nothing put", kHead + group, {}, false, 0, 0, false, false},
      {"a value changed in place", kHead + group, {{u"G", u"k", u"9"}}, false, 0, 0, false, false},
      {"a key put at the group's end, before its blank lines",
       kHead + "[G]\r\nk = 1\r\n\r\n  \t\r\n[H]\r\nx = 1\r\n",
       {{u"G", u"new", u"v"}},
       false,
       0,
       0,
       false,
       false},
      {"a group appended at the end",
       kHead + group,
       {{u"New", u"x", u"1"}},
       false,
       0,
       0,
       false,
       false},
      {"keys put before the first header",
       kHead + "a = 1\r\n[G]\r\nk = 1\r\n",
       {{u"", u"b", u"2"}},
       false,
       0,
       0,
       false,
       false},
      {"lines ending in LF", kMark + "\n[G]\nk = 1\n\nm=2\n", {}, false, 4, 0, false, false},
      {"lines ending in CR", kMark + "\r[G]\rk = 1\r", {}, false, 0, 3, false, false},
      {"LF CR: a blank line between",
       kMark + "\r\n[G]\n\rk = 1\r\n",
       {},
       false,
       1,
       0,
       false,
       false},
      {"CR CR LF: a blank line between",
       kMark + "\r\n[G]\r\r\nk = 1\r\n",
       {},
       false,
       0,
       1,
       false,
       false},
      {"no end on the last line", kHead + "[G]\r\nk = 1", {}, false, 0, 0, true, false},
      {"line ends before the first line",
       kMark + "\r\n\r\n\n\r[G]\r\nk = 1\r\n",
       {},
       false,
       0,
       0,
       false,
       false},
      {"the mark, then no empty line", kMark + "[G]\r\nk = 1\r\n", {}, false, 0, 0, false, false},
      {"no mark: Latin-1", "[G]\r\nname = Ren\xE9\r\n", {}, false, 0, 0, false, true},
      {"a group not parsed, not in normal form",
       kHead + "[G]\r\nk = 1\r\n[H]\r\n  x=1\r\n\r\ny = 2\n",
       {{u"G", u"k", u"2"}},
       false,
       1,
       0,
       false,
       false},
      {"the realistic file, merged",
       fixture("merge/realistic.prefs"),
       {},
       true,
       0,
       0,
       false,
       false},
      {"a Latin-1 file of CR ends, merged",
       fixture("merge/latin1_cr_only.prefs"),
       {},
       true,
       0,
       15,
       false,
       true},
      {"keywords in another letter case, merged",
       fixture("merge/partial_other_case.prefs"),
       {},
       true,
       20,
       0,
       false,
       false},
      {"the file --diff shows keywords missing in",
       fixture("diff/missing.prefs"),
       {},
       true,
       0,
       0,
       false,
       false},
      {"the LF file --diff is shown on", fixture("diff/lf.prefs"), {}, true, 124, 0, false, false},
  };
}

// Every byte read is in one step, in order; the lines written, made again
// from the steps alone, are what the writer wrote; and something is shown
// (a step that is no line kept, or a note) exactly when a byte changes.
void expectStepsHoldBothTexts(const Previewed& previewed) {
  const document::LineChanges& changes = previewed.changes;
  const std::string_view text = changes.text;
  std::size_t read = 0;
  // The steps hold no byte-order mark, so the text made from them has to start with it. Without
  // this the comparison with the writer's output would fail for every UTF-8 document.
  std::string written = previewed.document.encoding == document::Encoding::Utf8 ? kMark : "";
  // The notes count as something shown because bytes can change while every step is Kept:
  // "[G]\r\nk = 1" without an end on its last line has the same line texts before and after, yet
  // gains a CR LF.
  bool shown = changes.readAsLatin1 || changes.endingInLf > 0 || changes.endingInCr > 0 ||
               changes.lastWithoutEnd;
  for (const document::LineStep& step : changes.steps) {
    // An added line has no place in the text read, so its range is not looked at. For the others,
    // each must begin where the last one ended, which rules out gaps, overlaps and a changed
    // order.
    if (step.kind != LineStepKind::Added) {
      EXPECT_EQ(step.read.begin, read);
      read = step.read.end;
    }
    switch (step.kind) {
      // The one kind that can stand for several lines. They are walked one at a time because each
      // is written with CR LF whatever ended it: for "[G]\nk = 1\n" the first line is bytes 0 to
      // 3, and `next` is 4, past its LF.
      case LineStepKind::Kept: {
        std::size_t at = step.read.begin;
        for (std::size_t k = 0; k < step.lines; ++k) {
          const document::ReadLine line = document::readLineAt(text, at);
          written += std::string(text.substr(line.begin, line.end - line.begin)) + "\r\n";
          at = line.next;
        }
        // Ties the count of lines to the byte range: a wrong `lines` would stop the walk before or
        // after the end of the step.
        EXPECT_EQ(at, step.read.end) << "a run is its lines";
        break;
      }
      case LineStepKind::Rewritten: {
        const document::ReadLine line = document::readLineAt(text, step.read.begin);
        // A line whose text stays the same belongs in a Kept step, even if its line end changes.
        EXPECT_NE(text.substr(line.begin, line.end - line.begin), step.written);
        EXPECT_NE(text.substr(line.begin, line.end - line.begin).find_first_not_of(" \t"),
                  std::string_view::npos)
            << "a blank line is never written";
        EXPECT_EQ(line.next, step.read.end);
        written += std::string(step.written) + "\r\n";
        shown = true;
        break;
      }
      // Adds nothing to `written`. An empty line passes as blank too, since the search finds no
      // character in it and gives npos.
      case LineStepKind::Dropped: {
        const document::ReadLine line = document::readLineAt(text, step.read.begin);
        EXPECT_EQ(text.substr(line.begin, line.end - line.begin).find_first_not_of(" \t"),
                  std::string_view::npos)
            << "only a blank line is dropped";
        EXPECT_EQ(line.next, step.read.end);
        shown = true;
        break;
      }
      case LineStepKind::Added:
        written += std::string(step.written) + "\r\n";
        shown = true;
        break;
    }
  }
  // The checks in the loop compare only where steps begin, so lines left over after the last step
  // would show up only here.
  EXPECT_EQ(read, text.size());
  EXPECT_EQ(written, testing_support::joined(previewed.written));
  // Holds in both directions: a change that goes unshown fails, and so does a step or note shown
  // for a file whose bytes stay the same.
  EXPECT_EQ(shown, written != previewed.bytes);
}

TEST(LineChanges, EveryLineReadAndWrittenHasItsStepInOrder) {
  for (const PairCase& c : pairCases()) {
    SCOPED_TRACE(c.name);
    const auto previewed = preview(c.bytes, c.puts, c.merge);
    expectStepsHoldBothTexts(*previewed);
    EXPECT_EQ(previewed->changes.endingInLf, c.endingInLf);
    EXPECT_EQ(previewed->changes.endingInCr, c.endingInCr);
    EXPECT_EQ(previewed->changes.lastWithoutEnd, c.lastWithoutEnd);
    EXPECT_EQ(previewed->changes.readAsLatin1, c.readAsLatin1);
  }
}

// Texts of the bytes the format's rules turn on (headers anywhere on a
// line, blanks, every kind of line end), with puts into groups there and
// not there, from a fixed seed: the same texts every run.
TEST(LineChanges, TextsOfTheFormatsOwnBytesHoldTheSameRules) {
  // Pieces may join into something new: "\r" followed by "\n" is one CR LF, and the mark can turn
  // up in the middle of a line. "\xE9" followed by any of these pieces, or by the end, is not
  // valid UTF-8.
  const std::string_view pieces[] = {
      "[G]",  "[H]",          "[",   "]", "k", "=", "1", " ", "\t", ";", "\r", "\n", "\r\n",
      "\n\r", "\xEF\xBB\xBF", "\xE9"};
  // No piece can spell "Other", "new" or "top", so those puts always add something, while "k" in G
  // or H may already be there.
  const Put puts[] = {{u"G", u"k", u"2"},
                      {u"G", u"new", u"v"},
                      {u"H", u"k", u"1"},
                      {u"Other", u"x", u"y"},
                      {u"", u"top", u"1"}};
  // The standard fixes the numbers this generator gives, and taking them with % instead of a
  // library distribution keeps the texts the same with every standard library. One draw more or
  // less changes all the texts after it.
  std::mt19937 random(23);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = random() % 2 == 0 ? kMark : "";
    // Counts pieces, not bytes: 1 to 40 of them.
    const std::size_t length = 1 + random() % 40;
    for (std::size_t i = 0; i < length; ++i) {
      bytes += pieces[random() % std::size(pieces)];
    }
    std::vector<Put> chosen;
    // None to three puts; the same one may be drawn twice.
    for (std::size_t i = random() % 4; i > 0; --i) {
      chosen.push_back(puts[random() % std::size(puts)]);
    }
    SCOPED_TRACE(testing_support::shown(bytes));
    expectStepsHoldBothTexts(*preview(bytes, chosen));
  }
}

// Twelve keys in one group, each line in normal form: lines 1 (the empty
// line after the mark) and 2 ("[G]"), then "kN = N" on line N + 2.
std::string twelveKeys() {
  std::string bytes = kHead + "[G]\r\n";
  for (int n = 1; n <= 12; ++n) {
    bytes += "k" + std::to_string(n) + " = " + std::to_string(n) + "\r\n";
  }
  return bytes;
}

// The lines "kN = N" from `from` to `to`, each after `mark`.
std::string keyLines(char mark, int from, int to) {
  std::string lines;
  for (int n = from; n <= to; ++n) {
    // The parentheses matter: `mark + "k"` alone would add a char to a pointer and not make a
    // string. The lines end in LF because the diff does, whatever ends them in the file.
    lines += mark + ("k" + std::to_string(n) + " = " + std::to_string(n)) + "\n";
  }
  return lines;
}

// Stands after the notes and before the hunks. It is missing when nothing changes, and stands
// without any hunk when only line ends change.
const std::string kHeaders = "--- f.prefs\n+++ f.prefs (updated)\n";

TEST(DiffText, HunksAsDiffUSaysThem) {
  const struct {
    const char* name;
    std::string bytes;
    std::vector<Put> puts;
    // The whole output, compared exactly: notes, headers and hunks.
    std::string diff;
  } cases[] = {
      {"nothing changes", twelveKeys(), {}, ""},
      {"one line, three of context on each side",
       twelveKeys(),
       {{u"G", u"k5", u"x"}},
       kHeaders + "@@ -4,7 +4,7 @@\n" + keyLines(' ', 2, 4) + "-k5 = 5\n+k5 = x\n" +
           keyLines(' ', 6, 8)},
      {"two changes six lines apart: one hunk",
       twelveKeys(),
       {{u"G", u"k4", u"x"}, {u"G", u"k11", u"y"}},
       kHeaders + "@@ -3,12 +3,12 @@\n" + keyLines(' ', 1, 3) + "-k4 = 4\n+k4 = x\n" +
           keyLines(' ', 5, 10) + "-k11 = 11\n+k11 = y\n" + keyLines(' ', 12, 12)},
      {"two changes seven lines apart: two hunks",
       twelveKeys(),
       {{u"G", u"k4", u"x"}, {u"G", u"k12", u"y"}},
       kHeaders + "@@ -3,7 +3,7 @@\n" + keyLines(' ', 1, 3) + "-k4 = 4\n+k4 = x\n" +
           keyLines(' ', 5, 7) + "@@ -11,4 +11,4 @@\n" + keyLines(' ', 9, 11) +
           "-k12 = 12\n+k12 = y\n"},
      {"lines side by side: those read, then those written",
       twelveKeys(),
       {{u"G", u"k2", u"x"}, {u"G", u"k3", u"y"}},
       kHeaders + "@@ -1,8 +1,8 @@\n \n [G]\n" + keyLines(' ', 1, 1) + "-k2 = 2\n-k3 = 3\n" +
           "+k2 = x\n+k3 = y\n" + keyLines(' ', 4, 6)},
      {"the first line after the header",
       twelveKeys(),
       {{u"G", u"k1", u"x"}},
       kHeaders + "@@ -1,6 +1,6 @@\n \n [G]\n-k1 = 1\n+k1 = x\n" + keyLines(' ', 2, 4)},
      {"a key at the group's end, the file's end",
       twelveKeys(),
       {{u"G", u"k13", u"13"}},
       kHeaders + "@@ -12,3 +12,4 @@\n" + keyLines(' ', 10, 12) + "+k13 = 13\n"},
      {"a group appended",
       twelveKeys(),
       {{u"H", u"x", u"1"}},
       kHeaders + "@@ -12,3 +12,5 @@\n" + keyLines(' ', 10, 12) + "+[H]\n+x = 1\n"},
      {"a blank line dropped at the end",
       twelveKeys() + "\r\n",
       {},
       kHeaders + "@@ -12,4 +12,3 @@\n" + keyLines(' ', 10, 12) + "-\n"},
      {"a line with an escape sequence, quoted",
       kHead + "[G]\r\nk1 = 1\r\nk2 = a\x1b[2Jb\r\n",
       {{u"G", u"k1", u"x"}},
       kHeaders + "@@ -1,4 +1,4 @@\n \n [G]\n-k1 = 1\n+k1 = x\n 'k2 = a'$'\\033''[2Jb'\n"},
      {"a line with a quote and blanks: the file's own",
       kHead + "[G]\r\nk = it's\r\n\r\n",
       {},
       kHeaders + "@@ -1,4 +1,3 @@\n \n [G]\n k = it's\n-\n"},
      {"no mark, one line without an end: every note",
       "k=1",
       {},
       "The file has no byte-order mark and is read as Latin-1; a real run writes it as UTF-8, "
       "with the mark.\nThe last line has no line end; a real run ends it in CR LF.\n" +
           kHeaders + "@@ -1 +1,2 @@\n-k=1\n+\n+k = 1\n"},
      {"only the line ends change: the notes and the headers",
       kMark + "\n[G]\nk = 1\r\nm = 2\r",
       {},
       "2 lines end in LF; a real run ends them in CR LF.\n1 line ends in CR; a real run ends it "
       "in CR LF.\n" +
           kHeaders},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto previewed = preview(c.bytes, c.puts);
    // The name given here is the one both header lines carry.
    EXPECT_EQ(update::diffText("f.prefs", previewed->changes), c.diff);
  }
}

}  // namespace
