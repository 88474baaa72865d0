#include <windows.h>

#include <climits>

#include "platform/file_io.h"
#include "platform/text.h"
#include "platform/win32/long_path.h"

namespace platform {

// ---- Windows text services: the system's own conversions and upper-casing.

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

std::u16string systemErrorText(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (length != 0 && buffer != nullptr) {
    text.assign(buffer, buffer + length);
  }
  LocalFree(buffer);
  // The system's messages end in a line break; ours go on the same line.
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ')) {
    text.pop_back();
  }
  if (text.empty()) {
    const std::string number = std::to_string(code);
    text = u"error " + std::u16string(number.begin(), number.end());
  }
  return text;
}

int lastSystemError() {
  return static_cast<int>(GetLastError());
}

void setLastSystemError(int code) {
  SetLastError(static_cast<DWORD>(code));
}

namespace {

// Plain paths must leave room for the 8.3 name CreateFileW may add.
constexpr std::size_t kPlainLimit = MAX_PATH - 12;
constexpr std::size_t kLongLimit = 32767;

// No Windows file system takes a longer name than this in one component;
// asked for one, some answer "not found", which is not what is wrong.
constexpr std::size_t kComponentLimit = 255;

bool hasOverlongComponent(std::u16string_view path) {
  std::size_t run = 0;
  for (const char16_t unit : path) {
    run = unit == u'\\' || unit == u'/' ? 0 : run + 1;
    if (run > kComponentLimit) {
      return true;
    }
  }
  return false;
}

bool startsWith(const std::wstring& text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

bool toSystemPath(std::u16string_view path, std::wstring& wide) {
  // A NUL inside the path would name another file than the one asked for.
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) {
    setLastSystemError(ERROR_INVALID_NAME);
    return false;
  }
  if (hasOverlongComponent(path)) {
    setLastSystemError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  wide.assign(path.begin(), path.end());
  if (wide.size() < kPlainLimit || startsWith(wide, L"\\\\?\\") || startsWith(wide, L"\\\\.\\")) {
    return true;
  }
  // The long form is taken literally (no "." or "..", no '/'), so the path
  // is made full and clean first.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0 || needed > kLongLimit) {
    setLastSystemError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) {
    setLastSystemError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  full.resize(written);
  if (startsWith(full, L"\\\\")) {
    wide = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    wide = L"\\\\?\\" + full;
  }
  if (wide.size() > kLongLimit) {
    setLastSystemError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  return true;
}

}  // namespace platform
