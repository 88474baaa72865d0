// Faults a test stages through the platform's table of system calls
// (platform/system_calls.h): it puts functions of its own in place of
// entries of platform::systemCalls, and the real calls back once done
// (with a ScopedFault, so that a failed assertion cannot leave them for
// the next test). For the calls that tests in both builds stage faults
// at, the functions below put a replacement into this build's entry that
// asks the test's function first and otherwise makes the real call;
// where that says "fail", the call fails as the system's own does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system_calls.h"

namespace testing_support {

// The table as the platform made it: the real calls.
const platform::SystemCalls& realCalls();

// Puts every real call back.
void useRealCalls();

// Puts in what `fault` puts in (nothing when it is null), and the real
// calls back at the end of the scope.
class ScopedFault {
 public:
  explicit ScopedFault(void (*fault)());
  ~ScopedFault();
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;
};

// Before the store's opens of an existing file (natively open without
// O_CREAT; on Windows CreateFileW of an existing file for reading, or for
// reading and writing): true fails it with EACCES, ERROR_ACCESS_DENIED.
void onOpen(bool (*before)(bool readWrite));
// Before the open that makes a new copy (natively open with O_CREAT or
// O_TMPFILE; CreateFileW with CREATE_NEW): true fails it the same way.
void onCreate(bool (*before)());
// Before each read of the file's content at the position (read; ReadFile
// without an offset), and before each write (write; WriteFile): true
// fails it with EIO, ERROR_READ_FAULT or ERROR_WRITE_FAULT; `bytes`,
// lowered, lets no more than that through.
void onRead(bool (*before)(std::size_t& bytes));
void onWrite(bool (*before)(std::size_t& bytes));
// Before each move to an offset from the start (lseek with SEEK_SET;
// SetFilePointerEx with FILE_BEGIN, which a change of the size makes
// first), each change of the size (ftruncate; SetEndOfFile) and each
// flush (fsync; FlushFileBuffers): true fails it with EIO,
// ERROR_WRITE_FAULT.
void onSeek(bool (*before)());
void onSetSize(bool (*before)());
void onFlush(bool (*before)());
// Before the whole-file read asks the file's size (natively the fstat
// made while the read holds the rewrite byte shared; GetFileSizeEx): true
// fails it with EIO, ERROR_READ_FAULT.
void onSize(bool (*before)());
// Once the free space is found (fstatvfs; GetDiskFreeSpaceExW): lowering
// `freeBytes` makes the disk look fuller.
void onFreeSpace(void (*found)(std::uint64_t& freeBytes));
// Before the reservation of the growth (fallocate; SetFileInformationByHandle
// with FileAllocationInfo): true fails it with ENOSPC, ERROR_DISK_FULL.
void onReserve(bool (*before)());

// Tests run as root, for whom permission bits refuse nothing: these stand
// in for a write-protected file (the read-write open refused), one that
// cannot be opened at all, and a device whose every flush fails.
void refuseReadWrite();
void refuseOpening();
void failFlush();
// Another instance holds the instance lock: the read-write open's lock
// fails with EAGAIN, ERROR_LOCK_VIOLATION.
void lockHeld();

}  // namespace testing_support
