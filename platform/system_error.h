// The system's own description of an error code: strerror's text natively,
// FormatMessageW's on Windows (without its line break).
#pragma once

#include <string>

namespace platform {

// `code` is an errno value natively and a GetLastError value on Windows.
std::u16string systemErrorText(unsigned long code);

}  // namespace platform
