#include "document/line_changes.h"

#include <algorithm>
#include <span>

namespace document {

ReadLine readLineAt(std::string_view text, std::size_t from) {
  ReadLine line;
  line.begin = from;
  line.end = findLineBreak(text, from);
  if (line.end == text.size()) {
    line.next = line.end;
    line.ending = LineEnd::None;
  } else if (text[line.end] == kLineFeed) {
    line.next = line.end + 1;
    line.ending = LineEnd::Lf;
  } else if (line.end + 1 < text.size() && text[line.end + 1] == kLineFeed) {
    line.next = line.end + 2;
    line.ending = LineEnd::CrLf;
  } else {
    line.next = line.end + 1;
    line.ending = LineEnd::Cr;
  }
  return line;
}

namespace {

// The lines written, one at a time, in order. Each ends in CR LF and lies
// within one piece: the writer copies and writes whole lines.
struct WrittenLines {
  std::span<const std::string_view> pieces;
  std::size_t piece = 0;
  std::size_t at = 0;  // within pieces[piece]
};

std::string_view nextWrittenLine(WrittenLines& lines) {
  if (lines.piece == lines.pieces.size()) {
    return {};
  }
  const std::string_view piece = lines.pieces[lines.piece];
  const std::size_t lineFeed = std::min(piece.find(kLineFeed, lines.at), piece.size() - 1);
  const std::string_view line = piece.substr(lines.at, lineFeed + 1 - lines.at);
  lines.at = lineFeed + 1;
  if (lines.at == piece.size()) {
    ++lines.piece;
    lines.at = 0;
  }
  return line.substr(0, line.size() - std::min(line.size(), kLineEnd.size()));
}

struct Walk {
  std::string_view text;
  WrittenLines written;
  LineChanges& out;
};

void countEnding(LineChanges& out, LineEnd ending) {
  switch (ending) {
    case LineEnd::CrLf:
      break;
    case LineEnd::Lf:
      ++out.endingInLf;
      break;
    case LineEnd::Cr:
      ++out.endingInCr;
      break;
    case LineEnd::None:
      out.lastWithoutEnd = true;
      break;
  }
}

// The line read `line` is written as the next line written.
void pair(Walk& walk, const ReadLine& line) {
  const std::string_view written = nextWrittenLine(walk.written);
  const ByteRange read{line.begin, line.next};
  countEnding(walk.out, line.ending);
  std::vector<LineStep>& steps = walk.out.steps;
  if (walk.text.substr(line.begin, line.end - line.begin) != written) {
    steps.push_back({LineStepKind::Rewritten, 1, read, written});
  } else if (!steps.empty() && steps.back().kind == LineStepKind::Kept &&
             steps.back().read.end == read.begin) {
    ++steps.back().lines;
    steps.back().read.end = read.end;
  } else {
    steps.push_back({LineStepKind::Kept, 1, read, {}});
  }
}

void add(Walk& walk) {
  walk.out.steps.push_back({LineStepKind::Added, 1, {}, nextWrittenLine(walk.written)});
}

// The lines read in [from, end), which begin and end at a line's start:
// each one that is not blank is written as the next line written. How
// many were.
std::size_t pairLines(Walk& walk, std::size_t from, std::size_t end) {
  std::size_t paired = 0;
  while (from < end) {
    const ReadLine line = readLineAt(walk.text, from);
    if (firstNonBlank(walk.text, line.begin, line.end) == line.end) {
      walk.out.steps.push_back({LineStepKind::Dropped, 1, {line.begin, line.next}, {}});
    } else {
      pair(walk, line);
      ++paired;
    }
    from = line.next;
  }
  return paired;
}

}  // namespace

void findLineChanges(const Document& document, const WrittenSections& written, LineChanges& out) {
  out.text = document.text;
  out.steps.clear();
  out.endingInLf = 0;
  out.endingInCr = 0;
  out.lastWithoutEnd = false;
  out.readAsLatin1 = !document.convertedText.empty();
  Walk walk{document.text, {written.pieces}, out};
  if (document.sections.empty()) {
    return;
  }
  // The mark opens the first line written, an empty one: the line the
  // text read begins with when it begins with a line end (a file saved in
  // normal form), else a line added.
  std::size_t from = 0;
  const std::string_view preamble = preambleOf(document.encoding);
  if (!preamble.empty()) {
    walk.written.at = preamble.size() - kLineEnd.size();
    if (!walk.text.empty() && isLineBreak(walk.text[0])) {
      pair(walk, readLineAt(walk.text, 0));
      from = readLineAt(walk.text, 0).next;
    } else {
      add(walk);
    }
  }
  // The other line ends that open the text yield nothing.
  pairLines(walk, from, document.sections.front().bytes.begin);
  for (const Section& section : document.sections) {
    const std::size_t paired = pairLines(walk, section.bytes.begin, section.bytes.end);
    // A parsed section writes its header and every entry: those read, one
    // per line paired, then those a put appended.
    if (section.parsed != nullptr) {
      const std::size_t writes = (section.name ? 1 : 0) + section.parsed->entries.size();
      for (std::size_t i = paired; i < writes; ++i) {
        add(walk);
      }
    }
  }
}

}  // namespace document
