// The file system's type (statfs f_type), shared extents (FIEMAP), btrfs
// quota group limits, and fallocate that keeps the file's size: Linux
// calls, beside the portable part in platform/posix/file_io.cpp.
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/file_io.h"
#include "platform/posix/beyond_posix.h"
#include "platform/system_calls.h"

namespace platform {

namespace {

// File systems known to overwrite a block of a file in place.
bool overwritesInPlace(std::int64_t type) {
  constexpr std::int64_t kNtfs3 = 0x7366746E;
  constexpr std::int64_t kJfs = 0x3153464A;
  constexpr std::int64_t kHfsPlus = 0x482B;
  switch (type) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
    case REISERFS_SUPER_MAGIC:
    case kNtfs3:
    case kJfs:
    case kHfsPlus:
      return true;
    default:
      return false;
  }
}

// Whether any extent of the file is shared with another file (a reflinked
// copy): overwriting it puts the block somewhere new.
bool sharesExtents(int descriptor) {
  constexpr std::size_t kExtents = 64;
  alignas(struct fiemap) unsigned char
      buffer[sizeof(struct fiemap) + kExtents * sizeof(struct fiemap_extent)];
  std::uint64_t from = 0;
  while (true) {
    std::memset(buffer, 0, sizeof buffer);
    auto* map = reinterpret_cast<struct fiemap*>(buffer);
    map->fm_start = from;
    map->fm_length = FIEMAP_MAX_OFFSET - from;
    map->fm_extent_count = kExtents;
    if (::ioctl(descriptor, FS_IOC_FIEMAP, map) != 0) {
      return false;  // no extent map: nothing known to be shared
    }
    const std::uint32_t found = map->fm_mapped_extents;
    if (found == 0) {
      return false;
    }
    for (std::uint32_t i = 0; i < found; ++i) {
      const struct fiemap_extent& extent = map->fm_extents[i];
      if ((extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0) {
        return true;
      }
      if ((extent.fe_flags & FIEMAP_EXTENT_LAST) != 0) {
        return false;
      }
    }
    const struct fiemap_extent& last = map->fm_extents[found - 1];
    from = last.fe_logical + last.fe_length;
  }
}

std::optional<std::int64_t> numberIn(const std::string& file) {
  // Read by hand: a file stream would bring the C++ runtime's streams and
  // locales into the tool, which start-up pays for on every run.
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return std::nullopt;
  }
  char text[32];
  const ssize_t got = ::read(descriptor, text, sizeof text);
  ::close(descriptor);
  if (got <= 0) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const char* at = text;
  const char* const end = text + got;
  while (at < end && (*at == ' ' || *at == '\t' || *at == '\n')) {
    ++at;
  }
  const std::from_chars_result parsed = std::from_chars(at, end, value);
  if (parsed.ec != std::errc() || parsed.ptr == at || value < 0) {
    return std::nullopt;
  }
  return value;
}

// The file system's id as sysfs names it: the UUID in lower case.
std::string fsidText(const unsigned char (&fsid)[BTRFS_FSID_SIZE]) {
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", fsid[0],
                fsid[1], fsid[2], fsid[3], fsid[4], fsid[5], fsid[6], fsid[7], fsid[8], fsid[9],
                fsid[10], fsid[11], fsid[12], fsid[13], fsid[14], fsid[15]);
  return text;
}

}  // namespace

void refreshSize(int descriptor) {
  struct statx info {};
  ::statx(descriptor, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &info);
}

bool readCopyOnWrite(int descriptor, bool& copyOnWrite) {
  struct statfs system {};
  if (::fstatfs(descriptor, &system) != 0) {
    return false;
  }
  const auto type = static_cast<std::int64_t>(system.f_type);
  // Of the known types only XFS can share extents between files.
  copyOnWrite = !overwritesInPlace(type) || (type == XFS_SUPER_MAGIC && sharesExtents(descriptor));
  return true;
}

bool readQuotaRoom(int descriptor, std::int64_t& room) {
  struct statfs system {};
  if (::fstatfs(descriptor, &system) != 0 ||
      static_cast<std::int64_t>(system.f_type) != BTRFS_SUPER_MAGIC) {
    return false;
  }
  struct btrfs_ioctl_fs_info_args info {};
  struct btrfs_ioctl_ino_lookup_args lookup {};
  lookup.objectid = BTRFS_FIRST_FREE_OBJECTID;  // asks for the subvolume alone
  if (::ioctl(descriptor, BTRFS_IOC_FS_INFO, &info) != 0 ||
      ::ioctl(descriptor, BTRFS_IOC_INO_LOOKUP, &lookup) != 0) {
    return false;
  }
  const std::string group = "/sys/fs/btrfs/" + fsidText(info.fsid) + "/qgroups/0_" +
                            std::to_string(static_cast<unsigned long long>(lookup.treeid)) + "/";
  const std::optional<std::int64_t> flags = numberIn(group + "limit_flags");
  if (!flags) {
    return false;
  }
  std::int64_t reserved = 0;
  for (const char* name : {"rsv_data", "rsv_meta_pertrans", "rsv_meta_prealloc"}) {
    reserved += numberIn(group + name).value_or(0);
  }
  bool limited = false;
  const auto leftBy = [&](std::int64_t flag, const char* max, const char* used) {
    const std::optional<std::int64_t> limit = numberIn(group + max);
    const std::optional<std::int64_t> taken = numberIn(group + used);
    if ((*flags & flag) == 0 || !limit || !taken) {
      return;
    }
    const std::int64_t left = *limit - *taken - reserved;
    room = limited ? std::min(room, left) : left;
    room = room < 0 ? 0 : room;
    limited = true;
  };
  leftBy(BTRFS_QGROUP_LIMIT_MAX_RFER, "max_referenced", "referenced");
  leftBy(BTRFS_QGROUP_LIMIT_MAX_EXCL, "max_exclusive", "exclusive");
  return limited;
}

int fallocateKeepingSize(int descriptor, off_t offset, off_t length) {
  return ::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, offset, length);
}

// ---- Locks of an open file description, and the write lease.
//
// What keeps others out, with Linux's own calls: open-file-description
// locks (F_OFD_SETLK), which setByteLock takes for the instance lock and
// the rewrite byte (platform/posix/file_io.cpp); and the write lease of a
// rewrite.
//
// The write lease (F_SETLEASE): while it is
// held, another program's open of the file waits until it is released (or
// until the kernel's lease-break time, 45 s by default, runs out). The
// kernel grants it only while no other descriptor has the file open, and
// only to the file's owner (or with CAP_LEASE). It is a courtesy, asked
// once: refused or broken, the rewrite's own checks are what stand
// between another program's change and a false success.

// An open-file-description lock belongs to this descriptor alone and goes
// with it; it conflicts with other descriptions' locks and with classic
// POSIX locks, which is what Wine's server takes for a Windows program's
// LockFileEx. (flock would not meet those at all.)
int setDescriptionLock(int descriptor, struct flock& range) {
  return systemCalls.fcntlLock(descriptor, F_OFD_SETLK, &range);
}

namespace {

// Another program's open breaks the lease by sending the holder SIGIO,
// whose default is to end the process. The rewrite lets the open wait
// until it is through instead, so the signal is ignored while the lease is
// held, and has its default again after: the tool sets no other use of it,
// so nothing needs keeping in between.
bool setSigio(void (*disposition)(int)) {
  struct sigaction action {};
  action.sa_handler = disposition;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGIO, &action, nullptr) == 0;
}

}  // namespace

bool keepOthersOut(FileHandle file) {
  if (!setSigio(SIG_IGN)) {
    return false;
  }
  if (::fcntl(descriptorOf(file), F_SETLEASE, F_WRLCK) != 0) {
    setSigio(SIG_DFL);
    return false;
  }
  return true;
}

void letOthersIn(FileHandle file) {
  ::fcntl(descriptorOf(file), F_SETLEASE, F_UNLCK);
  setSigio(SIG_DFL);
}

}  // namespace platform
