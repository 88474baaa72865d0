/*
 * Swaps entries of platform::systemCalls for replacements. Each on... function keeps the test's
 * function in a pointer and puts in a replacement that consults it. The replacements make the real
 * call through kRealCalls, because the table's own entry would lead straight back to them. The
 * table and the pointers are shared by the whole process, and an entry holds one function at a
 * time, so a later replacement of the same entry displaces an earlier one. The Windows and native
 * halves define the same functions over different calls.
 */
#include "tests/support/system_call_faults.h"

#include <cerrno>

#include "platform/file_io.h"

namespace testing_support {
namespace {

// A copy made at start-up: the table is constant, set before any code
// runs, so this holds the real calls whatever the order of start-up.
const platform::SystemCalls kRealCalls = platform::systemCalls;

bool (*openBefore)(bool readWrite) = nullptr;
bool (*createBefore)() = nullptr;
// From here on the pointers are called without a test for null: their replacements enter the table
// only together with a function, so the matching on... functions must not be given null.
bool (*readBefore)(std::size_t& bytes) = nullptr;
bool (*writeBefore)(std::size_t& bytes) = nullptr;
bool (*seekBefore)() = nullptr;
bool (*setSizeBefore)() = nullptr;
bool (*flushBefore)() = nullptr;
bool (*sizeBefore)() = nullptr;
void (*freeSpaceFound)(std::uint64_t& freeBytes) = nullptr;
bool (*reserveBefore)() = nullptr;

// How many bytes a read or write the test let through may move.
template <typename Count>
Count lowered(Count asked, std::size_t allowed) {
  // With 100 bytes asked, an `allowed` of 10 gives 10 and one of 200 still gives 100. The result
  // never exceeds `asked`, so the cast back to Count loses nothing.
  return allowed < asked ? static_cast<Count>(allowed) : asked;
}

}  // namespace

const platform::SystemCalls& realCalls() {
  return kRealCalls;
}

void useRealCalls() {
  // Assigns the whole table, so entries a test replaced by hand go back as well. Pointers not
  // cleared below may keep old functions, but no replacement is left in the table to call them.
  platform::systemCalls = kRealCalls;
  // Two calls share an entry (the open of a file and of a new one): one
  // test's question must not stay for the next.
  openBefore = nullptr;
  createBefore = nullptr;
}

ScopedFault::ScopedFault(void (*fault)()) {
  if (fault != nullptr) {
    fault();
  }
}

ScopedFault::~ScopedFault() {
  // Restores the real calls, not the table found at construction: the end of an inner ScopedFault
  // ends the faults of an outer one too. This happens even when `fault` was null.
  useRealCalls();
}

#ifdef _WIN32

namespace {

HANDLE WINAPI openAsked(LPCWSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                        DWORD disposition, DWORD flags, HANDLE model) {
  // An open without GENERIC_READ, such as one that only queries attributes, passes unasked.
  const bool store = disposition == OPEN_EXISTING && (access & GENERIC_READ) != 0;
  // Either pointer may be null, since onOpen and onCreate put in this same function and a test may
  // have called just one of them.
  if ((store && openBefore != nullptr && openBefore((access & GENERIC_WRITE) != 0)) ||
      (disposition == CREATE_NEW && createBefore != nullptr && createBefore())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return kRealCalls.CreateFileW(path, access, sharing, security, disposition, flags, model);
}

BOOL WINAPI readAsked(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED at) {
  std::size_t allowed = size;
  // A read with an OVERLAPPED is not asked about; `allowed` then still equals `size`, so it goes
  // through whole.
  if (at == nullptr && readBefore(allowed)) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  return kRealCalls.ReadFile(file, buffer, lowered(size, allowed), got, at);
}

BOOL WINAPI writeAsked(HANDLE file, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED at) {
  std::size_t allowed = size;
  if (writeBefore(allowed)) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return kRealCalls.WriteFile(file, data, lowered(size, allowed), put, at);
}

BOOL WINAPI seekAsked(HANDLE file, LARGE_INTEGER to, PLARGE_INTEGER now, DWORD from) {
  if (from == FILE_BEGIN && seekBefore()) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return kRealCalls.SetFilePointerEx(file, to, now, from);
}

BOOL WINAPI setSizeAsked(HANDLE file) {
  if (setSizeBefore()) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return kRealCalls.SetEndOfFile(file);
}

BOOL WINAPI flushAsked(HANDLE file) {
  if (flushBefore()) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return kRealCalls.FlushFileBuffers(file);
}

BOOL WINAPI sizeAsked(HANDLE file, PLARGE_INTEGER size) {
  if (sizeBefore()) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  return kRealCalls.GetFileSizeEx(file, size);
}

BOOL WINAPI freeSpaceAsked(LPCWSTR folder, PULARGE_INTEGER available, PULARGE_INTEGER total,
                           PULARGE_INTEGER free) {
  // The real call comes first, so a failure of its own is passed on with its own error and the
  // test's function is not run.
  if (!kRealCalls.GetDiskFreeSpaceExW(folder, available, total, free)) {
    return FALSE;
  }
  // The system lets a caller pass null for a figure it does not want.
  if (available != nullptr) {
    std::uint64_t bytes = available->QuadPart;
    freeSpaceFound(bytes);
    available->QuadPart = bytes;
  }
  return TRUE;
}

BOOL WINAPI reserveAsked(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information,
                         DWORD size) {
  // This call also sets other kinds of information, such as a new name or deletion, which pass
  // unasked.
  if (kind == FileAllocationInfo && reserveBefore()) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  return kRealCalls.SetFileInformationByHandle(file, kind, information, size);
}

BOOL WINAPI lockTakenElsewhere(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                               LPOVERLAPPED at) {
  // The offset comes in two 32-bit halves: OffsetHigh 1 and Offset 5 make 4294967301. Widening
  // before the shift keeps the upper half.
  const std::uint64_t offset = (std::uint64_t{at->OffsetHigh} << 32) | at->Offset;
  // Locks at other offsets stay real, so only the instance lock looks taken.
  if (offset == platform::kInstanceLockOffset) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  return kRealCalls.LockFileEx(file, flags, reserved, low, high, at);
}

}  // namespace

void onOpen(bool (*before)(bool readWrite)) {
  openBefore = before;
  platform::systemCalls.CreateFileW = openAsked;
}

void onCreate(bool (*before)()) {
  // openBefore is left as it is, so one test can ask about both kinds of open.
  createBefore = before;
  platform::systemCalls.CreateFileW = openAsked;
}

void onRead(bool (*before)(std::size_t& bytes)) {
  readBefore = before;
  platform::systemCalls.ReadFile = readAsked;
}

void onWrite(bool (*before)(std::size_t& bytes)) {
  writeBefore = before;
  platform::systemCalls.WriteFile = writeAsked;
}

void onSeek(bool (*before)()) {
  seekBefore = before;
  platform::systemCalls.SetFilePointerEx = seekAsked;
}

void onSetSize(bool (*before)()) {
  setSizeBefore = before;
  platform::systemCalls.SetEndOfFile = setSizeAsked;
}

void onFlush(bool (*before)()) {
  flushBefore = before;
  platform::systemCalls.FlushFileBuffers = flushAsked;
}

void onSize(bool (*before)()) {
  sizeBefore = before;
  platform::systemCalls.GetFileSizeEx = sizeAsked;
}

void onFreeSpace(void (*found)(std::uint64_t& freeBytes)) {
  freeSpaceFound = found;
  platform::systemCalls.GetDiskFreeSpaceExW = freeSpaceAsked;
}

void onReserve(bool (*before)()) {
  reserveBefore = before;
  platform::systemCalls.SetFileInformationByHandle = reserveAsked;
}

void lockHeld() {
  platform::systemCalls.LockFileEx = lockTakenElsewhere;
}

#else

namespace {

// O_TMPFILE carries O_DIRECTORY's bit as well, so it is matched whole.
bool makesAFile(int flags) {
  // For O_DIRECTORY alone the masked value is just that bit, not the whole of O_TMPFILE, so
  // opening a folder does not count as making a file.
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int openAsked(const char* path, int flags, mode_t mode) {
  const bool store = !makesAFile(flags) && (flags & O_DIRECTORY) == 0;
  // The access mode is a field of values, with O_RDONLY being 0, so it is masked out and compared
  // rather than tested as a bit.
  if ((store && openBefore != nullptr && openBefore((flags & O_ACCMODE) == O_RDWR)) ||
      (makesAFile(flags) && createBefore != nullptr && createBefore())) {
    errno = EACCES;
    return -1;
  }
  return kRealCalls.open(path, flags, mode);
}

ssize_t readAsked(int descriptor, void* buffer, size_t size) {
  std::size_t allowed = size;
  if (readBefore(allowed)) {
    errno = EIO;
    return -1;
  }
  // A lowered count gives a short read, as the system itself may. At 0 the read returns 0, which a
  // caller takes for the end of the file.
  return kRealCalls.read(descriptor, buffer, lowered(size, allowed));
}

ssize_t writeAsked(int descriptor, const void* data, size_t size) {
  std::size_t allowed = size;
  if (writeBefore(allowed)) {
    errno = EIO;
    return -1;
  }
  return kRealCalls.write(descriptor, data, lowered(size, allowed));
}

off_t seekAsked(int descriptor, off_t offset, int whence) {
  if (whence == SEEK_SET && seekBefore()) {
    errno = EIO;
    return -1;
  }
  return kRealCalls.lseek(descriptor, offset, whence);
}

int setSizeAsked(int descriptor, off_t size) {
  if (setSizeBefore()) {
    errno = EIO;
    return -1;
  }
  return kRealCalls.ftruncate(descriptor, size);
}

int flushAsked(int descriptor) {
  if (flushBefore()) {
    errno = EIO;
    return -1;
  }
  return kRealCalls.fsync(descriptor);
}

bool isRewriteByte(const struct flock* range) {
  return static_cast<std::uint64_t>(range->l_start) == platform::kWriteLockOffset;
}

// The whole-file read holds the rewrite byte shared while it reads; its
// first fstat then is the look at the size.
bool readingWhole = false;

int lockSeen(int descriptor, int command, struct flock* range) {
  // The real lock comes first, so that a refused one leaves readingWhole alone.
  const int result = kRealCalls.fcntlLock(descriptor, command, range);
  if (result == 0 && isRewriteByte(range)) {
    // A shared lock on the rewrite byte starts the span in which sizes are asked about; an unlock
    // or an exclusive lock on that byte ends it.
    readingWhole = range->l_type == F_RDLCK;
  }
  return result;
}

int sizeAsked(int descriptor, struct stat* info) {
  // readingWhole is tested first, so a function that counts its calls is not run for an fstat
  // outside the read.
  if (readingWhole && sizeBefore()) {
    errno = EIO;
    return -1;
  }
  return kRealCalls.fstat(descriptor, info);
}

int freeSpaceAsked(int descriptor, struct statvfs* volume) {
  const int result = kRealCalls.fstatvfs(descriptor, volume);
  if (result == 0) {
    // f_bavail counts units of f_frsize bytes: 1000 units of 4096 are 4096000 bytes. The cast
    // widens before the multiplication.
    std::uint64_t bytes = static_cast<std::uint64_t>(volume->f_bavail) * volume->f_frsize;
    const std::uint64_t found = bytes;
    freeSpaceFound(bytes);
    // A raised value is ignored. If 4096000 is lowered to 5000, the unit becomes 1 and the count
    // 5000; the other block counts in `volume` keep their old numbers.
    if (bytes < found) {
      // Counted in bytes from here on, so that any number of them can be
      // what is left.
      volume->f_frsize = 1;
      volume->f_bavail = static_cast<fsblkcnt_t>(bytes);
    }
  }
  return result;
}

int reserveAsked(int descriptor, off_t offset, off_t length) {
  if (reserveBefore()) {
    errno = ENOSPC;
    return -1;
  }
  return kRealCalls.fallocate(descriptor, offset, length);
}

int lockTakenElsewhere(int descriptor, int command, struct flock* range) {
  // Shared locks and unlocks of the instance byte pass, as do locks that start elsewhere.
  if (range->l_type == F_WRLCK &&
      static_cast<std::uint64_t>(range->l_start) == platform::kInstanceLockOffset) {
    errno = EAGAIN;
    return -1;
  }
  return kRealCalls.fcntlLock(descriptor, command, range);
}

}  // namespace

void onOpen(bool (*before)(bool readWrite)) {
  openBefore = before;
  platform::systemCalls.open = openAsked;
}

void onCreate(bool (*before)()) {
  createBefore = before;
  platform::systemCalls.open = openAsked;
}

void onRead(bool (*before)(std::size_t& bytes)) {
  readBefore = before;
  platform::systemCalls.read = readAsked;
}

void onWrite(bool (*before)(std::size_t& bytes)) {
  writeBefore = before;
  platform::systemCalls.write = writeAsked;
}

void onSeek(bool (*before)()) {
  seekBefore = before;
  platform::systemCalls.lseek = seekAsked;
}

void onSetSize(bool (*before)()) {
  setSizeBefore = before;
  platform::systemCalls.ftruncate = setSizeAsked;
}

void onFlush(bool (*before)()) {
  flushBefore = before;
  platform::systemCalls.fsync = flushAsked;
}

void onSize(bool (*before)()) {
  sizeBefore = before;
  // useRealCalls does not clear this flag, so one left true by an earlier test would make an
  // unrelated fstat count as the read's.
  readingWhole = false;
  // Two entries are replaced, because fstat alone cannot tell whose question it is; the locks seen
  // before it do.
  platform::systemCalls.fcntlLock = lockSeen;
  platform::systemCalls.fstat = sizeAsked;
}

void onFreeSpace(void (*found)(std::uint64_t& freeBytes)) {
  freeSpaceFound = found;
  platform::systemCalls.fstatvfs = freeSpaceAsked;
}

void onReserve(bool (*before)()) {
  reserveBefore = before;
  platform::systemCalls.fallocate = reserveAsked;
}

void lockHeld() {
  // onSize uses this entry too, so of the two the one called last has its lock function in place.
  platform::systemCalls.fcntlLock = lockTakenElsewhere;
}

#endif

void refuseReadWrite() {
  // The lambda must capture nothing, as only then does it convert to the plain function pointer
  // that onOpen takes.
  onOpen([](bool readWrite) { return readWrite; });
}

void refuseOpening() {
  // Refuses read-only opens as well; opens that make a new file are createBefore's matter and are
  // not refused here.
  onOpen([](bool) { return true; });
}

void failFlush() {
  // The replacement does not look at which file is flushed, so the flush of a backup copy fails
  // too.
  onFlush([] { return true; });
}

}  // namespace testing_support
