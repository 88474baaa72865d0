// The searches behind reading and writing the format, over 8-byte words in
// plain C++: one form for both builds, so that what the Windows program
// runs (its 32-bit target has no SSE2 to assume) is what the native tests
// and fuzz targets hold to the rule of normal form (`inNormalForm`).
//
// Every search stops at the line it is looking at: the cost of a line is
// its own length, whatever ends it (CR LF, LF, a lone CR, LF CR, CR CR LF).
#pragma once

#include <cstddef>
#include <string_view>

namespace prefs::scan {

// Where a line's bytes end (its first CR or LF, or the text's end) and
// where its first "=" is (npos when it has none).
struct LineShape {
  std::size_t end = 0;
  std::size_t firstEquals = std::string_view::npos;
};

// The rule of normal form, in one place: whether the line that begins at
// `from` (of that shape) and its line break are exactly the bytes that
// writing its entry gives, so that a writer may copy them as they are.
// Every faster way of telling is held to this one.
bool inNormalForm(std::string_view text, std::size_t from, const LineShape& shape);
// The part of that rule about the line's bytes, its break aside: whether
// writing its entry gives those bytes and one CR LF, so that a line whose
// only fault is its break may be written as its bytes and CR LF.
bool bytesInNormalForm(std::string_view text, std::size_t from, const LineShape& shape);

// The first CR or LF in [from, end), or `end`.
const char* findLineBreak(const char* from, const char* end);
// The shape of the line that begins at `from`.
LineShape shapeOfLine(std::string_view text, std::size_t from);
// See prefs::endOfNormalFormLines.
std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end);

}  // namespace prefs::scan
