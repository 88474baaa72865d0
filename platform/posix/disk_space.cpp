// Free space natively (statvfs), whether the file has holes, and the
// reservation; the file system's type, a quota's room and the allocation
// that keeps the size are asked beyond POSIX
// (platform/posix/beyond_posix.h).
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/disk_space.h"
#include "platform/posix/beyond_posix.h"
#include "platform/system_calls.h"

namespace platform {
bool diskSpaceOf(FileHandle file, DiskSpace& space) {
  struct statvfs volume {};
  bool copyOnWrite = false;
  struct stat info {};
  if (systemCalls.fstatvfs(descriptorOf(file), &volume) != 0 ||
      !readCopyOnWrite(descriptorOf(file), copyOnWrite) ||
      systemCalls.fstat(descriptorOf(file), &info) != 0) {
    return false;
  }
  const auto blocks = static_cast<std::uint64_t>(volume.f_bavail);
  const auto blockSize = static_cast<std::uint64_t>(volume.f_frsize);
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t free = blockSize != 0 && blocks > limit / blockSize ? limit : blocks * blockSize;
  // A quota on the file's part of the disk may leave less than the disk.
  std::int64_t quotaRoom = 0;
  if (readQuotaRoom(descriptorOf(file), quotaRoom) &&
      static_cast<std::uint64_t>(quotaRoom) < free) {
    free = static_cast<std::uint64_t>(quotaRoom);
  }
  space.freeBytes = static_cast<std::int64_t>(free);
  space.copyOnWrite = copyOnWrite;
  // A whole block short of the size: not the rounding of a last block.
  space.sparse = static_cast<std::int64_t>(info.st_blocks) * 512 + info.st_blksize < info.st_size;
  return true;
}

Reservation reserveSpace(FileHandle file, std::int64_t offset, std::int64_t length) {
  if (length <= 0) {
    return Reservation::Reserved;
  }
  int result;
  do {
    result = systemCalls.fallocate(descriptorOf(file), static_cast<off_t>(offset),
                                   static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    return Reservation::Reserved;
  }
  return errno == ENOSPC || errno == EDQUOT ? Reservation::NoSpace : Reservation::Unsupported;
}

}  // namespace platform
