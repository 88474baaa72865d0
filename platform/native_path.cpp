#include "platform/native_path.h"

#include <cstdint>

#include "platform/utf_codec.h"

namespace platform {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // byte b travels as U+DC00 + b (b >= 0x80)

}  // namespace

std::string nativePathBytes(std::u16string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char16_t unit = path[i];
    if (unit == 0) {
      return {};
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 &&
        path[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (path[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      out += static_cast<char>(unit - kEscapeBase);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // No byte stands for this one; turning it into U+FFFD would name
      // another file.
      return {};
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string pathFromNativeBytes(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Step step = decodeUtf8(bytes, i);
    if (!step.wellFormed) {
      // Byte by byte: each byte of the sequence travels on its own.
      out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    appendUtf16(out, step.code);
    i += step.length;
  }
  return out;
}

}  // namespace platform
