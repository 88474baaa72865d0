#include "prefs/preference_format_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if KWU_HAS_VECTOR_SCAN
#include <emmintrin.h>
#endif
#if KWU_HAS_AVX2_SCAN
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace prefs::scan {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isLineBreak(char c) {
  return c == '\r' || c == '\n';
}

}  // namespace

bool inNormalForm(std::string_view text, std::size_t from, const LineShape& shape) {
  const std::size_t end = shape.end;
  // Exactly one CR LF as the break and no further break after it: the
  // writer ends every line so, and the reader would fold any other run of
  // breaks into one.
  return text.size() - end >= 2 && text[end] == '\r' && text[end + 1] == '\n' &&
         (text.size() - end == 2 || !isLineBreak(text[end + 2])) &&
         bytesInNormalForm(text, from, shape);
}

bool bytesInNormalForm(std::string_view text, std::size_t from, const LineShape& shape) {
  const std::size_t end = shape.end;
  // Not empty: a line begins after the breaks, so empty means the text
  // ended.
  if (end == from) {
    return false;
  }
  switch (text[from]) {
    case '\t':
      // Indented, or blank: the reader drops the blanks, the writer adds none.
      return false;
    case ';':
      // A comment: ";" then exactly the one space the reader drops and the
      // writer puts back.
      return end - from >= 2 && text[from + 1] == ' ';
    case '[': {
      // A header: the first "]" is the last byte, as nothing after it is kept.
      const std::string_view name = text.substr(from + 1, end - from - 1);
      return !name.empty() && name.find(']') == name.size() - 1;
    }
    default: {
      // A key line: one space on each side of the first "=", and no other
      // blank next to either, as the reader drops the key's trailing and
      // the value's leading blanks and the writer puts back one of each.
      // The one line of normal form that begins with a blank is an empty
      // key's: " = value".
      const std::size_t equals = shape.firstEquals;
      if (equals == std::string_view::npos || equals == from || equals + 1 >= end) {
        return false;
      }
      const bool keyIsEmpty = equals - 1 == from;
      return text[equals - 1] == ' ' && (keyIsEmpty || !isBlank(text[equals - 2])) &&
             (keyIsEmpty || !isBlank(text[from])) && text[equals + 1] == ' ' &&
             (equals + 2 == end || !isBlank(text[equals + 2]));
    }
  }
}

namespace scalar {
namespace {

// Eight bytes at once in a 64-bit word (two registers on 32 bits, still
// fewer steps than a byte at a time). Byte i of the text is byte i of the
// word on a little-endian machine, which both builds target.
static_assert(std::endian::native == std::endian::little);

using Word = std::uint64_t;
constexpr std::size_t kWordBytes = sizeof(Word);
constexpr Word kLowSeven = 0x7F7F7F7F7F7F7F7Full;

constexpr Word everyByte(char c) {
  return Word{static_cast<unsigned char>(c)} * 0x0101010101010101ull;
}

Word load(const char* at) {
  Word word;
  std::memcpy(&word, at, kWordBytes);
  return word;
}

// The top bit of each byte of `word` that equals that byte of `pattern`,
// and no other bit: exact, so that any set bit, not only the lowest, is a
// match.
Word equalBytes(Word word, Word pattern) {
  const Word differ = word ^ pattern;
  return ~(((differ & kLowSeven) + kLowSeven) | differ) & ~kLowSeven;
}

Word breaksIn(Word word) {
  return equalBytes(word, everyByte('\n')) | equalBytes(word, everyByte('\r'));
}

std::size_t firstByteOf(Word mask) {
  return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

}  // namespace

const char* findLineBreak(const char* from, const char* end) {
  while (static_cast<std::size_t>(end - from) >= kWordBytes) {
    if (const Word breaks = breaksIn(load(from)); breaks != 0) {
      return from + firstByteOf(breaks);
    }
    from += kWordBytes;
  }
  while (from < end && !isLineBreak(*from)) {
    ++from;
  }
  return from;
}

std::size_t findByte(std::string_view text, char wanted) {
  return text.find(wanted);
}

LineShape shapeOfLine(std::string_view text, std::size_t from) {
  const char* const base = text.data();
  const char* cursor = base + from;
  const char* const end = base + text.size();
  LineShape shape;
  while (static_cast<std::size_t>(end - cursor) >= kWordBytes) {
    const Word word = load(cursor);
    const Word breaks = breaksIn(word);
    Word equals = equalBytes(word, everyByte('='));
    if (breaks != 0) {
      // Only the "=" before the break count.
      equals &= (breaks & (~breaks + 1)) - 1;
    }
    const auto offset = static_cast<std::size_t>(cursor - base);
    if (equals != 0 && shape.firstEquals == std::string_view::npos) {
      shape.firstEquals = offset + firstByteOf(equals);
    }
    if (breaks != 0) {
      shape.end = offset + firstByteOf(breaks);
      return shape;
    }
    cursor += kWordBytes;
  }
  for (; cursor < end && !isLineBreak(*cursor); ++cursor) {
    if (*cursor == '=' && shape.firstEquals == std::string_view::npos) {
      shape.firstEquals = static_cast<std::size_t>(cursor - base);
    }
  }
  shape.end = static_cast<std::size_t>(cursor - base);
  return shape;
}

std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end) {
  while (from < end) {
    const LineShape shape = shapeOfLine(text, from);
    if (!inNormalForm(text, from, shape)) {
      return from;
    }
    from = shape.end + 2;
  }
  return from;
}

}  // namespace scalar

#if KWU_HAS_VECTOR_SCAN
namespace vector {
namespace {

unsigned matches16(__m128i bytes, char wanted) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted))));
}

__m128i load16(const char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The 64 bytes from `at` as a mask: bit i set when byte i is `wanted`.
std::uint64_t mask64(const char* at, char wanted) {
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    mask |= std::uint64_t{matches16(load16(at + 16 * part), wanted)} << (16 * part);
  }
  return mask;
}

// Finds lines 64 bytes at a time: a mask of the breaks and one of the "="
// bytes of a block, so that a line's end and its first "=" cost a bit
// search each, not a loop whose length changes with every line (whose exit
// the processor would keep guessing wrong). The last 64 bytes of the text
// are left to `shapeOfLine`, so that no load reads past the text.
class LineFinder {
 public:
  explicit LineFinder(std::string_view text) : text_(text) {}

  LineShape shapeAt(std::size_t from) {
    if (text_.size() - from < 64) {
      return shapeOfLine(text_, from);
    }
    if (!loaded_ || from - blockBegin_ >= 64) {
      load(from);
    }
    const std::uint64_t notBefore = ~std::uint64_t{0} << (from - blockBegin_);
    std::uint64_t breaks = breaks_ & notBefore;
    std::uint64_t equals = equals_ & notBefore;
    LineShape shape;
    while (breaks == 0) {
      // The line goes on past this block.
      if (equals != 0 && shape.firstEquals == std::string_view::npos) {
        shape.firstEquals = blockBegin_ + static_cast<std::size_t>(std::countr_zero(equals));
      }
      if (text_.size() - blockBegin_ - 64 < 64) {
        return shapeOfLine(text_, from);
      }
      load(blockBegin_ + 64);
      breaks = breaks_;
      equals = equals_;
    }
    shape.end = blockBegin_ + static_cast<std::size_t>(std::countr_zero(breaks));
    // Only the "=" before the break count.
    equals &= (breaks & (~breaks + 1)) - 1;
    if (equals != 0 && shape.firstEquals == std::string_view::npos) {
      shape.firstEquals = blockBegin_ + static_cast<std::size_t>(std::countr_zero(equals));
    }
    return shape;
  }

 private:
  void load(std::size_t begin) {
    const char* const at = text_.data() + begin;
    breaks_ = mask64(at, '\n') | mask64(at, '\r');
    equals_ = mask64(at, '=');
    blockBegin_ = begin;
    loaded_ = true;
  }

  std::string_view text_;
  bool loaded_ = false;
  std::size_t blockBegin_ = 0;
  std::uint64_t breaks_ = 0;  // bit i: the byte at blockBegin_ + i
  std::uint64_t equals_ = 0;
};

// The bytes of a 64-byte block that the check of normal form looks at,
// as masks: bit i set when byte i is that byte.
struct BlockMasks {
  std::uint64_t lineFeeds = 0;
  std::uint64_t returns = 0;
  std::uint64_t spaces = 0;
  std::uint64_t tabs = 0;
  std::uint64_t commentsOrHeaders = 0;  // ";" or "["
  std::uint64_t equals = 0;
};

BlockMasks sse2MasksAt(const char* at) {
  BlockMasks masks;
  masks.lineFeeds = mask64(at, '\n');
  masks.returns = mask64(at, '\r');
  masks.spaces = mask64(at, ' ');
  masks.tabs = mask64(at, '\t');
  masks.commentsOrHeaders = mask64(at, ';') | mask64(at, '[');
  masks.equals = mask64(at, '=');
  return masks;
}

// How many bytes from a line's start (bit 0 of `masks`, with 64 bytes of
// text from there) are whole lines in normal form, within the first
// `available` bytes; 0 when the masks cannot tell (a line that fails, a
// comment or header line first, a line longer than the block). The caller
// then takes one line by itself. Key lines are the common case, so the
// masks check the key-line case of `inNormalForm` for every line of the
// block at once: one CR LF after each line and no break or blank after it,
// then one space on each side of the line's first "=" and no blank beyond
// them. Plain bit arithmetic, the same whichever instructions made the
// masks.
[[gnu::always_inline]] inline std::size_t normalFormLinesInBlock(const BlockMasks& masks,
                                                                 std::size_t available) {
  const std::uint64_t lineFeeds = masks.lineFeeds;
  const std::uint64_t returns = masks.returns;
  const std::uint64_t breaks = lineFeeds | returns;
  const std::uint64_t spaces = masks.spaces;
  const std::uint64_t blanks = spaces | masks.tabs;
  // Bit i: a line begins at bit i (bit 0 by the caller's word).
  const std::uint64_t lineStarts = 1 | (lineFeeds << 1);
  const std::uint64_t special = lineStarts & masks.commentsOrHeaders;
  if ((special & 1) != 0) {
    return 0;
  }
  // The lines looked at end with an LF before bit 63 (so that the byte
  // after it is in the block), within `available` and before the first
  // comment or header line.
  std::size_t limit = std::min<std::size_t>(63, available);
  if (special != 0) {
    limit = std::min<std::size_t>(limit, static_cast<std::size_t>(std::countr_zero(special)));
  }
  const std::uint64_t lineFeedsIn = lineFeeds & ((std::uint64_t{1} << limit) - 1);
  if (lineFeedsIn == 0) {
    return 0;
  }
  const int last = 63 - std::countl_zero(lineFeedsIn);
  const std::uint64_t region = (std::uint64_t{2} << last) - 1;
  const std::uint64_t starts = lineStarts & region;
  const std::uint64_t lineEnds = returns & region;
  const std::uint64_t equals = masks.equals & region;
  // Every break a CR LF pair; no break and no blank where a line begins
  // (the one after the region included: no third break after a CR LF).
  if ((lineEnds << 1) != lineFeedsIn || (lineStarts & breaks) != 0 || (starts & blanks) != 0 ||
      (starts & equals) != 0) {
    return 0;
  }
  // Each line is the run from its start to its CR; adding its start bit
  // carries up to the first "=" in it, or to the CR when it has none.
  const std::uint64_t lines = lineEnds - starts;
  const std::uint64_t carried = (lines & ~equals) + starts;
  const std::uint64_t firstEquals = carried & equals;
  if ((carried & lineEnds) != 0 || ((firstEquals >> 1) & ~spaces) != 0 ||
      ((firstEquals << 1) & ~spaces) != 0 || ((firstEquals >> 2) & blanks) != 0 ||
      ((firstEquals << 2) & blanks) != 0) {
    return 0;
  }
  return static_cast<std::size_t>(last) + 1;
}

// The check's loop, with the masks made by `masksAt`: whole blocks where
// the masks tell, else one line by itself by the rule. Inlined into each
// entry point, so that each makes its masks with its own instructions.
template <typename MasksAt>
[[gnu::always_inline]] inline std::size_t endOfNormalFormLinesWith(std::string_view text,
                                                                   std::size_t from,
                                                                   std::size_t end,
                                                                   MasksAt masksAt) {
  LineFinder lines(text);
  while (from < end) {
    if (text.size() - from >= 64) {
      if (const std::size_t run = normalFormLinesInBlock(masksAt(text.data() + from), end - from);
          run != 0) {
        from += run;
        continue;
      }
    }
    const LineShape shape = lines.shapeAt(from);
    if (!inNormalForm(text, from, shape)) {
      return from;
    }
    from = shape.end + 2;
  }
  return from;
}

}  // namespace

// Most lines are a few dozen bytes: too short for a library search to earn
// back its call, so these compare 16 bytes at a time inline and leave the
// last few bytes to the word-at-a-time search.
const char* findLineBreak(const char* from, const char* end) {
  while (end - from >= 16) {
    const __m128i bytes = load16(from);
    if (const unsigned hits = matches16(bytes, '\n') | matches16(bytes, '\r'); hits != 0) {
      return from + std::countr_zero(hits);
    }
    from += 16;
  }
  return scalar::findLineBreak(from, end);
}

std::size_t findByte(std::string_view text, char wanted) {
  const char* from = text.data();
  const char* const end = from + text.size();
  while (end - from >= 16) {
    if (const unsigned hits = matches16(load16(from), wanted); hits != 0) {
      return static_cast<std::size_t>(from - text.data()) +
             static_cast<std::size_t>(std::countr_zero(hits));
    }
    from += 16;
  }
  const std::size_t rest = scalar::findByte(std::string_view(from, end - from), wanted);
  return rest == std::string_view::npos ? rest
                                        : static_cast<std::size_t>(from - text.data()) + rest;
}

LineShape shapeOfLine(std::string_view text, std::size_t from) {
  const char* const base = text.data();
  std::size_t cursor = from;
  LineShape shape;
  while (text.size() - cursor >= 16) {
    const __m128i bytes = load16(base + cursor);
    const unsigned breaks = matches16(bytes, '\n') | matches16(bytes, '\r');
    unsigned equals = matches16(bytes, '=');
    if (breaks != 0) {
      // Only the "=" before the break count.
      equals &= (breaks & (~breaks + 1)) - 1;
    }
    if (equals != 0 && shape.firstEquals == std::string_view::npos) {
      shape.firstEquals = cursor + static_cast<std::size_t>(std::countr_zero(equals));
    }
    if (breaks != 0) {
      shape.end = cursor + static_cast<std::size_t>(std::countr_zero(breaks));
      return shape;
    }
    cursor += 16;
  }
  const LineShape rest = scalar::shapeOfLine(text, cursor);
  shape.end = rest.end;
  if (shape.firstEquals == std::string_view::npos) {
    shape.firstEquals = rest.firstEquals;
  }
  return shape;
}

std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end) {
#if KWU_HAS_AVX2_SCAN
  // A small file is checked before the question to the processor would
  // pay for itself.
  constexpr std::size_t kAvx2From = 1 << 20;
  if (text.size() >= kAvx2From && avx2::available()) {
    return avx2::endOfNormalFormLines(text, from, end);
  }
#endif
  return sse2::endOfNormalFormLines(text, from, end);
}

namespace sse2 {
std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end) {
  return endOfNormalFormLinesWith(text, from, end, sse2MasksAt);
}
}  // namespace sse2

#if KWU_HAS_AVX2_SCAN
namespace avx2 {
namespace {

[[gnu::target("avx2"), gnu::always_inline]] inline std::uint64_t matches64(__m256i low,
                                                                           __m256i high,
                                                                           char wanted) {
  const __m256i pattern = _mm256_set1_epi8(wanted);
  const auto lowBits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, pattern)));
  const auto highBits =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, pattern)));
  return std::uint64_t{lowBits} | (std::uint64_t{highBits} << 32);
}

// The same masks as sse2MasksAt, from two 32-byte loads.
[[gnu::target("avx2")]] inline BlockMasks masksAt(const char* at) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  BlockMasks masks;
  masks.lineFeeds = matches64(low, high, '\n');
  masks.returns = matches64(low, high, '\r');
  masks.spaces = matches64(low, high, ' ');
  masks.tabs = matches64(low, high, '\t');
  masks.commentsOrHeaders = matches64(low, high, ';') | matches64(low, high, '[');
  masks.equals = matches64(low, high, '=');
  return masks;
}

}  // namespace

bool available() {
  // Asked of the processor itself, and only when a large text is first
  // checked: the compiler's own test would ask at every start-up, and on a
  // virtual machine each question traps to the host.
  static const bool supported = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) {
      return false;
    }
    // The system saves the 256-bit registers across switches.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6 || __get_cpuid_max(0, nullptr) < 7) {
      return false;
    }
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
  }();
  return supported;
}

[[gnu::target("avx2")]] std::size_t endOfNormalFormLines(std::string_view text, std::size_t from,
                                                         std::size_t end) {
  return endOfNormalFormLinesWith(text, from, end, masksAt);
}

}  // namespace avx2
#endif

}  // namespace vector
#endif

}  // namespace prefs::scan
