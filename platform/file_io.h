// The system layer's file operations: each call does one thing over the
// operating system's own (Win32 handles in the Windows build, POSIX
// descriptors natively), reports failure through its return value with
// the system's code left in errno or GetLastError, and never throws. Below
// them in this header: the held file and its steps, the one wait, the
// tool's locks, the disk's free space, the whole-file read, and the
// signals held while a file is written. Every system call these make on
// a file goes through platform/system_calls.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "update/outcome.h"

// The deadline in seconds, as a number and as the text the messages and
// the help print, from this one definition.
#define KWU_WAIT_SECONDS 10
#define KWU_WAIT_TEXT_(seconds) #seconds
#define KWU_WAIT_TEXT(seconds) KWU_WAIT_TEXT_(seconds)
#define KWU_WAIT_SECONDS_TEXT KWU_WAIT_TEXT(KWU_WAIT_SECONDS)

namespace platform {

// ---- The one wait.
//
// The one way the tool waits for something another program (or another
// copy of the tool) holds: the instance lock and the rewrite byte (and a
// lock another program holds over them, natively also its flock), another
// program's lease on the file, and on Windows a sharing or lock violation
// on every way of opening it. One loop, one steady clock, one deadline for
// the whole run.

// A write or a read of a preference file takes moments; what is held for
// longer than this is held on purpose (an editor, a stopped process).
constexpr int kWaitSeconds = KWU_WAIT_SECONDS;

// Told once, when the run's wait begins (the first attempt found the
// thing held), so that a front end can say why nothing seems to happen
// for a while. The one call that goes up from here: the front end passes
// it down as data.
struct WaitNotice {
  void (*started)(void* context) = nullptr;
  void* context = nullptr;
};

// A run's one wait, kept in the held file's record: every hold the run
// meets (the open, the lock bytes, the lease, the rewrite byte) draws on
// one allowance of kWaitSeconds, so a file held for good costs one wait,
// not one per step, and the notice is told once. Only time spent waiting
// counts: the moments between two steps (a box the user reads, a backup
// copy) do not.
struct Wait {
  WaitNotice notice;
  bool told = false;
  std::chrono::steady_clock::duration spent{};
};

// Makes `attempt` until it is Done or the run's wait is over by a steady
// clock: wall time, however long each pause really lasts (a Sleep(2) on
// Windows takes a whole timer tick, about 15.6 ms) and however the system
// clock is set meanwhile. The first refusal of the run tells the notice;
// once the allowance is spent, one attempt is made and no pause. The attempts are polled, not
// waited for in the kernel: a lock held by a native program under Wine would never wake a Windows
// wait, and a refused open has nothing to wait on. False when the time ran out with the thing still
// held.
bool waitWhileHeld(const std::function<bool()>& heldNow, Wait& wait);

// ---- Files, the held file and its steps.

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

// What a step of the held file (open, lock, read) came to: done, or the
// run's end it means with the system's own code for it (errno natively,
// GetLastError on Windows; 0 when it gave none). Each build turns a code
// into that end once, where the step fails (outcomeOf); nothing above
// renames it.
struct FileResult {
  bool done = true;
  update::Outcome end = update::Outcome::Unreadable;  // not done: Held, Unreadable or TooLarge
  int code = 0;
};

// The end a failed step's `code` means: Held while another program or
// instance holds the file (a sharing or lock violation, a lease: natively
// EWOULDBLOCK, the instance lock or the rewrite byte), TooLarge when
// memory ran out, else Unreadable.
update::Outcome outcomeOf(int code);
FileResult failedWith(int code);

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

// A path in the system's own form, made once when a file is opened, so that
// the looks at the path while it is written convert nothing: natively its
// bytes, on Windows the form CreateFileW takes (the "\\?\" one beyond
// MAX_PATH). Empty when no file can have that name.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif
NativePath nativePathOf(std::u16string_view path);

// The one record of an open preference file: its handle, the path it was
// opened by, how (read-write, or read only), its state as read (read-write
// only: what a rewrite checks the path against), the hold, and the run's
// one wait (its notice, and the time it has spent waiting). Only the
// procedures below change it; the update reads it through them.
struct HeldFile {
  FileHandle handle;
  NativePath path;
  FileAccess access = FileAccess::Read;
  FileState asRead;
  HoldLevel level = HoldLevel::None;
  Wait wait;
};

// Opens `path` the way an update does, into `file` (which must hold
// nothing). The read-write open (sharing reads) comes first; while it is
// refused because another program or instance holds the file, it is asked
// again for the run's one wait (above), `notice` told when the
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
// (update/rewrite.cpp) run whether it was granted or not.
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
bool pathStillNames(const NativePath& path, FileHandle file, const FileState& asRead);

// Whether `path` still names the file `file` reaches (same volume and
// index), whatever its size and time: after a rewrite, its own writes have
// moved those on.
bool pathNamesFile(const NativePath& path, FileHandle file);

// Loops over writeSome until all `size` bytes are out; false otherwise.
bool writeAll(FileHandle file, const char* data, std::size_t size);

// ---- The locks.
//
// The tool's locks on a preference file, for both builds: where they lie,
// and each build's one attempt at them (platform/*/file_io.cpp), which the
// held file's steps in platform/file_io_common.cpp wait on. The instance
// lock is one byte at 2^62, far beyond any real data. Windows refuses other
// handles' reads of a locked range, so the lock must never cover data; and
// the byte must be the same in both builds, because under Wine the Windows
// build's lock becomes a POSIX lock on that byte, which is what the native
// build's lock must meet.

constexpr std::uint64_t kInstanceLockOffset = std::uint64_t{1} << 62;
constexpr std::uint64_t kInstanceLockLength = 1;

// The byte next to it: held exclusively by an instance while it rewrites
// the file, and shared by any instance while it reads the file whole.
// Natively the whole file's flock goes with it, of the same kind: other
// programs lock whole files that way, and it meets no byte lock.
constexpr std::uint64_t kWriteLockOffset = kInstanceLockOffset + 1;

// The lock on kWriteLockOffset.
enum class WriteLock { Shared, Exclusive };

// One attempt, without waiting: Done when taken (natively the byte and
// the flock), or when the file system has no such locks (nothing to wait
// for, nothing to release); Held while another holds either, nothing
// taken. And the pause between two attempts of the wait (above).
FileResult tryWriteLock(FileHandle file, WriteLock kind);
void releaseWriteLock(FileHandle file);
void pauseBeforeRetry();

// The write lease of beginRewrite (platform/file_io.h): false where the
// system refuses it or has none (platform/linux/beyond_posix.cpp,
// natively). Released by letOthersIn.
bool keepOthersOut(FileHandle file);
void letOthersIn(FileHandle file);

// ---- The disk under a file.
//
// What the disk under an open file can still take, and a way to claim
// part of it before writing, so that a rewrite that cannot finish is
// refused before its first byte instead of failing half way.

struct DiskSpace {
  std::int64_t freeBytes = 0;  // available to this user
  // The file system writes every changed block to a new place (btrfs, ZFS,
  // bcachefs...), so overwriting a byte needs new space as well, and
  // putting it back after a failure needs new space once more.
  bool copyOnWrite = false;
  // The file has holes (fewer blocks on disk than its size): writing into
  // them takes new space even where the file system overwrites in place.
  bool sparse = false;
};

// False when the system cannot tell; callers then write without counting
// the room first.
bool diskSpaceOf(FileHandle file, DiskSpace& space);

// Allocates `length` bytes from `offset` without changing the file's size
// (its visible content stays as it is), so that writing them cannot run
// out of space. False only when the disk has not that much space (the
// system's code left as it set it); a file system that cannot reserve
// does nothing and says true.
bool reserveSpace(FileHandle file, std::int64_t offset, std::int64_t length);

// ---- The whole-file read.
//
// Memory for a file read whole in one go, and the read itself. Its own unit
// so that the system may be told how the memory will be used (see the
// POSIX version).

struct FreeReadBuffer {
  void operator()(char* bytes) const;
};
using ReadBuffer = std::unique_ptr<char[], FreeReadBuffer>;

// Room for `size` bytes, left uninitialised (filling a large file's buffer
// with zeros first would cost as much as reading it); null when there is
// not enough memory.
ReadBuffer allocateReadBuffer(std::size_t size);

// The file's bytes from its start, as they are at one moment: the size is
// taken and the bytes read while no other instance's rewrite is under way
// (beginReading), so a rewrite that grows or shrinks the file cannot leave
// a read of the old size over the new bytes. `fileSize` is the file's size
// once known (also when it is too large), else -1. Not done: Held (the
// rewrite byte held for all of the wait), TooLarge (more than this process
// can address, or than memory holds), else Unreadable.
FileResult readWholeFile(HeldFile& file, ReadBuffer& bytes, std::size_t& size,
                         std::int64_t& fileSize);

// ---- The ends held while a file is written.
//
// The requests that end a process (Ctrl-C, the terminal or console closed,
// a logout, a shutdown's TERM), held back while the file is being written:
// one that comes meanwhile ends the process once the file is whole again,
// as it would have ended it then, instead of leaving the file part old,
// part new. Natively the signals SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGPIPE are blocked and, when released, delivered with their own
// dispositions; on Windows the console's events wait in the handler
// that holdConsoleEndsWhileWriting installs.

// What holdEndingSignals took, for releaseEndingSignals to give back.
struct EndingSignals {
  bool held = false;
  std::uint8_t blockedBefore = 0;  // natively: those of them blocked already, which stay so
};

// From here until releaseEndingSignals, a request to end the process
// waits. False (nothing held) when the system refuses; the write then goes
// ahead as it would have.
bool holdEndingSignals(EndingSignals& held);

// Lets what `held` holds through: a request that came meanwhile ends the
// process now, before this returns. Nothing when nothing is held.
void releaseEndingSignals(EndingSignals& held);

#ifdef _WIN32
// For the console tool: installs the handler of its console's Ctrl-C,
// Ctrl-Break and close (Windows runs it on a thread of its own). While the
// file is being written it waits until the file is whole, then lets the
// default handler end the process, as it would have at once outside the
// write. False when the system refuses the handler.
bool holdConsoleEndsWhileWriting();
#endif

}  // namespace platform
