// The form of a path that CreateFileW takes: as given while it fits
// MAX_PATH, else the full path behind "\\?\" (or "\\?\UNC\"), which
// lifts that limit to about 32,767 characters.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// False (with the system's last error set) for an empty path, a NUL inside it,
// or one too long even in the long form.
bool toSystemPath(std::u16string_view path, std::wstring& wide);

}  // namespace platform
