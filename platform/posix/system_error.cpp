#include <cerrno>
#include <system_error>

#include "platform/system_error.h"
#include "platform/text.h"

namespace platform {

std::u16string systemErrorText(unsigned long code) {
  // The generic category's message is strerror's text, without its
  // thread-safety worries.
  return utf8ToUtf16(std::generic_category().message(static_cast<int>(code)));
}

int lastSystemError() {
  return errno;
}

void setLastSystemError(int code) {
  errno = code;
}

}  // namespace platform
