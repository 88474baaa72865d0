#include "platform/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fault_hook.h"
#include "platform/file_io_internal.h"
#include "platform/native_path.h"

namespace platform {

NewFile createNewFile(std::u16string_view path, FileHandle like, FileHandle& created) {
  created = {};
  if (faultInjected(FileOp::Create)) {
    recordFailure(FailureKind::Other, EACCES);
    return NewFile::Failed;
  }
  struct stat info {};
  if (::fstat(static_cast<int>(like.native), &info) != 0) {
    recordFailure(FailureKind::Other, errno);
    return NewFile::Failed;
  }
  const std::string name = nativePathBytes(path);
  if (name.empty()) {
    recordFailure(FailureKind::Other, EINVAL);
    return NewFile::Failed;
  }
  // O_EXCL: never an existing name, and never through a link.
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 0777);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    const int code = errno;
    recordFailure(code == ENAMETOOLONG ? FailureKind::NameTooLong : FailureKind::Other, code);
    return code == EEXIST ? NewFile::NameTaken : NewFile::Failed;
  }
  created = FileHandle{descriptor};
  return NewFile::Created;
}

bool removeFile(std::u16string_view path) {
  const std::string name = nativePathBytes(path);
  return !name.empty() && ::unlink(name.c_str()) == 0;
}

}  // namespace platform
