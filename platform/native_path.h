// Native paths are bytes, not text. A POSIX file name may hold any bytes
// but '/' and NUL, valid UTF-8 or not, while the interfaces between our
// modules carry UTF-16. These two carry such a name through UTF-16 and
// back unchanged: each byte that is not part of valid UTF-8 travels as the
// lone surrogate U+DC80..U+DCFF (byte 0x80..0xFF), which no valid text
// holds, so it can never be mistaken for another file's name.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The exact bytes `path` came from. Empty (a name no file has) when `path`
// holds a lone surrogate that no byte stands for, or a NUL.
std::string nativePathBytes(std::u16string_view path);

// Bytes of a name (argv, a directory listing) as UTF-16; the inverse of
// nativePathBytes for every byte string without NUL.
std::u16string pathFromNativeBytes(std::string_view bytes);

}  // namespace platform
