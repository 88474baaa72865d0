// The POSIX access list of a file (the "system.posix_acl_access" extended
// attribute), read, changed and written as the kernel keeps it: Linux only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::linux_acl {

enum Tag : std::uint16_t {
  kUserObj = 0x01,
  kUser = 0x02,
  kGroupObj = 0x04,
  kGroup = 0x08,
  kMask = 0x10,
  kOther = 0x20,
};

struct Entry {
  std::uint16_t tag = kOther;
  std::uint16_t perm = 0;  // rwx as 4, 2, 1
  std::uint32_t id = 0xFFFFFFFF;
};

// The file's extended list; none when it has only its mode bits (or the
// file system keeps no lists).
std::optional<std::vector<Entry>> readAccessList(int descriptor);

// The list that stands for mode bits alone.
std::vector<Entry> accessListOfMode(mode_t mode);

// Writes `entries` (sorted and given a mask here) as the file's list,
// which also sets its mode bits. False when the system refuses.
bool writeAccessList(int descriptor, std::vector<Entry> entries);

}  // namespace platform::linux_acl
