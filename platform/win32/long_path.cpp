#include "platform/win32/long_path.h"

#include <windows.h>

#include "platform/file_io.h"
#include "platform/system_error.h"

namespace platform {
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
