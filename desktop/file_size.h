// What a chosen path is: a file of some size, a folder, or nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace desktop {

// The file's size in bytes (0 for an empty file); -2 for a folder or a
// drive; -1 when there is nothing at `path`.
std::int64_t fileSize(std::u16string_view path);

}  // namespace desktop
