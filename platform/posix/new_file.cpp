#include "platform/new_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_path.h"
#include "platform/posix/beyond_posix.h"
#include "platform/system_calls.h"
#include "platform/text.h"

namespace platform {

namespace {

// The folder and the leaf of a native path.
std::string folderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

void recordCreateFailure(int code) {
  setLastSystemError(code);
}

// Whether open() said that this folder makes no file without a name,
// rather than that it makes no file at all.
bool noUnnamedFiles(int code) {
  return code == EOPNOTSUPP || code == EISDIR || code == EINVAL || code == ENOSYS;
}

// Whether `name` is the very file open as `descriptor`: not a link to it,
// not another file.
bool namesThisFile(const std::string& name, int descriptor) {
  struct stat named {};
  struct stat open {};
  return ::lstat(name.c_str(), &named) == 0 && ::fstat(descriptor, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Tries enough temporary names that only a folder someone fills with them
// on purpose runs out.
constexpr std::uint32_t kMostTemporaryNames = 100;

// Made under a hidden temporary name, O_EXCL: never an existing name, and
// never through a link. -1 with the failure recorded.
int openUnderTemporaryName(const std::string& name, mode_t mode, std::string& temporary) {
  const std::string folder = folderOf(name);
  const auto process = static_cast<std::uint32_t>(::getpid());
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  for (std::uint32_t attempt = 0; attempt < kMostTemporaryNames; ++attempt) {
    const std::uint32_t serial =
        process * 2654435761U ^ static_cast<std::uint32_t>(now.tv_nsec) ^ attempt * 40503U;
    temporary = (folder == "/" ? "/" : folder + "/") + nativePathBytes(temporaryLeaf(serial));
    int descriptor;
    do {
      descriptor =
          systemCalls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0 || errno != EEXIST) {
      if (descriptor < 0) {
        recordCreateFailure(errno);
      }
      return descriptor;
    }
  }
  setLastSystemError(EEXIST);
  return -1;
}

// Whether link() said that the file system keeps no hard links.
bool noHardLinks(int code) {
  return code == EPERM || code == EOPNOTSUPP || code == EMLINK;
}

// For a file system with neither hard links nor a rename that refuses to
// replace: a plain rename, once nothing is found at `to`. 0, or -1 with
// errno (EEXIST: taken).
int renameToFreeName(const char* from, const char* to) {
  struct stat there {};
  if (::lstat(to, &there) == 0) {
    errno = EEXIST;
    return -1;
  }
  return errno == ENOENT ? ::rename(from, to) : -1;
}

}  // namespace

FileItself findFileItself(std::u16string_view path, FileHandle file, std::u16string& itself) {
  std::string name = nativePathBytes(path);
  struct stat named {};
  struct stat open {};
  if (name.empty()) {
    setLastSystemError(EINVAL);
    return FileItself::Failed;
  }
  if (::lstat(name.c_str(), &named) != 0) {
    setLastSystemError(errno);
    return FileItself::Failed;
  }
  if (S_ISLNK(named.st_mode)) {
    char* const real = ::realpath(name.c_str(), nullptr);
    if (real == nullptr) {
      setLastSystemError(errno);
      return FileItself::Failed;
    }
    name = real;
    ::free(real);
    if (::lstat(name.c_str(), &named) != 0) {
      setLastSystemError(errno);
      return FileItself::Failed;
    }
  }
  if (::fstat(descriptorOf(file), &open) != 0) {
    setLastSystemError(errno);
    return FileItself::Failed;
  }
  if (!S_ISREG(named.st_mode) || named.st_dev != open.st_dev || named.st_ino != open.st_ino) {
    return FileItself::Replaced;
  }
  itself = pathFromNativeBytes(name);
  return FileItself::Found;
}

bool beginNewFile(std::u16string_view path, FileHandle like, NewFile& made) {
  made = {};
  struct stat info {};
  if (::fstat(descriptorOf(like), &info) != 0) {
    return false;
  }
  const std::string name = nativePathBytes(path);
  if (name.empty()) {
    setLastSystemError(EINVAL);
    return false;
  }
  // Open to its owner alone: its group is ours until finishNewFile gives
  // it the original's, and ours may hold people the original keeps out.
  const mode_t mode = info.st_mode & 0600;
  int descriptor = openUnnamedFile(folderOf(name).c_str(), mode);
  if (descriptor < 0 && !noUnnamedFiles(errno)) {
    recordCreateFailure(errno);
    return false;
  }
  std::string temporary;
  if (descriptor < 0) {
    descriptor = openUnderTemporaryName(name, mode, temporary);
    if (descriptor < 0) {
      return false;
    }
  }
  made = {FileHandle{descriptor}, pathFromNativeBytes(temporary)};
  return true;
}

Naming nameNewFile(NewFile& made, std::u16string_view path) {
  const std::string name = nativePathBytes(path);
  if (name.empty()) {
    setLastSystemError(EINVAL);
    return Naming::Failed;
  }
  const int descriptor = descriptorOf(made.file);
  int linked;
  if (made.temporary.empty()) {
    linked = linkUnnamedFile(descriptor, name.c_str());
  } else {
    // A link, which never replaces; where the file system keeps none, a
    // rename that does not either, or where there is no such rename
    // (FAT through FUSE says EINVAL), a plain one to a name found free.
    const std::string temporary = nativePathBytes(made.temporary);
    linked = ::link(temporary.c_str(), name.c_str());
    if (linked != 0 && noHardLinks(errno)) {
      linked = renameWithoutReplacing(temporary.c_str(), name.c_str());
      if (linked != 0 && (errno == EINVAL || errno == ENOSYS)) {
        linked = renameToFreeName(temporary.c_str(), name.c_str());
      }
      if (linked == 0) {
        made.temporary.clear();
      }
    }
  }
  if (linked != 0) {
    const int code = errno;
    recordCreateFailure(code);
    return code == EEXIST ? Naming::NameTaken : Naming::Failed;
  }
  // A link and a rename go by name: whoever may rename entries in the
  // folder could have put a file of theirs under the temporary name first,
  // or under the copy's since. Only this file is ever claimed.
  if (!namesThisFile(name, descriptor)) {
    return Naming::TakenOver;
  }
  if (!made.temporary.empty()) {
    // Whole under both names: a kill here leaves a stray temporary, never a
    // part copy.
    const std::string temporary = nativePathBytes(made.temporary);
    if (namesThisFile(temporary, descriptor)) {
      (void)::unlink(temporary.c_str());
    }
    made.temporary.clear();
  }
  return Naming::Named;
}

void closeNewFile(NewFile& made) {
  if (isOpen(made.file)) {
    const std::string temporary = nativePathBytes(made.temporary);
    if (!temporary.empty() && namesThisFile(temporary, descriptorOf(made.file))) {
      (void)::unlink(temporary.c_str());
    }
    closeFile(made.file);
  }
  made = {};
}

namespace {

// Whether `entries` holds one of `tag` for `id`.
bool holds(const std::vector<linux_acl::Entry>& entries, std::uint16_t tag, std::uint32_t id) {
  for (const linux_acl::Entry& entry : entries) {
    if (entry.tag == tag && entry.id == id) {
      return true;
    }
  }
  return false;
}

// The copy's access: the original's list (or its mode bits as one), with
// the original's owner and group named where the copy could not take them
// over.
std::vector<linux_acl::Entry> accessForCopy(const std::vector<linux_acl::Entry>& original,
                                            const struct stat& from, bool sameOwner,
                                            bool sameGroup) {
  using linux_acl::Entry;
  std::vector<Entry> entries = original;
  std::uint16_t ownerBits = 0;
  std::uint16_t groupBits = 0;
  for (Entry& entry : entries) {
    if (entry.tag == linux_acl::kUserObj) {
      ownerBits = entry.perm;
    } else if (entry.tag == linux_acl::kGroupObj) {
      groupBits = entry.perm;
      // The copy's group is not the original's: it gets nothing.
      entry.perm = sameGroup ? entry.perm : 0;
    }
  }
  if (!sameOwner && !holds(entries, linux_acl::kUser, from.st_uid)) {
    entries.push_back({linux_acl::kUser, ownerBits, from.st_uid});
  }
  if (!sameGroup && !holds(entries, linux_acl::kGroup, from.st_gid)) {
    entries.push_back({linux_acl::kGroup, groupBits, from.st_gid});
  }
  if (!sameOwner || !sameGroup) {
    // A mask that grants no more than the changed group class asks, so
    // that the mode bits it shows as the group's say no more either.
    std::uint16_t groupClass = 0;
    for (const Entry& entry : entries) {
      if (entry.tag == linux_acl::kUser || entry.tag == linux_acl::kGroup ||
          entry.tag == linux_acl::kGroupObj) {
        groupClass |= entry.perm;
      }
    }
    for (Entry& entry : entries) {
      if (entry.tag == linux_acl::kMask) {
        entry.perm &= groupClass;
      }
    }
  }
  return entries;
}

}  // namespace

bool finishNewFile(const NewFile& made, FileHandle like) {
  const int copy = descriptorOf(made.file);
  struct stat from {};
  struct stat to {};
  if (::fstat(descriptorOf(like), &from) != 0 || ::fstat(copy, &to) != 0) {
    return false;
  }
  // Root may give both; an owner may give a group it belongs to.
  if ((to.st_uid != from.st_uid || to.st_gid != from.st_gid) &&
      ::fchown(copy, from.st_uid, from.st_gid) != 0) {
    if (::fchown(copy, static_cast<uid_t>(-1), from.st_gid) != 0) {
      // The copy keeps the group it was made with; sameGroup below says so.
    }
  }
  if (::fstat(copy, &to) != 0) {
    return false;
  }
  const bool sameOwner = to.st_uid == from.st_uid;
  const bool sameGroup = to.st_gid == from.st_gid;
  const std::optional<std::vector<linux_acl::Entry>> list =
      linux_acl::readAccessList(descriptorOf(like));
  // Written even for an original with mode bits alone: a new file takes
  // its folder's default list, which may name people the original keeps
  // out, and mode bits set on top of it would open the list's mask to them.
  const std::vector<linux_acl::Entry> entries = accessForCopy(
      list.value_or(linux_acl::accessListOfMode(from.st_mode)), from, sameOwner, sameGroup);
  if (!linux_acl::writeAccessList(copy, entries)) {
    // The mode bits say it all only where they are the original's whole
    // access, the copy has its owner and group, and no list of its own;
    // else nobody beyond the owner.
    const bool bitsSayItAll =
        !list && sameOwner && sameGroup && !linux_acl::readAccessList(copy).has_value();
    (void)::fchmod(copy, from.st_mode & (bitsSayItAll ? 0777 : 0700));
  }
  // The original's times, as a copy kept with cp -p has them.
  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  if (::futimens(copy, times) != 0) {
    return false;
  }
  return true;
}

bool flushFolderOf(std::u16string_view path) {
  const std::string folder = folderOf(nativePathBytes(path));
  int descriptor;
  do {
    descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    return false;
  }
  const bool flushed = ::fsync(descriptor) == 0;
  ::close(descriptor);
  return flushed;
}

bool removeNewFile(std::u16string_view path, const FileState& made) {
  const std::string name = nativePathBytes(path);
  struct stat named {};
  if (name.empty() || ::lstat(name.c_str(), &named) != 0) {
    return errno == ENOENT;
  }
  if (static_cast<std::uint64_t>(named.st_dev) != made.volume ||
      static_cast<std::uint64_t>(named.st_ino) != made.index) {
    return true;
  }
  return ::unlink(name.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
