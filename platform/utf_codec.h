// Encoding one code point as UTF-8 or UTF-16, and decoding one from
// either: the one codec our own text conversions, the native path
// conversion and the tool's shown names share, so that all read and write
// the same bytes for the same text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

inline void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// One step of decoding UTF-8 or UTF-16 at some offset.
struct DecodeStep {
  bool wellFormed = false;
  char32_t code = 0;  // when well formed
  // The units of the well-formed sequence; of an ill-formed one, its
  // maximal valid prefix (at least one unit), as the Windows conversions
  // count it for one U+FFFD.
  std::size_t length = 1;
};

// Decodes the sequence at `bytes[i]` (i < bytes.size()). Overlong forms,
// encoded surrogates and code points beyond U+10FFFF are ill formed.
inline DecodeStep decodeUtf8(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) {
    return {true, lead, 1};
  }
  std::size_t length;
  char32_t code;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return {false, 0, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) {
      return {false, 0, k};
    }
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if (next < low || next > high) {
      return {false, 0, k};
    }
    low = 0x80;
    high = 0xBF;
    code = (code << 6) | (next & 0x3Fu);
  }
  return {true, code, length};
}

// Decodes the code point at `units[i]` (i < units.size()): one unit, or a
// surrogate pair. A lone surrogate is ill formed.
inline DecodeStep decodeUtf16(std::u16string_view units, std::size_t i) {
  const char16_t unit = units[i];
  if (unit < 0xD800 || unit > 0xDFFF) {
    return {true, unit, 1};
  }
  if (unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
    return {true, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (units[i + 1] - 0xDC00u), 2};
  }
  return {false, 0, 1};
}

}  // namespace platform
