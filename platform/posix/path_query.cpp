// The path query over stat and open, for the native build.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/native_path.h"
#include "platform/path_query.h"

namespace platform {
namespace {

bool holdsNul(const std::string& name) {
  return name.find('\0') != std::string::npos;
}

}  // namespace

PathInfo queryPath(std::u16string_view path) {
  const std::string name = nativePathBytes(path);
  if (name.empty() || holdsNul(name)) {
    return {update::Outcome::Missing, 0, 0};
  }
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    // Only "nothing there" is missing; a name too long, a file used as a
    // folder or a folder we may not search are other answers.
    if (errno == ENOENT) {
      return {update::Outcome::Missing, 0, 0};
    }
    return {update::Outcome::Unreadable, 0, errno};
  }
  if (S_ISDIR(info.st_mode)) {
    return {update::Outcome::Folder, 0, 0};
  }
  if (!S_ISREG(info.st_mode)) {
    return {update::Outcome::NotAFile, 0, 0};
  }
  return {std::nullopt, static_cast<std::int64_t>(info.st_size), {}};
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
