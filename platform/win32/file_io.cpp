// Win32 implementation of the file operations, for the Windows build.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/file_io.h"
#include "platform/system_calls.h"
#include "platform/win32/long_path.h"

namespace platform {

namespace {

HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file.native);
}

FileHandle fromHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) {
    return {};
  }
  return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kMaxChunk = 1u << 30;



// A lock's attempt: taken, held by another, or a file system without locks
// (anything else): nothing to exclude with, so nothing to wait for.
FileResult lockResultOf(BOOL taken) {
  if (taken) {
    return {};
  }
  const DWORD code = GetLastError();
  return code == ERROR_LOCK_VIOLATION || code == ERROR_SHARING_VIOLATION ? failedWith(static_cast<int>(code))
                                                                         : FileResult{};
}

OVERLAPPED lockRange(std::uint64_t offset = kInstanceLockOffset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

// The instance lock of a read-write open, without waiting.
FileResult takeInstanceLock(HANDLE handle) {
  OVERLAPPED at = lockRange();
  return lockResultOf(systemCalls.LockFileEx(handle,
                                             LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                             static_cast<DWORD>(kInstanceLockLength), 0, &at));
}

std::int64_t ticksOf(FILETIME time) {
  return static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

bool stateOfHandle(HANDLE handle, FileState& state) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!systemCalls.GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  state.volume = info.dwVolumeSerialNumber;
  state.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  state.size =
      static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  state.modified = ticksOf(info.ftLastWriteTime);
  return true;
}

}  // namespace

FileResult openExistingFile(std::u16string_view path, FileAccess access, FileShare share,
                            FileHandle& file) {
  file = {};
  std::wstring wide;
  if (!toSystemPath(path, wide)) {
    return failedWith(static_cast<int>(GetLastError()));
  }
  const DWORD desired =
      access == FileAccess::ReadWrite ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
  const DWORD sharing =
      share == FileShare::Read ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE);
  const HANDLE handle = systemCalls.CreateFileW(wide.c_str(), desired, sharing, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return failedWith(static_cast<int>(GetLastError()));
  }
  if (access == FileAccess::ReadWrite) {
    const FileResult locked = takeInstanceLock(handle);
    if (!locked.done) {
      CloseHandle(handle);
      return locked;
    }
  }
  file = fromHandle(handle);
  return {};
}

std::int64_t fileSizeOf(FileHandle file) {
  LARGE_INTEGER size{};
  if (!systemCalls.GetFileSizeEx(handleOf(file), &size)) {
    return -1;
  }
  return size.QuadPart;
}

std::int64_t readSome(FileHandle file, char* buffer, std::size_t size) {
  const std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  DWORD got = 0;
  if (!systemCalls.ReadFile(handleOf(file), buffer, static_cast<DWORD>(asked), &got, nullptr)) {
    return -1;
  }
  return got;
}

std::int64_t readAt(FileHandle file, std::int64_t offset, char* buffer, std::size_t size) {
  const std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  if (!systemCalls.ReadFile(handleOf(file), buffer, static_cast<DWORD>(asked), &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) {
      return 0;
    }
    return -1;
  }
  return got;
}

std::int64_t writeSome(FileHandle file, const char* data, std::size_t size) {
  const std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  DWORD put = 0;
  if (!systemCalls.WriteFile(handleOf(file), data, static_cast<DWORD>(asked), &put, nullptr)) {
    return -1;
  }
  return put;
}

std::int64_t appendSome(FileHandle file, const char* data, std::size_t size,
                        std::int64_t& landedAt) {
  const std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  // Both halves all ones: at the end of the file as it is when the write
  // is made. The handle is synchronous, so the position moves to the end
  // of what was written.
  OVERLAPPED atEnd{};
  atEnd.Offset = 0xFFFFFFFFu;
  atEnd.OffsetHigh = 0xFFFFFFFFu;
  DWORD put = 0;
  LARGE_INTEGER end{};
  if (!systemCalls.WriteFile(handleOf(file), data, static_cast<DWORD>(asked), &put, &atEnd) ||
      !systemCalls.SetFilePointerEx(handleOf(file), LARGE_INTEGER{}, &end, FILE_CURRENT)) {
    return -1;
  }
  landedAt = end.QuadPart - put;
  return put;
}

bool seekTo(FileHandle file, std::int64_t offset) {
  if (offset < 0) {
    return false;
  }
  LARGE_INTEGER target{};
  target.QuadPart = offset;
  return systemCalls.SetFilePointerEx(handleOf(file), target, nullptr, FILE_BEGIN) != 0;
}

bool setFileSize(FileHandle file, std::int64_t size) {
  LARGE_INTEGER end{};
  end.QuadPart = size;
  return systemCalls.SetFilePointerEx(handleOf(file), end, nullptr, FILE_BEGIN) != 0 &&
         systemCalls.SetEndOfFile(handleOf(file)) != 0;
}

bool flushToDisk(FileHandle file) {
  return systemCalls.FlushFileBuffers(handleOf(file)) != 0;
}

void closeFile(FileHandle& file) {
  if (isOpen(file)) {
    // Windows frees a closed handle's locks only when it gets round to it;
    // the next instance should not find it still held. (A read-only handle
    // holds none, and the call then fails harmlessly.)
    OVERLAPPED at = lockRange();
    UnlockFileEx(handleOf(file), 0, static_cast<DWORD>(kInstanceLockLength), 0, &at);
    CloseHandle(handleOf(file));
    file = {};
  }
}

bool fileStateOf(FileHandle file, FileState& state) {
  return stateOfHandle(handleOf(file), state);
}

namespace {

// The state of the file `path` names now. Asking for no access at all
// opens it whatever its sharing.
bool stateAtPath(const NativePath& wide, FileState& state) {
  if (wide.empty()) {
    return false;
  }
  const HANDLE named = systemCalls.CreateFileW(
      wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = stateOfHandle(named, state);
  CloseHandle(named);
  return known;
}

}  // namespace

// While we hold the file with FILE_SHARE_READ no Windows program can write,
// rename or delete it; this still sees what a native program does to it
// under Wine.
NativePath nativePathOf(std::u16string_view path) {
  std::wstring wide;
  return toSystemPath(path, wide) ? wide : std::wstring();
}

bool pathStillNames(const NativePath& path, FileHandle file, const FileState& asRead) {
  FileState atPath;
  FileState now;
  return stateAtPath(path, atPath) && fileStateOf(file, now) && atPath == now && now == asRead;
}

bool pathNamesFile(const NativePath& path, FileHandle file) {
  FileState atPath;
  FileState now;
  return stateAtPath(path, atPath) && fileStateOf(file, now) && atPath.volume == now.volume &&
         atPath.index == now.index;
}

// The sharing mode of the held file's handle already keeps other writers out.
bool keepOthersOut(FileHandle) {
  return false;
}
void letOthersIn(FileHandle) {}

// Another program's sharing mode (under Wine also a native program's
// lease, met as EWOULDBLOCK) or lock, or another instance.
update::Outcome outcomeOf(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return update::Outcome::Held;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return update::Outcome::TooLarge;
    default:
      return update::Outcome::Unreadable;
  }
}

FileResult failedWith(int code) {
  return {false, outcomeOf(code), code};
}

FileResult tryWriteLock(FileHandle file, WriteLock kind) {
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY |
                      (kind == WriteLock::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : DWORD{0});
  OVERLAPPED at = lockRange(kWriteLockOffset);
  return lockResultOf(systemCalls.LockFileEx(handleOf(file), flags, 0, 1, 0, &at));
}

// Polled: a lock held by a native program under Wine would never wake a
// waiting LockFileEx. The pause lasts a timer tick, whatever it asks for.
void pauseBeforeRetry() {
  Sleep(2);
}

void releaseWriteLock(FileHandle file) {
  OVERLAPPED at = lockRange(kWriteLockOffset);
  UnlockFileEx(handleOf(file), 0, 1, 0, &at);
}

// ---- The disk under a file.
//
// Free space and reservation on Windows: the volume under the handle's
// final path, and the file's allocation size.

namespace {

// The folder the file is in, in the long form GetFinalPathNameByHandleW
// gives; GetDiskFreeSpaceExW takes any folder of the volume.
bool folderOf(HANDLE handle, std::wstring& folder) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= path.size()) {
    path.assign(length + 1, L'\0');
    length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= path.size()) {
    return false;
  }
  path.resize(length);
  const std::size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) {
    return false;
  }
  folder = path.substr(0, slash + 1);
  return true;
}

// File systems known to overwrite a block of a file in place. ReFS writes
// changed blocks elsewhere (integrity streams); any other name is not
// known, and gets the copy-on-write margin, the safe side.
bool overwritesInPlace(std::wstring_view name) {
  return name == L"NTFS" || name == L"FAT" || name == L"FAT32" || name == L"exFAT";
}

// Wine names every Unix file system "NTFS", btrfs included, so there the
// name tells nothing about what lies under it.
bool runsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool diskSpaceOf(FileHandle file, DiskSpace& space) {
  std::wstring folder;
  ULARGE_INTEGER available{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folderOf(handleOf(file), folder) ||
      !systemCalls.GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) ||
      !systemCalls.GetFileInformationByHandle(handleOf(file), &info)) {
    return false;
  }
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  space.freeBytes =
      static_cast<std::int64_t>(available.QuadPart > limit ? limit : available.QuadPart);
  wchar_t systemName[MAX_PATH + 1] = {};
  space.copyOnWrite = runsUnderWine() ||
                      !GetVolumeInformationByHandleW(handleOf(file), nullptr, 0, nullptr, nullptr,
                                                     nullptr, systemName, MAX_PATH + 1) ||
                      !overwritesInPlace(systemName);
  space.sparse = (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
  return true;
}

bool reserveSpace(FileHandle file, std::int64_t offset, std::int64_t length) {
  LARGE_INTEGER size{};
  if (length <= 0) {
    return true;
  }
  if (!systemCalls.GetFileSizeEx(handleOf(file), &size)) {
    return true;
  }
  // Bytes inside the file are overwritten where they lie. (And the
  // allocation must never be set below the size: that would cut the file.)
  if (offset + length <= size.QuadPart) {
    return true;
  }
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = offset + length;
  if (systemCalls.SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &allocation,
                                             sizeof allocation)) {
    return true;
  }
  return GetLastError() != ERROR_DISK_FULL;
}

// ---- The whole-file read's buffer.

void FreeReadBuffer::operator()(char* bytes) const {
  std::free(bytes);
}

ReadBuffer allocateReadBuffer(std::size_t size) {
  // malloc(0) may give null, which would read as "no memory".
  return ReadBuffer(static_cast<char*>(std::malloc(size == 0 ? 1 : size)));
}

// ---- The ends held while a file is written.

namespace {

// Shared with the console's handler, which Windows runs on a thread of its
// own: whether the file is being written, and whether an end came
// meanwhile. A process has one console, so this is one state too.
SRWLOCK stateLock = SRWLOCK_INIT;
CONDITION_VARIABLE wholeAgain = CONDITION_VARIABLE_INIT;
bool writing = false;
bool endAsked = false;

BOOL WINAPI endOnceWhole(DWORD) {
  AcquireSRWLockExclusive(&stateLock);
  if (writing) {
    endAsked = true;
    systemCalls.pauseAt(Moment::EndHeld);
    while (writing) {
      SleepConditionVariableSRW(&wholeAgain, &stateLock, INFINITE, 0);
    }
  }
  ReleaseSRWLockExclusive(&stateLock);
  return FALSE;  // the default handler ends the process
}

}  // namespace

bool holdEndingSignals(EndingSignals& held) {
  AcquireSRWLockExclusive(&stateLock);
  writing = true;
  ReleaseSRWLockExclusive(&stateLock);
  held.held = true;
  return true;
}

void releaseEndingSignals(EndingSignals& held) {
  if (!held.held) {
    return;
  }
  held.held = false;
  AcquireSRWLockExclusive(&stateLock);
  writing = false;
  const bool ending = endAsked;
  ReleaseSRWLockExclusive(&stateLock);
  WakeAllConditionVariable(&wholeAgain);
  if (ending) {
    // The handler's thread ends the process now. This one does nothing
    // more meanwhile: the run's own report and exit code would say it
    // ended as it would have without the end.
    for (;;) {
      Sleep(INFINITE);
    }
  }
}

bool holdConsoleEndsWhileWriting() {
  return SetConsoleCtrlHandler(endOnceWhole, TRUE) != FALSE;
}

}  // namespace platform
