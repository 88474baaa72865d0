/*
 * Converts between the raw bytes of a file's access attribute and a vector of entries, through an
 * open descriptor. Reading checks length and version before it unpacks an entry; writing works on
 * its own copy of the entries, which it completes, sorts and packs. Both use the same offsets, so
 * a change of layout must be made in each.
 */
#include "platform/posix/beyond_posix.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::linux_acl {
namespace {

constexpr const char* kName = "system.posix_acl_access";
constexpr std::uint32_t kVersion = 2;
// The kernel's layout: a version word, then 8 bytes per entry (tag, perm,
// id), little-endian as the machine is.
constexpr std::size_t kEntrySize = 8;

}  // namespace

std::optional<std::vector<Entry>> readAccessList(int descriptor) {
  std::vector<char> bytes(4 + 64 * kEntrySize);
  // The first try has room for 64 entries (516 bytes). ERANGE means the list is longer: its size
  // is asked and the read repeated, as the list may grow in between.
  for (;;) {
    const ssize_t got = ::fgetxattr(descriptor, kName, bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) {
      return std::nullopt;
    }
    const ssize_t needed = ::fgetxattr(descriptor, kName, nullptr, 0);
    if (needed < 0) {
      return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(needed));
  }
  std::uint32_t version = 0;
  // Below 4 bytes the unsigned subtraction would wrap, so that test comes first. 28 bytes pass, as
  // three entries.
  if (bytes.size() < 4 || (bytes.size() - 4) % kEntrySize != 0) {
    return std::nullopt;
  }
  std::memcpy(&version, bytes.data(), 4);
  if (version != kVersion) {
    return std::nullopt;
  }
  std::vector<Entry> entries((bytes.size() - 4) / kEntrySize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const char* at = bytes.data() + 4 + i * kEntrySize;
    std::memcpy(&entries[i].tag, at, 2);
    std::memcpy(&entries[i].perm, at + 2, 2);
    std::memcpy(&entries[i].id, at + 4, 4);
  }
  return entries;
}

bool writeAccessList(int descriptor, std::vector<Entry> entries) {
  // A list with named entries needs a mask, which bounds every entry of
  // the group class: one that grants what they ask together, no more.
  std::uint16_t groupClass = 0;
  bool named = false;
  for (const Entry& entry : entries) {
    if (entry.tag == kUser || entry.tag == kGroup) {
      named = true;
    }
    if (entry.tag == kUser || entry.tag == kGroup || entry.tag == kGroupObj) {
      // Permissions 6 and 5 together make a mask of 7.
      groupClass |= entry.perm;
    }
  }
  const bool masked = std::any_of(entries.begin(), entries.end(),
                                  [](const Entry& entry) { return entry.tag == kMask; });
  if (named && !masked) {
    entries.push_back({kMask, groupClass, kNoId});
  }
  // The kernel refuses entries out of tag order. Sorting after the mask is appended puts it before
  // kOther.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
  });
  std::vector<char> bytes(4 + entries.size() * kEntrySize);
  std::memcpy(bytes.data(), &kVersion, 4);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    char* at = bytes.data() + 4 + i * kEntrySize;
    std::memcpy(at, &entries[i].tag, 2);
    std::memcpy(at + 2, &entries[i].perm, 2);
    std::memcpy(at + 4, &entries[i].id, 4);
  }
  return ::fsetxattr(descriptor, kName, bytes.data(), bytes.size(), 0) == 0;
}

}  // namespace platform::linux_acl
