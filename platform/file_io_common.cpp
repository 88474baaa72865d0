// The held file's steps (open, the rewrite byte for a read or a rewrite,
// release) over each build's attempts, the one wait they all go through,
// and the whole-file read.
#include <chrono>
#include <cstdint>

#include "platform/file_io.h"
#include "platform/system_calls.h"

namespace platform {

bool isOpen(FileHandle file) {
  return file.native != -1;
}

bool waitWhileHeld(const std::function<bool()>& heldNow, Wait& wait) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point last = Clock::now();
  while (heldNow()) {
    if (wait.told && wait.spent >= std::chrono::seconds(kWaitSeconds)) {
      return false;
    }
    if (!wait.told) {
      wait.told = true;
      if (wait.notice.started != nullptr) {
        wait.notice.started(wait.notice.context);
      }
    }
    pauseBeforeRetry();
    const Clock::time_point now = Clock::now();
    wait.spent += now - last;
    last = now;
  }
  return true;
}

namespace {

bool isHeld(const FileResult& result) {
  return !result.done && result.end == update::Outcome::Held;
}

// Reading only, sharing reads, else sharing reads and writes (an editor
// that holds the file for writing admits no reader that refuses writers).
FileResult openForReading(std::u16string_view path, FileHandle& file) {
  const FileResult shared = openExistingFile(path, FileAccess::Read, FileShare::Read, file);
  if (shared.done) {
    return shared;
  }
  return openExistingFile(path, FileAccess::Read, FileShare::ReadWrite, file);
}

// Takes the rewrite byte as `kind` says, waiting while another holds it.
FileResult takeWriteLock(HeldFile& file, WriteLock kind) {
  FileResult last;
  waitWhileHeld(
      [&] {
        last = tryWriteLock(file.handle, kind);
        return isHeld(last);
      },
      file.wait);
  return last;
}

}  // namespace

FileResult openHeldFile(HeldFile& file, std::u16string_view path, WaitNotice notice) {
  file.path = nativePathOf(path);
  file.wait.notice = notice;
  // A hold (another program's sharing mode, lock or lease, or another
  // instance) is waited for, even where reading alone would work: the
  // holder lets go within moments (two copies of the tool at once). Only
  // the file's own refusal makes it read-only at once.
  FileResult readWrite;
  FileResult reading;
  FileResult held;
  const bool ended = waitWhileHeld(
      [&] {
        readWrite = openExistingFile(path, FileAccess::ReadWrite, FileShare::Read, file.handle);
        held = readWrite;
        if (readWrite.done || isHeld(readWrite)) {
          return isHeld(readWrite);
        }
        reading = openForReading(path, file.handle);
        held = reading;
        return isHeld(reading);
      },
      file.wait);
  if (readWrite.done) {
    // Taken before the read: a change between the two then shows as a
    // change, never the other way round. A file whose state the system
    // cannot give could never be checked before writing: it is not read.
    if (!fileStateOf(file.handle, file.asRead)) {
      closeFile(file.handle);
      return {false, update::Outcome::Unreadable, 0};
    }
    file.access = FileAccess::ReadWrite;
    file.level = HoldLevel::Open;
    return readWrite;
  }
  if (!ended) {
    // Held for all of the wait: read it if it can be read, naming the hold.
    reading = openForReading(path, file.handle);
  }
  if (!reading.done) {
    return ended ? reading : held;
  }
  file.access = FileAccess::Read;
  file.level = HoldLevel::Open;
  // Why it is not read-write: the file's own refusal, or the hold.
  return isHeld(held) ? held : readWrite;
}

FileResult beginReading(HeldFile& file) {
  const FileResult taken = takeWriteLock(file, WriteLock::Shared);
  if (taken.done) {
    file.level = HoldLevel::Reading;
  }
  return taken;
}

void endReading(HeldFile& file) {
  if (file.level == HoldLevel::Reading) {
    releaseWriteLock(file.handle);
    file.level = HoldLevel::Open;
  }
}

FileResult beginRewrite(HeldFile& file) {
  const FileResult taken = takeWriteLock(file, WriteLock::Exclusive);
  if (!taken.done) {
    return taken;
  }
  file.level = keepOthersOut(file.handle) ? HoldLevel::RewritingLeased : HoldLevel::Rewriting;
  systemCalls.pauseAt(Moment::RewriteLocked);
  return taken;
}

void endRewrite(HeldFile& file) {
  switch (file.level) {
    case HoldLevel::RewritingLeased:
      letOthersIn(file.handle);
      [[fallthrough]];
    case HoldLevel::Rewriting:
      releaseWriteLock(file.handle);
      file.level = HoldLevel::Open;
      break;
    case HoldLevel::None:
    case HoldLevel::Open:
    case HoldLevel::Reading:
      break;
  }
}

void releaseHeldFile(HeldFile& file) {
  endRewrite(file);
  endReading(file);
  // Closing the handle releases the instance lock with it.
  closeFile(file.handle);
  file = HeldFile{};
}

namespace {

// A read that ends early or fails says nothing of why the file cannot be
// read (code 0); memory for it says TooLarge.
FileResult readWhileHeld(FileHandle file, ReadBuffer& bytes, std::size_t& size,
                         std::int64_t& fileSize) {
  constexpr FileResult kCannotRead{false, update::Outcome::Unreadable, 0};
  constexpr FileResult kTooLarge{false, update::Outcome::TooLarge, 0};
  fileSize = fileSizeOf(file);
  if (fileSize < 0) {
    return kCannotRead;
  }
  // PTRDIFF_MAX: the largest object this process can address at all (on
  // 32 bits, 2 GiB less a byte).
  if (static_cast<std::uint64_t>(fileSize) > static_cast<std::uint64_t>(PTRDIFF_MAX)) {
    return kTooLarge;
  }
  size = static_cast<std::size_t>(fileSize);
  bytes = allocateReadBuffer(size);
  if (bytes == nullptr) {
    return kTooLarge;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t got = readSome(file, bytes.get() + done, size - done);
    if (got <= 0) {
      return kCannotRead;
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace

FileResult readWholeFile(HeldFile& file, ReadBuffer& bytes, std::size_t& size,
                         std::int64_t& fileSize) {
  fileSize = -1;
  // Bytes read while a rewrite holds the lock could be half old, half new.
  const FileResult reading = beginReading(file);
  if (!reading.done) {
    return reading;
  }
  const FileResult read = readWhileHeld(file.handle, bytes, size, fileSize);
  endReading(file);
  return read;
}

bool writeAll(FileHandle file, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t put = writeSome(file, data + done, size - done);
    if (put <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace platform
