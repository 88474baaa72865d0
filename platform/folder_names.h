// The names a folder holds, for a look at which copies of a file are
// there already: read straight from the folder, never through a name
// that may stand for something else.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The names in the folder of `path` that begin with `leafPrefix`, as the
// file system compares names (natively byte for byte; on Windows without
// regard to letter case). None when the folder cannot be read: whoever
// asks goes on as if it held none.
std::vector<std::u16string> namesBeside(std::u16string_view path, std::u16string_view leafPrefix);

}  // namespace platform
