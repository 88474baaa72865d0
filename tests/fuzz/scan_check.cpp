// The format's searches against plain loops, and the rule of normal form
// against what writing a line's entry gives.
// A search that said "normal form" wrongly would make a writer copy a
// line it must rewrite; one that said it too rarely only costs time, but
// is a fault all the same: it must give the one rule's answer.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "document/format.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isLineBreak(char c) {
  return c == '\r' || c == '\n';
}

// What normal form means: writing the line's entry gives its bytes and
// its break again.
bool writesBackAsRead(std::string_view text, const document::TextLine& line) {
  if (line.isBlank()) {
    return false;
  }
  std::string written;
  document::appendEntryLine(written, document::parseLine(text, line));
  return written == text.substr(line.begin, line.next - line.begin);
}

// Whether writing the line's entry gives its bytes and one CR LF, whatever
// its breaks.
bool writesBackWithLineEnd(std::string_view text, const document::TextLine& line) {
  if (line.isBlank()) {
    return false;
  }
  std::string written;
  document::appendEntryLine(written, document::parseLine(text, line));
  return written == std::string(text.substr(line.begin, line.end - line.begin)) + "\r\n";
}

}  // namespace

namespace fuzz_checks {

const char* checkScans(std::string_view text) {
  // Where a line begins whose rule says no; the runs are checked from the
  // text's start and from just after each of them.
  std::vector<std::size_t> refused;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = from;
    std::size_t firstEquals = npos;
    for (; end < text.size() && !isLineBreak(text[end]); ++end) {
      if (text[end] == '=' && firstEquals == npos) {
        firstEquals = end;
      }
    }
    const document::TextLine line = document::lineAt(text, from);
    KWU_EXPECT(line.end == end, "a line ends where no line break is");
    const bool inNormalForm = document::lineInNormalForm(text, line);
    KWU_EXPECT(inNormalForm == writesBackAsRead(text, line),
               "the rule of normal form differs from what writing the line gives");
    const bool bytesInNormalForm = document::lineBytesInNormalForm(text, line);
    KWU_EXPECT(bytesInNormalForm == writesBackWithLineEnd(text, line),
               "the rule for a line's bytes differs from what writing the line gives");
    KWU_EXPECT(document::findLineBreak(text, from) == end,
               "the line break search missed the first break");
    std::size_t textBegin = from;
    while (textBegin < end && (text[textBegin] == ' ' || text[textBegin] == '\t')) {
      ++textBegin;
    }
    KWU_EXPECT(line.textBegin == textBegin, "the line's first non-blank byte is wrong");
    KWU_EXPECT(document::firstEquals(text, from, end) == firstEquals,
               "the search for the line's first \"=\" is wrong");
    KWU_EXPECT(
        document::endOfNormalFormLines(text, from, line.next) == (inNormalForm ? line.next : from),
        "the check of one line differs from the rule of normal form");
    if (!inNormalForm) {
      refused.push_back(from);
    }
    from = line.next;
  }
  refused.push_back(text.size());
  KWU_EXPECT(document::endOfNormalFormLines(text, 0, text.size()) == refused.front(),
             "the run from the start ends where the rule does not");
  for (std::size_t i = 0; i + 1 < refused.size(); ++i) {
    const std::size_t after = document::lineAt(text, refused[i]).next;
    KWU_EXPECT(after >= text.size() ||
                   document::endOfNormalFormLines(text, after, text.size()) == refused[i + 1],
               "a run ends where the rule does not");
  }
  return nullptr;
}

}  // namespace fuzz_checks
