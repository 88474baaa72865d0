// A file made with no name and named once whole (O_TMPFILE and linkat),
// and a rename that never replaces (renameat2): Linux calls, for the
// backup copy of platform/posix/new_file.cpp.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/beyond_posix.h"
#include "platform/system_calls.h"

namespace platform {

int openUnnamedFile(const char* folder, mode_t mode) {
  // Linked by its /proc entry unless the process may link by descriptor
  // (CAP_DAC_READ_SEARCH): without /proc such a file could never be named.
  if (::access("/proc/self/fd", X_OK) != 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  int descriptor;
  do {
    // Without O_EXCL, which would keep it from ever being linked.
    descriptor = systemCalls.open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

int linkUnnamedFile(int descriptor, const char* name) {
  if (::linkat(descriptor, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0) {
    return 0;
  }
  if (errno != ENOENT && errno != EPERM) {
    return -1;
  }
  const std::string entry = "/proc/self/fd/" + std::to_string(descriptor);
  return ::linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

int renameWithoutReplacing(const char* from, const char* to) {
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

}  // namespace platform
