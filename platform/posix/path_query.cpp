// The path query over stat and open, for the native build.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/native_path.h"
#include "platform/path_query.h"
#include "platform/system_error.h"

namespace platform {
namespace {

bool holdsNul(const std::string& name) {
  return name.find('\0') != std::string::npos;
}

}  // namespace

PathInfo queryPath(std::u16string_view path) {
  const std::string name = nativePathBytes(path);
  if (name.empty() || holdsNul(name)) {
    return {PathKind::Missing, 0, {}};
  }
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    // Only "nothing there" is missing; a name too long, a file used as a
    // folder or a folder we may not search are other answers.
    if (errno == ENOENT) {
      return {PathKind::Missing, 0, {}};
    }
    return {PathKind::Unreachable, 0, systemErrorText(static_cast<unsigned long>(errno))};
  }
  if (S_ISDIR(info.st_mode)) {
    return {PathKind::Folder, 0, {}};
  }
  if (!S_ISREG(info.st_mode)) {
    return {PathKind::NotAFile, 0, {}};
  }
  return {PathKind::File, static_cast<std::int64_t>(info.st_size), {}};
}

std::u16string readProblem(std::u16string_view path) {
  const std::string name = nativePathBytes(path);
  if (name.empty() || holdsNul(name)) {
    return systemErrorText(ENOENT);
  }
  // Non-blocking, so that a pipe put at the path meanwhile cannot stall us.
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    return systemErrorText(static_cast<unsigned long>(errno));
  }
  ::close(descriptor);
  return {};
}

std::u16string writeProblem(std::u16string_view path) {
  const std::string name = nativePathBytes(path);
  if (name.empty() || holdsNul(name)) {
    return systemErrorText(ENOENT);
  }
  // Opened and closed without a byte written: nothing changes.
  int descriptor;
  do {
    descriptor = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    return systemErrorText(static_cast<unsigned long>(errno));
  }
  ::close(descriptor);
  return {};
}

namespace {

// Which of standard output and standard error is `file`.
StreamsAtPath streamsAt(const struct stat& file) {
  const auto isTheFile = [&file](int descriptor) {
    struct stat stream {};
    return ::fstat(descriptor, &stream) == 0 && stream.st_dev == file.st_dev &&
           stream.st_ino == file.st_ino;
  };
  return {isTheFile(STDOUT_FILENO), isTheFile(STDERR_FILENO)};
}

}  // namespace

StreamsAtPath standardStreamsAt(std::u16string_view path) {
  const std::string name = nativePathBytes(path);
  struct stat file {};
  if (name.empty() || holdsNul(name) || ::stat(name.c_str(), &file) != 0 ||
      !S_ISREG(file.st_mode)) {
    return {};
  }
  return streamsAt(file);
}

StreamsAtPath standardStreamsAtInput() {
  struct stat file {};
  if (::fstat(STDIN_FILENO, &file) != 0 || !S_ISREG(file.st_mode)) {
    return {};
  }
  return streamsAt(file);
}

}  // namespace platform
