#include <windows.h>

#include "platform/system_error.h"

namespace platform {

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

}  // namespace platform
