// What only Linux tells about the file system under a descriptor.
// reserveSpace (platform/disk_space.h) is defined beside it.
#pragma once

#include <cstdint>

namespace platform {

// Whether a rewrite must be counted as writing every block somewhere new:
// true unless the file system is one known to overwrite in place (statfs's
// f_type) and the file shares no extent with another (a reflinked copy is
// written elsewhere too). Overlay, FUSE and network file systems, and any
// type not on the known list, count as copy-on-write: what lies under them
// cannot be seen from here. False when the system cannot tell at all.
bool readCopyOnWrite(int descriptor, bool& copyOnWrite);

// The room a btrfs quota group limit on the file's subvolume leaves
// (/sys/fs/btrfs/<fsid>/qgroups/0_<subvolume>): the smaller of what the
// referenced and the exclusive limits leave, less what is reserved. False
// when there is no such limit, or the system does not show it.
bool readQuotaRoom(int descriptor, std::int64_t& room);

}  // namespace platform
