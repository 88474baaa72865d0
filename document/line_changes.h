// Which line of the text read becomes which line of the text written, for
// a preview of a rewrite. Writing in normal form turns each line read that
// is not blank into one line, in order, and drops the blank ones; the
// lines it adds (the empty line after the mark, the keys a put appends at
// a group's end, a group appended at the file's end) come from no line
// read. So the pairs follow from the document's sections and the lines
// written, with no search for what the two texts have in common.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "document/byte_range.h"
#include "document/preference_document.h"

namespace document {

// How a line read ends; every line written ends in CR LF.
enum class LineEnd : std::uint8_t { CrLf, Lf, Cr, None };

// One line of a text read, as an editor shows it: CR LF, a lone LF and a
// lone CR each end one, so a run of them holds blank lines.
struct ReadLine {
  std::size_t begin = 0;
  std::size_t end = 0;   // where its line end begins, or the text ends
  std::size_t next = 0;  // where the next line begins
  LineEnd ending = LineEnd::None;
};

// The line of `text` that begins at `from` (< text.size()).
ReadLine readLineAt(std::string_view text, std::size_t from);

enum class LineStepKind : std::uint8_t {
  Kept,       // lines read that are written with the same text (their ends may change)
  Rewritten,  // a line read that is written with another text
  Dropped,    // a blank line read, which is not written
  Added,      // a line written that no line read gives
};

// One step from the lines read to the lines written, in the order of both.
struct LineStep {
  LineStepKind kind = LineStepKind::Kept;
  std::size_t lines = 1;     // Kept: how many, a run of them; else 1
  ByteRange read;            // the lines read, their ends included; empty for Added
  std::string_view written;  // Rewritten, Added: the line written, without its CR LF
};

struct LineChanges {
  std::string_view text;  // what the ranges read are offsets into
  std::vector<LineStep> steps;
  // The lines kept or rewritten that do not end in CR LF now.
  std::size_t endingInLf = 0;
  std::size_t endingInCr = 0;
  bool lastWithoutEnd = false;
  // The file had no mark, so it was read as Latin-1; it is written as
  // UTF-8, with the mark.
  bool readAsLatin1 = false;
};

// The steps from what `document` read to `written`, which renderDocument
// made of it; `out` views both. Memory that runs out throws
// std::bad_alloc, as the document's own procedures do.
void findLineChanges(const Document& document, const WrittenSections& written, LineChanges& out);

}  // namespace document
