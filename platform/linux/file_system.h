// What only Linux tells about the file system under a descriptor.
// reserveSpace (platform/disk_space.h) is defined beside it.
#pragma once

namespace platform {

// Whether the file system never overwrites a block in place (statfs's
// f_type). False when the system cannot tell.
bool readCopyOnWrite(int descriptor, bool& copyOnWrite);

}  // namespace platform
