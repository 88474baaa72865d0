// Free space and reservation natively: statvfs, statfs's file-system type,
// and fallocate that keeps the file's size.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "platform/disk_space.h"
#include "platform/fault_hook.h"

namespace platform {
namespace {

int descriptorOf(FileHandle file) {
  return static_cast<int>(file.native);
}

// File systems that never overwrite a block in place (statfs f_type).
bool isCopyOnWrite(std::int64_t type) {
  constexpr std::int64_t kBtrfs = 0x9123683E;
  constexpr std::int64_t kZfs = 0x2FC12FC1;
  constexpr std::int64_t kBcachefs = 0xCA451A4E;
  constexpr std::int64_t kNilfs = 0x3434;
  return type == kBtrfs || type == kZfs || type == kBcachefs || type == kNilfs;
}

}  // namespace

bool diskSpaceOf(FileHandle file, DiskSpace& space) {
  struct statvfs volume {};
  struct statfs system {};
  struct stat info {};
  if (::fstatvfs(descriptorOf(file), &volume) != 0 || ::fstatfs(descriptorOf(file), &system) != 0 ||
      ::fstat(descriptorOf(file), &info) != 0) {
    return false;
  }
  const auto blocks = static_cast<std::uint64_t>(volume.f_bavail);
  const auto blockSize = static_cast<std::uint64_t>(volume.f_frsize);
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!freeSpaceAfterFaults(
          blockSize != 0 && blocks > limit / blockSize ? limit : blocks * blockSize,
          space.freeBytes)) {
    return false;
  }
  space.copyOnWrite = isCopyOnWrite(static_cast<std::int64_t>(system.f_type));
  // A whole block short of the size: not the rounding of a last block.
  space.sparse = static_cast<std::int64_t>(info.st_blocks) * 512 + info.st_blksize < info.st_size;
  return true;
}

Reservation reserveSpace(FileHandle file, std::int64_t offset, std::int64_t length) {
  if (faultInjected(FileOp::Reserve)) {
    return Reservation::NoSpace;
  }
  if (length <= 0) {
    return Reservation::Reserved;
  }
  int result;
  do {
    result = ::fallocate(descriptorOf(file), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                         static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    return Reservation::Reserved;
  }
  return errno == ENOSPC || errno == EDQUOT ? Reservation::NoSpace : Reservation::Unsupported;
}

}  // namespace platform
