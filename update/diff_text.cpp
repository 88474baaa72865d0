#include "update/diff_text.h"

#include <algorithm>
#include <optional>

#include "update/shell_quoting.h"

namespace update {
namespace {

using document::LineStep;
using document::LineStepKind;

// The diff's own texts.
constexpr std::string_view kLatin1Note =
    "The file has no byte-order mark and is read as Latin-1; a real run writes it as UTF-8, "
    "with the mark.\n";
constexpr std::string_view kLastLineNote =
    "The last line has no line end; a real run ends it in CR LF.\n";
constexpr std::string_view kUpdatedLabel = " (updated)";

// Lines of the same end that a real run ends in CR LF.
std::string lineEndNote(std::size_t lines, std::string_view end) {
  return lines == 1 ? "1 line ends in " + std::string(end) + "; a real run ends it in CR LF.\n"
                    : std::to_string(lines) + " lines end in " + std::string(end) +
                          "; a real run ends them in CR LF.\n";
}

// The lines of context around a change.
constexpr std::size_t kContext = 3;

struct Hunk {
  std::size_t oldStart = 0;
  std::size_t newStart = 0;
  std::size_t oldCount = 0;
  std::size_t newCount = 0;
  std::string body;
  // The lines of the change being read, said as diff -u says one: those
  // read, then those written.
  std::string removed;
  std::string added;
};

// The hunks as they are made, walking both texts' lines in turn.
struct Hunks {
  std::string text;  // the hunks closed
  std::optional<Hunk> open;
  std::size_t oldLine = 1;  // the number of the next line read
  std::size_t newLine = 1;  // and of the next line written
};

// As diff -u gives a range: the line alone for one, the line before and
// 0 for none.
std::string range(std::size_t start, std::size_t count) {
  if (count == 1) {
    return std::to_string(start);
  }
  return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
}

void openHunk(Hunks& hunks) {
  if (!hunks.open) {
    hunks.open.emplace();
    hunks.open->oldStart = hunks.oldLine;
    hunks.open->newStart = hunks.newLine;
  }
}

void endChange(Hunk& hunk) {
  hunk.body += hunk.removed;
  hunk.body += hunk.added;
  hunk.removed.clear();
  hunk.added.clear();
}

void closeHunk(Hunks& hunks) {
  if (hunks.open) {
    Hunk& hunk = *hunks.open;
    endChange(hunk);
    hunks.text += "@@ -" + range(hunk.oldStart, hunk.oldCount) + " +" +
                  range(hunk.newStart, hunk.newCount) + " @@\n" + hunk.body;
    hunks.open.reset();
  }
}

// A line of the hunk: ' ' in both texts, '-' read only, '+' written only.
void addLine(Hunks& hunks, char mark, std::string_view line) {
  Hunk& hunk = *hunks.open;
  if (mark == ' ') {
    endChange(hunk);
  }
  std::string& into = mark == '-' ? hunk.removed : mark == '+' ? hunk.added : hunk.body;
  into += mark;
  into += shellQuoted(line, Quoting::Escapes);
  into += '\n';
  if (mark != '+') {
    ++hunk.oldCount;
    ++hunks.oldLine;
  }
  if (mark != '-') {
    ++hunk.newCount;
    ++hunks.newLine;
  }
}

std::string_view textOfLine(std::string_view text, std::size_t begin) {
  const document::ReadLine line = document::readLineAt(text, begin);
  return text.substr(line.begin, line.end - line.begin);
}

// A run of lines kept: context for the change before it (its first
// lines) and for the one after it (its last), one hunk when the two meet.
void addKept(Hunks& hunks, std::string_view text, const LineStep& step, bool last) {
  const std::size_t lines = step.lines;
  const bool joins = hunks.open && !last && lines <= 2 * kContext;
  const std::size_t after = joins ? lines : hunks.open ? std::min(kContext, lines) : 0;
  const std::size_t before = last || joins ? 0 : std::min(kContext, lines - after);
  std::size_t at = step.read.begin;
  for (std::size_t k = 0; k < lines; ++k) {
    const document::ReadLine line = document::readLineAt(text, at);
    at = line.next;
    if (k == after) {
      closeHunk(hunks);
    }
    if (k < after || k >= lines - before) {
      openHunk(hunks);
      addLine(hunks, ' ', text.substr(line.begin, line.end - line.begin));
    } else {
      ++hunks.oldLine;
      ++hunks.newLine;
    }
  }
  if (last) {
    closeHunk(hunks);
  }
}

}  // namespace

std::string diffText(std::string_view shownPath, const document::LineChanges& changes) {
  std::string notes;
  if (changes.readAsLatin1) {
    notes += kLatin1Note;
  }
  if (changes.endingInLf > 0) {
    notes += lineEndNote(changes.endingInLf, "LF");
  }
  if (changes.endingInCr > 0) {
    notes += lineEndNote(changes.endingInCr, "CR");
  }
  if (changes.lastWithoutEnd) {
    notes += kLastLineNote;
  }
  Hunks hunks;
  for (std::size_t i = 0; i < changes.steps.size(); ++i) {
    const LineStep& step = changes.steps[i];
    switch (step.kind) {
      case LineStepKind::Kept:
        addKept(hunks, changes.text, step, i + 1 == changes.steps.size());
        continue;
      case LineStepKind::Rewritten:
        openHunk(hunks);
        addLine(hunks, '-', textOfLine(changes.text, step.read.begin));
        addLine(hunks, '+', step.written);
        continue;
      case LineStepKind::Dropped:
        openHunk(hunks);
        addLine(hunks, '-', textOfLine(changes.text, step.read.begin));
        continue;
      case LineStepKind::Added:
        openHunk(hunks);
        addLine(hunks, '+', step.written);
        continue;
    }
  }
  closeHunk(hunks);
  if (notes.empty() && hunks.text.empty()) {
    return {};
  }
  return notes + "--- " + std::string(shownPath) + "\n+++ " + std::string(shownPath) +
         std::string(kUpdatedLabel) + "\n" + hunks.text;
}

}  // namespace update
