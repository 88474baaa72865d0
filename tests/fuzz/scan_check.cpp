// The format's searches, in every way this build has of making them
// (word at a time, and SSE2 and AVX2 where the build and the processor
// have them), against plain loops, and the rule of normal form against
// what writing a line's entry gives.
// A fast path that said "normal form" wrongly would make a writer copy a
// line it must rewrite; one that said it too rarely only costs time, but
// is a fault all the same: they must all give the one rule's answer.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "prefs/preference_format.h"
#include "prefs/preference_format_scan.h"
#include "tests/fuzz/checks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace scan = prefs::scan;

struct ScanPath {
  const char* name;
  const char* (*findLineBreak)(const char*, const char*);
  std::size_t (*findByte)(std::string_view, char);
  scan::LineShape (*shapeOfLine)(std::string_view, std::size_t);
  std::size_t (*endOfNormalFormLines)(std::string_view, std::size_t, std::size_t);
};

// Every way this build has; the AVX2 check only where the processor runs
// it (its line searches are the SSE2 ones).
std::vector<ScanPath> pathsOfThisBuild() {
  std::vector<ScanPath> paths = {
      {"word-at-a-time", scan::scalar::findLineBreak, scan::scalar::findByte,
       scan::scalar::shapeOfLine, scan::scalar::endOfNormalFormLines},
  };
#if KWU_HAS_VECTOR_SCAN
  paths.push_back({"SSE2", scan::vector::findLineBreak, scan::vector::findByte,
                   scan::vector::shapeOfLine, scan::vector::sse2::endOfNormalFormLines});
  paths.push_back({"vector as chosen", scan::vector::findLineBreak, scan::vector::findByte,
                   scan::vector::shapeOfLine, scan::vector::endOfNormalFormLines});
#endif
#if KWU_HAS_AVX2_SCAN
  if (scan::vector::avx2::available()) {
    paths.push_back({"AVX2", scan::vector::findLineBreak, scan::vector::findByte,
                     scan::vector::shapeOfLine, scan::vector::avx2::endOfNormalFormLines});
  }
#endif
  return paths;
}

const std::vector<ScanPath> kPaths = pathsOfThisBuild();

constexpr std::size_t npos = std::string_view::npos;

bool isLineBreak(char c) {
  return c == '\r' || c == '\n';
}

// What normal form means: writing the line's entry gives its bytes and
// its break again.
bool writesBackAsRead(std::string_view text, const prefs::TextLine& line) {
  if (line.isBlank()) {
    return false;
  }
  std::string written;
  prefs::appendEntryLine(written, prefs::parseLine(text, line));
  return written == text.substr(line.begin, line.next - line.begin);
}

// Whether writing the line's entry gives its bytes and one CR LF, whatever
// its breaks.
bool writesBackWithLineEnd(std::string_view text, const prefs::TextLine& line) {
  if (line.isBlank()) {
    return false;
  }
  std::string written;
  prefs::appendEntryLine(written, prefs::parseLine(text, line));
  return written == std::string(text.substr(line.begin, line.end - line.begin)) + "\r\n";
}

// The failure text names the path; one check runs at a time.
const char* failed(const ScanPath& path, const char* what) {
  static std::string failure;
  failure = std::string(path.name) + ": " + what;
  return failure.c_str();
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
    const prefs::TextLine line = prefs::lineAt(text, from);
    KWU_EXPECT(line.end == end, "a line ends where no line break is");
    const bool inNormalForm = prefs::lineInNormalForm(text, line);
    KWU_EXPECT(inNormalForm == writesBackAsRead(text, line),
               "the rule of normal form differs from what writing the line gives");
    const bool bytesInNormalForm = prefs::lineBytesInNormalForm(text, line);
    KWU_EXPECT(bytesInNormalForm == writesBackWithLineEnd(text, line),
               "the rule for a line's bytes differs from what writing the line gives");
    const prefs::LineToWrite toWrite = prefs::lineToWriteAt(text, from);
    KWU_EXPECT(toWrite.line.begin == line.begin && toWrite.line.textBegin == line.textBegin &&
                   toWrite.line.end == line.end && toWrite.line.next == line.next &&
                   toWrite.bytesInNormalForm == bytesInNormalForm,
               "the line a writer takes differs from the line and its rule");
    const std::string_view bytes = text.substr(from, end - from);
    for (const ScanPath& path : kPaths) {
      KWU_EXPECT(
          path.findLineBreak(text.data() + from, text.data() + text.size()) == text.data() + end,
          failed(path, "the line break search missed the first break"));
      const scan::LineShape shape = path.shapeOfLine(text, from);
      KWU_EXPECT(shape.end == end && shape.firstEquals == firstEquals,
                 failed(path, "the line's shape is wrong"));
      KWU_EXPECT(path.findByte(bytes, '=') == bytes.find('=') &&
                     path.findByte(bytes, ']') == bytes.find(']'),
                 failed(path, "the byte search missed the first match"));
      KWU_EXPECT(
          path.endOfNormalFormLines(text, from, line.next) == (inNormalForm ? line.next : from),
          failed(path, "the check of one line differs from the rule of normal form"));
    }
    if (!inNormalForm) {
      refused.push_back(from);
    }
    from = line.next;
  }
  refused.push_back(text.size());
  for (const ScanPath& path : kPaths) {
    KWU_EXPECT(path.endOfNormalFormLines(text, 0, text.size()) == refused.front(),
               failed(path, "the run from the start ends where the rule does not"));
    for (std::size_t i = 0; i + 1 < refused.size(); ++i) {
      const std::size_t after = prefs::lineAt(text, refused[i]).next;
      KWU_EXPECT(after >= text.size() ||
                     path.endOfNormalFormLines(text, after, text.size()) == refused[i + 1],
                 failed(path, "a run ends where the rule does not"));
    }
  }
  return nullptr;
}

}  // namespace fuzz_checks
