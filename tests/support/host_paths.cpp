/*
 * Turns a build path into a native one; on Windows a path with a leading slash is rewritten, /a/b
 * becoming Z:\a\b.
 */
#include "tests/support/host_paths.h"

#include <algorithm>
#include <string>

namespace testing_support {

std::filesystem::path hostPath(std::string_view buildPath) {
  std::string path(buildPath);
#ifdef _WIN32
  if (!path.empty() && path.front() == '/') {
    std::replace(path.begin(), path.end(), '/', '\\');
    path = "Z:" + path;
  }
#endif
  return std::filesystem::path(path);
}

}  // namespace testing_support
