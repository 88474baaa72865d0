// The table's real calls, natively.
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/posix/beyond_posix.h"

namespace platform {

// Constant: set before any code runs, so that no start-up code finds it
// empty, and a test can keep a copy of the real calls from any start-up.
constinit SystemCalls systemCalls{
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .read = &::read,
    .pread = &::pread,
    .write = &::write,
    .lseek = &::lseek,
    .ftruncate = &::ftruncate,
    .fsync = &::fsync,
    .fcntlLock = [](int descriptor, int command,
                    struct flock* range) { return ::fcntl(descriptor, command, range); },
    .fstat = &::fstat,
    .stat = &::stat,
    .fstatvfs = &::fstatvfs,
    .fallocate = &fallocateKeepingSize,
    .pauseAt = [](Moment) {},
};

}  // namespace platform
