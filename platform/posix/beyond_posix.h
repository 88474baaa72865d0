// What the POSIX implementation asks of the system beyond POSIX itself.
// platform/linux/ answers with Linux's own calls; with KWU_PLATFORM_LINUX
// off (any other POSIX system), platform/posix/fallbacks.cpp answers with
// plain POSIX or with "cannot tell". Nothing here needs a Linux header.
// (The lease and tryWriteLock's neighbours are declared with their
// callers: platform/file_io.h.)
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/file_io.h"

namespace platform {

inline int descriptorOf(FileHandle file) {
  return static_cast<int>(file.native);
}

// Sets or clears the lock `range` describes as one of this open file
// description (Linux's F_OFD_SETLK), without waiting: 0, or -1 with errno
// (EAGAIN or EACCES: another holds it). EINVAL where there are no such
// locks: a kernel older than them, and always where only POSIX is known;
// setByteLock (platform/posix/file_io.cpp) then takes a classic lock.
int setDescriptionLock(int descriptor, struct flock& range);

// Makes the kernel ask the file system for the file's size now, not the
// one it keeps: an O_APPEND write through a FUSE layer goes at the size the
// kernel last heard of, over a line another program appended beneath it
// since (measured through bindfs: 6 of 10 appends lost at 200 MB). Linux:
// statx with AT_STATX_FORCE_SYNC. Elsewhere nothing.
void refreshSize(int descriptor);

// Whether a rewrite must be counted as writing every block somewhere new:
// true unless the file system is one known to overwrite in place (statfs's
// f_type) and the file shares no extent with another (a reflinked copy is
// written elsewhere too). Overlay, FUSE and network file systems, and any
// type not on the known list, count as copy-on-write: what lies under them
// cannot be seen from here. False when the system cannot tell at all (so
// always, where only POSIX is known).
bool readCopyOnWrite(int descriptor, bool& copyOnWrite);

// The room a btrfs quota group limit on the file's subvolume leaves
// (/sys/fs/btrfs/<fsid>/qgroups/0_<subvolume>): the smaller of what the
// referenced and the exclusive limits leave, less what is reserved. False
// when there is no such limit, or the system does not show it.
bool readQuotaRoom(int descriptor, std::int64_t& room);

// A file with no name yet in `folder`, open for writing, with the mode
// bits `mode` less the umask (Linux's O_TMPFILE): its descriptor, or -1
// with errno. EOPNOTSUPP (or EISDIR, EINVAL from an older kernel) where
// the file system or the system makes none: always, where only POSIX is
// known.
int openUnnamedFile(const char* folder, mode_t mode);

// Gives the file of openUnnamedFile the name `name`, never over anything:
// 0, or -1 with errno (EEXIST: the name is taken).
int linkUnnamedFile(int descriptor, const char* name);

// Renames `from` to `to` only when nothing is at `to` (Linux's renameat2
// with RENAME_NOREPLACE), for a file system that keeps no hard links: 0,
// or -1 with errno (EEXIST: taken; EINVAL or ENOSYS where no such rename
// is to be had: always, where only POSIX is known, as a plain rename
// would replace what is there).
int renameWithoutReplacing(const char* from, const char* to);

// Allocates `length` bytes from `offset` without changing the file's size
// (Linux's fallocate with FALLOC_FL_KEEP_SIZE): 0, or -1 with errno
// (ENOSPC, EDQUOT: no room). EOPNOTSUPP where the system reserves nothing:
// always, where only POSIX is known. The table's real `fallocate`
// (platform/system_calls.h).
int fallocateKeepingSize(int descriptor, off_t offset, off_t length);

// The POSIX access list of a file (the "system.posix_acl_access" extended
// attribute), read, changed and written as the kernel keeps it: Linux only.
namespace linux_acl {

enum Tag : std::uint16_t {
  kUserObj = 0x01,
  kUser = 0x02,
  kGroupObj = 0x04,
  kGroup = 0x08,
  kMask = 0x10,
  kOther = 0x20,
};

constexpr std::uint32_t kNoId = 0xFFFFFFFF;

struct Entry {
  std::uint16_t tag = kOther;
  std::uint16_t perm = 0;  // rwx as 4, 2, 1
  std::uint32_t id = kNoId;
};

// The file's extended list; none when it has only its mode bits (or the
// file system keeps no lists, or the system has none).
std::optional<std::vector<Entry>> readAccessList(int descriptor);

// The list that stands for mode bits alone.
inline std::vector<Entry> accessListOfMode(mode_t mode) {
  return {{kUserObj, static_cast<std::uint16_t>((mode >> 6) & 7), kNoId},
          {kGroupObj, static_cast<std::uint16_t>((mode >> 3) & 7), kNoId},
          {kOther, static_cast<std::uint16_t>(mode & 7), kNoId}};
}

// Writes `entries` (sorted, and given a mask here where named entries
// need one and it has none) as the file's list, which also sets its mode
// bits. False when the system refuses (always, where it has no lists).
bool writeAccessList(int descriptor, std::vector<Entry> entries);

}  // namespace linux_acl

}  // namespace platform
