// The file system's type (statfs f_type) and fallocate that keeps the
// file's size: Linux calls, beside the portable statvfs part in
// platform/posix/disk_space.cpp.
#include <fcntl.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstdint>

#include "platform/disk_space.h"
#include "platform/fault_hook.h"
#include "platform/linux/file_system.h"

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

bool readCopyOnWrite(int descriptor, bool& copyOnWrite) {
  struct statfs system {};
  if (::fstatfs(descriptor, &system) != 0) {
    return false;
  }
  copyOnWrite = isCopyOnWrite(static_cast<std::int64_t>(system.f_type));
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
