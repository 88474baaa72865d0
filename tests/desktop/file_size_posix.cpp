// Native stand-in for the shell's file query, for the tests of the
// Windows program's run.
#include <sys/stat.h>

#include <string>

#include "desktop/desktop.h"
#include "platform/native_path.h"

namespace desktop {

std::int64_t fileSize(std::u16string_view path) {
  if (path.empty()) {
    return -1;
  }
  const std::string name = platform::nativePathBytes(path);
  if (name.find('\0') != std::string::npos) {
    return -1;
  }
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    return -1;
  }
  if (S_ISDIR(info.st_mode)) {
    return -2;
  }
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace desktop
