// The first bytes every written preference file starts with.
#pragma once

#include <string>

namespace testing_support {

// The UTF-8 byte-order mark.
inline const std::string kMark = "\xEF\xBB\xBF";
// The mark and the line end the writer puts before the first line.
inline const std::string kHead = kMark + "\r\n";

}  // namespace testing_support
