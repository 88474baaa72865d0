// The plain POSIX answers to what platform/posix/beyond_posix.h asks, for
// a system without Linux's calls (KWU_PLATFORM_LINUX off). What such a
// build gives up (docs/architecture.md): locks that belong to the process,
// not the descriptor (two opens in one process do not exclude each other;
// two processes still do); no write lease (other programs' opens are not
// made to wait; the rewrite's checks still see what they did); no
// file-system type, so every disk is counted as copy-on-write (twice the
// room), and quota limits go uncounted (a rewrite that runs into one fails
// part way and puts the old bytes back); no reservation of the growth; no
// access lists: a backup copy gets the original's mode bits alone, which on
// a system that has lists of its own may let in someone the original's
// list keeps out.
#include <fcntl.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/posix/beyond_posix.h"
#include "platform/system_calls.h"

namespace platform {

// No locks of an open file description: setByteLock takes a classic one.
int setDescriptionLock(int, struct flock&) {
  errno = EINVAL;
  return -1;
}

// The file system's type is unknown: counted as copy-on-write, the side
// on which a full disk is refused before the first byte.
void refreshSize(int) {}

bool readCopyOnWrite(int, bool& copyOnWrite) {
  copyOnWrite = true;
  return true;
}

bool readQuotaRoom(int, std::int64_t&) {
  return false;
}

// No reservation: a rewrite that runs out of room fails part way and
// puts the old bytes back.
int fallocateKeepingSize(int, off_t, off_t) {
  errno = EOPNOTSUPP;
  return -1;
}

bool keepOthersOut(FileHandle) {
  return false;
}

void letOthersIn(FileHandle) {}

// No file without a name, and no rename that refuses to replace: a backup
// copy is written under a temporary name and linked to its own, and where
// the file system keeps no hard links it takes a name found free by a
// plain rename (platform/posix/new_file.cpp).
int openUnnamedFile(const char*, mode_t) {
  errno = EOPNOTSUPP;
  return -1;
}

int linkUnnamedFile(int, const char*) {
  errno = EOPNOTSUPP;
  return -1;
}

int renameWithoutReplacing(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}

namespace linux_acl {

std::optional<std::vector<Entry>> readAccessList(int) {
  return std::nullopt;
}

bool writeAccessList(int, std::vector<Entry>) {
  return false;
}

}  // namespace linux_acl

}  // namespace platform
