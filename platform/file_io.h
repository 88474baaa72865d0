// The file operations the preference store needs, over the operating system's
// own calls: Win32 handles in the Windows build, POSIX descriptors natively.
// Every call reports failure through its return value; none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/wait.h"

namespace platform {

// An open file. `native` is a HANDLE on Windows and a descriptor natively.
struct FileHandle {
  std::intptr_t native = -1;
};

bool isOpen(FileHandle file);

enum class FileAccess { Read, ReadWrite };

// Which other openers the file admits while we hold it. Windows enforces it;
// POSIX has no equivalent, so it is ignored natively.
enum class FileShare { Read, ReadWrite };

// Opens an existing file. An invalid handle on failure.
//
// A read-write open also takes the tool's own advisory lock, released with
// the handle, so that two instances never rewrite one file at once. When
// another instance holds it, the open fails (lastFailure() says
// HeldByAnotherInstance), and openPreferenceFile waits for it. The lock is one
// byte far beyond any real data, so on Windows, where a locked range
// refuses other readers, it stops nobody from reading the file; Wine turns
// it into a POSIX lock, which the native build's open-file-description lock
// on the same byte conflicts with, so a native and a Windows instance under
// Wine exclude each other too.
// An open refused because another program holds the file (on Windows a
// sharing or lock violation; natively another program's lease, which a
// non-blocking open meets as EWOULDBLOCK) says HeldByAnotherProgram.
FileHandle openExistingFile(std::u16string_view path, FileAccess access, FileShare share);

// How openPreferenceFile opened the file.
enum class OpenedAs : std::uint8_t {
  ReadWrite,  // for reading and writing, with the instance lock
  ReadOnly,   // for reading only: it could not be had for writing
  Held,       // another program or instance held it for all of the wait
  Failed,     // no attempt opened it, for another reason (lastFailure())
};

// Opens a preference file the way the store does: for reading and writing
// sharing reads, else for reading sharing reads, else for reading sharing
// reads and writes. While another instance holds the instance lock, or no
// attempt opens the file because another program holds it, all of them
// are tried again, for the tool's one wait (platform/wait.h). A file that
// opens for reading only is taken at once, without waiting.
// `notice` is told when the wait begins.
OpenedAs openPreferenceFile(std::u16string_view path, FileHandle& file, WaitNotice notice = {});

// The file's size in bytes, or -1.
std::int64_t fileSizeOf(FileHandle file);

// Reads at most `size` bytes at the current position; the count read, 0 at
// the end of the file, -1 on failure. Callers loop until they have enough.
std::int64_t readSome(FileHandle file, char* buffer, std::size_t size);

// Reads at most `size` bytes at `offset`, for checking what the file holds
// (the fault hook sees it as ReadBack, apart from the reads of the file's
// content); the count read, 0 at the end, -1 on failure.
std::int64_t readAt(FileHandle file, std::int64_t offset, char* buffer, std::size_t size);

// Writes at most `size` bytes at the current position; the count written or
// -1. Callers loop until everything is out.
std::int64_t writeSome(FileHandle file, const char* data, std::size_t size);

// Writes at most `size` bytes at the end the file has at that moment, after
// whatever another program appended meanwhile (natively O_APPEND for this
// write; on Windows the write-to-end offset), so that the write can never
// land on bytes another program appended; the count written or -1, and
// `landedAt` the offset the first of them went to.
std::int64_t appendSome(FileHandle file, const char* data, std::size_t size,
                        std::int64_t& landedAt);

// Moves the position to `offset` bytes from the start.
bool seekTo(FileHandle file, std::int64_t offset);

// Cuts or extends the file to exactly `size` bytes.
bool setFileSize(FileHandle file, std::int64_t size);

// Pushes written data through to the device.
bool flushToDisk(FileHandle file);

void closeFile(FileHandle& file);

// Which file a handle reaches and what it looked like: enough to tell,
// just before writing, whether another program has changed, replaced or
// deleted the file since it was read.
struct FileState {
  std::uint64_t volume = 0;  // device, or the volume's serial number
  std::uint64_t index = 0;   // inode, or the NTFS file index
  std::int64_t size = -1;
  std::int64_t modified = 0;  // nanoseconds (POSIX) or 100 ns ticks (Windows)

  friend bool operator==(const FileState&, const FileState&) = default;
};

// The state of the open file. False when the system cannot say.
bool fileStateOf(FileHandle file, FileState& state);

// True when `path` still names the file `file` reaches, and that file
// still has the size and modification time of `asRead`. False when the
// path is gone, names another file, or the file changed since.
bool pathStillNames(std::u16string_view path, FileHandle file, const FileState& asRead);

// Why the last failed call of this layer failed, as far as callers care,
// and the system's own code for it (errno, or GetLastError on Windows).
enum class FailureKind : std::uint8_t {
  None,
  NotFound,               // nothing at the path (or a folder on the way is missing)
  NameTooLong,            // the path, or one of its names, is longer than the system takes
  HeldByAnotherInstance,  // another instance of the tool has the file open for writing
  HeldByAnotherProgram,   // another program's sharing mode, lock or lease refused the open
  Other,
};
FailureKind lastFailure();
int lastSystemError();

// While one instance rewrites a file, another that found it held and reads
// it only must not read half of that write. A rewrite holds this from
// before it looks at the path to its last check (or restore); whole-file
// reads hold it shared. Each waits for the other a bounded time (moments,
// in practice). A rewrite that cannot have it writes nothing (false);
// where the file system has no locks there is nothing to wait for.
//
// Natively the rewrite also asks for a write lease where the system grants
// one (Linux, F_SETLEASE: only while no other program has the file open):
// another program's open then waits until endRewrite, or until the kernel
// breaks the lease. It is a courtesy and no promise: the rewrite's checks
// (prefs/rewrite.h) run whether it was granted or not.
bool beginRewrite(FileHandle file, WaitNotice notice = {});
void endRewrite(FileHandle file);

// Whether `path` still names the file `file` reaches (same volume and
// index), whatever its size and time: after a rewrite, its own writes have
// moved those on.
bool pathNamesFile(std::u16string_view path, FileHandle file);

// Loops over writeSome until all `size` bytes are out; false otherwise.
bool writeAll(FileHandle file, const char* data, std::size_t size);

}  // namespace platform
