// Windows text services: the system's own conversions and upper-casing.
#include <windows.h>

#include <climits>

#include "platform/text.h"

namespace platform {

std::string utf16ToUtf8(std::u16string_view text) {
  if (text.empty() || text.size() > INT_MAX / 3) {
    return {};
  }
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) {
    return {};
  }
  std::string out(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, length, out.data(), needed, nullptr, nullptr);
  return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) {
    return {};
  }
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) {
    return {};
  }
  std::u16string out(static_cast<std::size_t>(needed), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, reinterpret_cast<wchar_t*>(out.data()),
                      needed);
  return out;
}

std::u16string upperCase(std::u16string_view text) {
  std::u16string out(text);
  // CharUpperW reads a NUL-terminated string, so convert unit by unit: a NUL
  // inside the text must not cut it short. The single-character form takes
  // the character in the low word of the pointer argument.
  for (char16_t& unit : out) {
    if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) {
      continue;
    }
    const auto mapped = reinterpret_cast<ULONG_PTR>(
        CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(unit))));
    unit = static_cast<char16_t>(mapped & 0xFFFF);
  }
  return out;
}

}  // namespace platform
