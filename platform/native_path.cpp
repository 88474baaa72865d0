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
  std::size_t i = 0;
  while (i < path.size()) {
    const char16_t unit = path[i];
    if (unit == 0) {
      return {};
    }
    const DecodeStep step = decodeUtf16(path, i);
    if (step.wellFormed) {
      appendUtf8(out, step.code);
    } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
      out += static_cast<char>(unit - kEscapeBase);
    } else {
      // No byte stands for this one; turning it into U+FFFD would name
      // another file.
      return {};
    }
    i += step.length;
  }
  return out;
}

std::u16string pathFromNativeBytes(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const DecodeStep step = decodeUtf8(bytes, i);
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
