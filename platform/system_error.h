// The system's own description of an error code: strerror's text natively,
// FormatMessageW's on Windows (without its line break).
#pragma once

#include <string>

namespace platform {

// `code` is an errno value natively and a GetLastError value on Windows.
std::u16string systemErrorText(unsigned long code);

// The system's own last error of this thread (errno, GetLastError), read
// right after the call that failed; and setting it, for a failure this
// layer finds itself (a name no file can have).
int lastSystemError();
void setLastSystemError(int code);

}  // namespace platform
