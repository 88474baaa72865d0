// The searches behind reading and writing the format, each in two ways
// that give the same answers: `scalar`, over 8-byte words in plain C++
// (what the Windows build runs: its 32-bit target has no SSE2 to assume),
// and `vector`, 16 and 64 bytes at a time with SSE2, where the build has it
// and KWU_VECTOR_SCAN is on (its check of normal form in AVX2 where the
// processor has that). Both are compiled where both can be, so that
// the tests and fuzz targets hold each to the rule of normal form
// (`inNormalForm`), whichever one the build uses.
//
// Every search stops at the line it is looking at: the cost of a line is
// its own length, whatever ends it (CR LF, LF, a lone CR, LF CR, CR CR LF).
#pragma once

#include <cstddef>
#include <string_view>

#if KWU_VECTOR_SCAN && defined(__SSE2__)
#define KWU_HAS_VECTOR_SCAN 1
#else
#define KWU_HAS_VECTOR_SCAN 0
#endif

// On x86 with GCC or Clang the vector check of normal form also has an
// AVX2 form, chosen at run time where the processor has it; the SSE2 one
// stays for the rest.
#if KWU_HAS_VECTOR_SCAN && (defined(__x86_64__) || defined(__i386__)) && \
    (defined(__GNUC__) || defined(__clang__))
#define KWU_HAS_AVX2_SCAN 1
#else
#define KWU_HAS_AVX2_SCAN 0
#endif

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

namespace scalar {
// The first CR or LF in [from, end), or `end`.
const char* findLineBreak(const char* from, const char* end);
// The offset of the first `wanted` in `text`, or npos.
std::size_t findByte(std::string_view text, char wanted);
// The shape of the line that begins at `from`.
LineShape shapeOfLine(std::string_view text, std::size_t from);
// See prefs::endOfNormalFormLines.
std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end);
}  // namespace scalar

#if KWU_HAS_VECTOR_SCAN
namespace vector {
const char* findLineBreak(const char* from, const char* end);
std::size_t findByte(std::string_view text, char wanted);
LineShape shapeOfLine(std::string_view text, std::size_t from);
// AVX2 where the processor has it, else SSE2.
std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end);
namespace sse2 {
std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end);
}  // namespace sse2
#if KWU_HAS_AVX2_SCAN
namespace avx2 {
// Whether this processor (and its system) runs AVX2; call the AVX2 forms
// only where it does.
bool available();
std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end);
}  // namespace avx2
#endif
}  // namespace vector
namespace active = vector;
#else
namespace active = scalar;
#endif

}  // namespace prefs::scan
