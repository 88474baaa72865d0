// The file operations the preference store needs, over the operating system's
// own calls: Win32 handles in the Windows build, POSIX descriptors natively.
// Every call reports failure through its return value; none throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// What an operation on a file came to, with the system's own code for it
// (errno natively, GetLastError on Windows; 0 when it went well). One
// family for every step of the held file: open, lock, rewrite, close.
enum class FileStatus : std::uint8_t {
  Done,
  NotFound,     // nothing at the path (or a folder on the way is missing)
  NameTooLong,  // the path, or one of its names, is longer than the system takes
  Refused,      // the file itself refuses this access: its permissions, its read-only
                // attribute, a read-only mount
  Held,         // another program or instance holds it: a sharing or lock violation, a lease
                // (natively EWOULDBLOCK), the instance lock or the rewrite byte
  Failed,       // anything else
};
struct FileResult {
  FileStatus status = FileStatus::Done;
  int code = 0;
};

// Opens an existing file into `file` (left invalid on failure).
//
// A read-write open also takes the tool's own advisory lock, released with
// the handle, so that two instances never rewrite one file at once. When
// another instance holds it, the open fails as Held, and openHeldFile
// waits for it. The lock is one byte far beyond any real data, so on
// Windows, where a locked range refuses other readers, it stops nobody
// from reading the file; Wine turns it into a POSIX lock, which the native
// build's open-file-description lock on the same byte conflicts with, so a
// native and a Windows instance under Wine exclude each other too. An open
// refused because another program holds the file (on Windows a sharing or
// lock violation; natively another program's lease, which a non-blocking
// open meets as EWOULDBLOCK) is Held as well.
FileResult openExistingFile(std::u16string_view path, FileAccess access, FileShare share,
                            FileHandle& file);

// How far a held file is taken, changed only by the procedures below that
// take and release each step: none, open (a read-write one with the
// instance lock), and on top of that the rewrite byte shared while the
// file is read whole, or exclusive while it is rewritten (with the write
// lease where the system granted it).
enum class HoldLevel : std::uint8_t { None, Open, Reading, Rewriting, RewritingLeased };

// The one record of an open preference file: its handle, the path it was
// opened by, how (read-write, or read only), its state as read (read-write
// only: what a rewrite checks the path against), the hold, and the run's
// one wait (its notice, and the time it has spent waiting).
struct HeldFile {
  FileHandle handle;
  std::u16string path;
  FileAccess access = FileAccess::Read;
  FileState asRead;
  HoldLevel level = HoldLevel::None;
  Wait wait;
};

// Opens `path` the way the store does, into `file` (which must hold
// nothing). The read-write open (sharing reads) comes first; while it is
// refused because another program or instance holds the file, it is asked
// again for the run's one wait (platform/wait.h), `notice` told when the
// wait begins, even where reading alone would work. Done: open for reading
// and writing. A refusal of the file itself (Refused, NotFound, ...) opens
// it for reading (sharing reads, else reads and writes) at once; a hold
// that outlasts the wait does so once the wait is over. Then the handle is
// open read-only and the result says why it is not read-write: Refused (or
// another of the file's own refusals) or Held. Else nothing is held and the
// result says why: Held when the hold outlasted the wait.
FileResult openHeldFile(HeldFile& file, std::u16string_view path, WaitNotice notice = {});

// While one instance rewrites a file, another that reads it whole must not
// read half of that write. A rewrite holds the rewrite byte from before it
// looks at the path to its last check (or restore); a whole-file read
// holds it shared. Each waits for the other within the run's one wait
// (moments, in practice), which an earlier step may have used up: Held
// when it is over, nothing taken. Natively each also takes the whole-file
// flock of the same kind, so that programs that lock with flock and the
// tool wait for each other. Where the file system has neither lock there
// is nothing to wait for, and the step is taken.
//
// Natively beginRewrite also asks for a write lease where the system grants
// one (Linux, F_SETLEASE: only while no other program has the file open):
// another program's open then waits until endRewrite, or until the kernel
// breaks the lease. It is a courtesy and no promise: the rewrite's checks
// (prefs/rewrite.h) run whether it was granted or not.
FileResult beginReading(HeldFile& file);
void endReading(HeldFile& file);
FileResult beginRewrite(HeldFile& file);
void endRewrite(HeldFile& file);

// Lets go of whatever the record holds, writing nothing; it holds nothing
// after.
void releaseHeldFile(HeldFile& file);

// The file's size in bytes, or -1.
std::int64_t fileSizeOf(FileHandle file);

// Reads at most `size` bytes at the current position; the count read, 0 at
// the end of the file, -1 on failure. Callers loop until they have enough.
std::int64_t readSome(FileHandle file, char* buffer, std::size_t size);

// Reads at most `size` bytes at `offset`, for checking what the file holds
// (pread natively, ReadFile given an offset on Windows: a test tells it
// from the reads of the file's content); the count read, 0 at the end, -1
// on failure.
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

// The state of the open file. False when the system cannot say.
bool fileStateOf(FileHandle file, FileState& state);

// True when `path` still names the file `file` reaches, and that file
// still has the size and modification time of `asRead`. False when the
// path is gone, names another file, or the file changed since.
bool pathStillNames(std::u16string_view path, FileHandle file, const FileState& asRead);

// Whether `path` still names the file `file` reaches (same volume and
// index), whatever its size and time: after a rewrite, its own writes have
// moved those on.
bool pathNamesFile(std::u16string_view path, FileHandle file);

// Loops over writeSome until all `size` bytes are out; false otherwise.
bool writeAll(FileHandle file, const char* data, std::size_t size);

}  // namespace platform
