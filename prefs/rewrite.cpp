#include "prefs/rewrite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk_space.h"
#include "platform/fault_hook.h"
#include "prefs/byte_range.h"

namespace prefs {
namespace {

// How many leading bytes `a` and `b` share.
std::size_t sharedPrefixSize(std::string_view a, std::string_view b) {
  // Block by block with memcmp, which compares many bytes per step; then
  // byte by byte inside the first block that differs.
  constexpr std::size_t kBlock = 4096;
  const std::size_t size = std::min(a.size(), b.size());
  std::size_t shared = 0;
  while (size - shared >= kBlock &&
         std::memcmp(a.data() + shared, b.data() + shared, kBlock) == 0) {
    shared += kBlock;
  }
  while (shared < size && a[shared] == b[shared]) {
    ++shared;
  }
  return shared;
}

// A piece that is a view of `before` at its own offset is equal without
// comparing it.
bool pieceEquals(std::string_view before, std::size_t at, std::string_view piece) {
  if (at > before.size() || piece.size() > before.size() - at) {
    return false;
  }
  return piece.data() == before.data() + at ||
         std::memcmp(before.data() + at, piece.data(), piece.size()) == 0;
}

// The new bytes are written in pieces aligned to the file's offsets, and a
// piece the file already holds is skipped: it is a whole block the file
// system need not touch, and a hole of a sparse file stays a hole where
// its bytes do not change.
constexpr std::size_t kBlock = 4096;

// Room kept free beyond the bytes themselves on a copy-on-write file
// system, whose metadata (checksums, extent trees) grows with every block
// it writes elsewhere.
constexpr std::int64_t kCopyOnWriteMargin = 1 << 20;

}  // namespace

// The bytes before `firstChange` are right already, and a write that
// breaks off cannot reach them.
ChangedBlocks changedBlocks(std::string_view before, std::span<const std::string_view> after,
                            std::size_t firstChange) {
  ChangedBlocks blocks;
  std::size_t at = 0;
  bool blockDiffers = false;
  std::size_t blockStart = 0;  // where the changed part of the current block begins
  const auto closeBlock = [&](std::size_t end) {
    if (blockDiffers) {
      if (!blocks.ranges.empty() && blocks.ranges.back().end == blockStart) {
        blocks.ranges.back().end = end;
      } else {
        blocks.ranges.push_back({blockStart, end});
      }
    }
    blockDiffers = false;
  };
  for (std::string_view piece : after) {
    if (at + piece.size() <= firstChange) {
      at += piece.size();
      continue;
    }
    if (at <= firstChange) {
      piece.remove_prefix(firstChange - at);
      at = firstChange;
      blockDiffers = true;
      blockStart = firstChange;
    }
    while (!piece.empty()) {
      const std::size_t blockEnd = (at / kBlock + 1) * kBlock;
      const std::string_view fragment = piece.substr(0, blockEnd - at);
      if (!blockDiffers && !pieceEquals(before, at, fragment)) {
        blockDiffers = true;
        blockStart = (at / kBlock) * kBlock;
      }
      at += fragment.size();
      piece.remove_prefix(fragment.size());
      if (at == blockEnd) {
        closeBlock(at);
      }
    }
  }
  closeBlock(at);
  blocks.afterSize = at;
  return blocks;
}

namespace {

// Walks the pieces forwards, writing the bytes of the ranges asked for.
// Small pieces are gathered so that a file of many short lines does not
// cost a system call each.
struct PieceWriter {
  std::span<const std::string_view> pieces;
  std::size_t index = 0;
  std::size_t pieceStart = 0;  // offset of pieces[index]
  std::string gathered;

  static constexpr std::size_t kGatherBytes = 64 * 1024;

  bool drain(platform::FileHandle file) {
    const bool written = platform::writeAll(file, gathered.data(), gathered.size());
    gathered.clear();
    return written;
  }

  bool write(platform::FileHandle file, ByteRange range) {
    if (!platform::seekTo(file, static_cast<std::int64_t>(range.begin))) {
      return false;
    }
    std::size_t at = range.begin;
    while (at < range.end && index < pieces.size()) {
      const std::string_view piece = pieces[index];
      if (pieceStart + piece.size() <= at) {
        pieceStart += piece.size();
        ++index;
        continue;
      }
      const std::size_t from = at - pieceStart;
      const std::string_view part =
          piece.substr(from, std::min(piece.size() - from, range.end - at));
      if (gathered.size() + part.size() > kGatherBytes && !gathered.empty() && !drain(file)) {
        return false;
      }
      if (part.size() >= kGatherBytes) {
        if (!platform::writeAll(file, part.data(), part.size())) {
          return false;
        }
      } else {
        gathered.reserve(kGatherBytes);
        gathered += part;
      }
      at += part.size();
    }
    return gathered.empty() || drain(file);
  }
};

bool writeBytes(platform::FileHandle file, std::string_view bytes, ByteRange range) {
  return platform::seekTo(file, static_cast<std::int64_t>(range.begin)) &&
         platform::writeAll(file, bytes.data() + range.begin, range.size());
}

// How far a rewrite got, so that putting the old bytes back touches only
// what it may have changed.
struct Progress {
  std::size_t reached = 0;  // every byte the rewrite may have written lies below this
  bool cut = false;         // the file may have been cut to the new, smaller size
};

enum class WriteEnd : std::uint8_t { Done, Failed, OtherWriter };

WriteEnd writeBlocks(platform::FileHandle file, std::string_view before,
                     std::span<const std::string_view> after, const ChangedBlocks& blocks,
                     Progress& progress) {
  PieceWriter writer;
  writer.pieces = after;
  for (const ByteRange& range : blocks.ranges) {
    // Bytes another program appends while this rewrite runs land at the
    // old end, where the growth would write over them and no later look
    // could tell (measured: a rewrite stopped past the kernel's lease-break
    // time, another program's line lost). So the part below the old end
    // goes first, then the size is looked at, then the growth.
    const std::size_t oldEnd = before.size();
    const std::size_t split = std::clamp(oldEnd, range.begin, range.end);
    progress.reached = split;
    if (split > range.begin && !writer.write(file, {range.begin, split})) {
      return WriteEnd::Failed;
    }
    if (split == oldEnd && range.end > oldEnd &&
        platform::fileSizeOf(file) != static_cast<std::int64_t>(oldEnd)) {
      return WriteEnd::OtherWriter;
    }
    progress.reached = range.end;
    if (range.end > split && !writer.write(file, {split, range.end})) {
      return WriteEnd::Failed;
    }
  }
  platform::faultInjected(platform::FileOp::BeforeCut);
  // What this rewrite left: the old size, or more where it wrote beyond
  // it. Any other size is another program's doing, and cutting the file
  // now would throw its bytes away.
  if (platform::fileSizeOf(file) !=
      static_cast<std::int64_t>(std::max(before.size(), blocks.afterSize))) {
    return WriteEnd::OtherWriter;
  }
  if (blocks.afterSize != before.size()) {
    progress.cut = blocks.afterSize < before.size();
    if (!platform::setFileSize(file, static_cast<std::int64_t>(blocks.afterSize))) {
      return WriteEnd::Failed;
    }
  }
  return platform::flushToDisk(file) ? WriteEnd::Done : WriteEnd::Failed;
}

bool isAllZero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

// Whether the file, from `offset` on, holds `pieces` laid end to end: read
// back through the handle a block at a time (no second copy of the file).
bool fileMatchesAt(platform::FileHandle file, std::int64_t offset,
                   std::span<const std::string_view> pieces) {
  std::size_t remaining = 0;
  for (const std::string_view piece : pieces) {
    remaining += piece.size();
  }
  // Small enough to stay in the processor's cache between the read that
  // fills it and the compare (docs/benchmarks.md: a twentieth faster on
  // 10 MB rewritten than 1 MiB blocks).
  constexpr std::size_t kReadBlock = 128 << 10;
  std::string block;
  try {
    block.resize(std::min(remaining, kReadBlock));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t index = 0;
  std::size_t within = 0;  // how much of pieces[index] is compared
  while (remaining > 0) {
    const std::size_t want = std::min(block.size(), remaining);
    for (std::size_t got = 0; got < want;) {
      const std::int64_t read = platform::readAt(file, offset, block.data() + got, want - got);
      if (read <= 0) {
        return false;
      }
      got += static_cast<std::size_t>(read);
      offset += read;
    }
    for (std::size_t at = 0; at < want;) {
      while (within == pieces[index].size()) {
        ++index;
        within = 0;
      }
      const std::size_t n = std::min(pieces[index].size() - within, want - at);
      if (std::memcmp(block.data() + at, pieces[index].data() + within, n) != 0) {
        return false;
      }
      at += n;
      within += n;
    }
    remaining -= want;
  }
  return true;
}

// Whether the file holds exactly `pieces` laid end to end.
bool fileHolds(platform::FileHandle file, std::span<const std::string_view> pieces) {
  std::int64_t total = 0;
  for (const std::string_view piece : pieces) {
    total += static_cast<std::int64_t>(piece.size());
  }
  return platform::fileSizeOf(file) == total && fileMatchesAt(file, 0, pieces);
}

// Whether the file has the size `blocks` give and holds `after`'s bytes in every
// range the rewrite wrote. The bytes it did not write are not read again:
// a change another program made there is still in the file, not lost.
bool verifyWritten(platform::FileHandle file, std::span<const std::string_view> after,
                   const ChangedBlocks& blocks) {
  if (platform::fileSizeOf(file) != static_cast<std::int64_t>(blocks.afterSize)) {
    return false;
  }
  std::vector<std::string_view> part;
  std::size_t index = 0;
  std::size_t pieceStart = 0;  // offset of after[index]
  try {
    for (const ByteRange& range : blocks.ranges) {
      part.clear();
      for (std::size_t at = range.begin; at < range.end;) {
        while (pieceStart + after[index].size() <= at) {
          pieceStart += after[index].size();
          ++index;
        }
        const std::size_t from = at - pieceStart;
        const std::size_t n = std::min(after[index].size() - from, range.end - at);
        part.push_back(after[index].substr(from, n));
        at += n;
      }
      if (!fileMatchesAt(file, static_cast<std::int64_t>(range.begin), part)) {
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    return false;  // not known to hold it
  }
  return true;
}

// Whether every byte of `before` that the rewrite will overwrite or cut
// away is still what the file holds: a change there by another program,
// even one that kept the size and the time (a coarse clock), would be lost.
// Bytes the rewrite does not touch are not looked at: a change there stays.
bool checkBytesToReplace(platform::FileHandle file, std::string_view before,
                         const ChangedBlocks& blocks) {
  const auto holds = [&](std::size_t begin, std::size_t end) {
    if (begin >= end) {
      return true;
    }
    const std::string_view part[] = {before.substr(begin, end - begin)};
    return fileMatchesAt(file, static_cast<std::int64_t>(begin), part);
  };
  for (const ByteRange& range : blocks.ranges) {
    if (!holds(range.begin, std::min(range.end, before.size()))) {
      return false;
    }
  }
  const std::size_t lastWritten = blocks.ranges.empty() ? 0 : blocks.ranges.back().end;
  return holds(std::max(blocks.afterSize, lastWritten), before.size());
}

CloseStatus restoreOriginal(platform::FileHandle file, std::string_view before,
                            const ChangedBlocks& blocks, const Progress& progress) {
  bool back = platform::setFileSize(file, static_cast<std::int64_t>(before.size()));
  for (const ByteRange& range : blocks.ranges) {
    const ByteRange touched{range.begin, std::min({range.end, progress.reached, before.size()})};
    if (touched.begin >= touched.end) {
      break;
    }
    back = writeBytes(file, before, touched) && back;
  }
  if (progress.cut) {
    // The cut tail came back as zeros when the size was restored; only the
    // blocks that held something else need writing (holes stay holes).
    for (std::size_t at = blocks.afterSize; at < before.size();) {
      const std::size_t end = std::min((at / kBlock + 1) * kBlock, before.size());
      if (!isAllZero(before.substr(at, end - at))) {
        back = writeBytes(file, before, {at, end}) && back;
      }
      at = end;
    }
  }
  // A step of the restore can fail where nothing needed restoring (a size
  // limit refuses the old size the file still has; a full disk refuses to
  // rewrite a block the failed write never reached): what the file holds
  // decides, not what the steps said.
  const std::string_view original[] = {before};
  if (!back && !fileHolds(file, original)) {
    return CloseStatus::RestoreFailed;
  }
  return platform::flushToDisk(file) ? CloseStatus::WriteFailed : CloseStatus::RestoreUnflushed;
}

// Whether the disk can take the rewrite and a full restore, with the
// growth reserved. Where the system cannot tell, the rewrite goes ahead
// (failing part way still puts the old bytes back).
bool roomForRewrite(platform::FileHandle file, std::size_t beforeSize,
                    const ChangedBlocks& blocks) {
  std::int64_t written = 0;
  for (const ByteRange& range : blocks.ranges) {
    written += static_cast<std::int64_t>(range.size());
  }
  const std::int64_t growth =
      blocks.afterSize > beforeSize ? static_cast<std::int64_t>(blocks.afterSize - beforeSize) : 0;
  platform::DiskSpace space;
  if (platform::diskSpaceOf(file, space)) {
    // In place only new blocks take space: the growth, and blocks written
    // into holes. Copy-on-write puts every block written somewhere new,
    // and the same again when the old ones are put back.
    std::int64_t needed = space.sparse ? written : growth;
    if (space.copyOnWrite) {
      needed = 2 * written + kCopyOnWriteMargin;
    }
    if (space.freeBytes < needed) {
      return false;
    }
  }
  return platform::reserveSpace(file, static_cast<std::int64_t>(beforeSize), growth) !=
         platform::Reservation::NoSpace;
}

}  // namespace

std::optional<std::size_t> firstDifference(std::string_view before,
                                           std::span<const std::string_view> after) {
  std::size_t at = 0;
  for (const std::string_view piece : after) {
    if (!pieceEquals(before, at, piece)) {
      return at + sharedPrefixSize(before.substr(std::min(at, before.size())), piece);
    }
    at += piece.size();
  }
  if (at != before.size()) {
    return at;
  }
  return std::nullopt;
}

namespace {

// The steps after the plan, with the rewrite lock held: check (the path,
// the room, the bytes to replace), write, verify; restore where the write
// failed.
CloseStatus checkWriteVerify(platform::FileHandle file, std::string_view before,
                             std::span<const std::string_view> after, const ChangedBlocks& blocks,
                             const RewriteGuard* guard) {
  // Checked only now that the lock is held: another instance's rewrite
  // that ended while we waited shows here, never after.
  if (guard != nullptr && !platform::pathStillNames(guard->path, file, guard->asRead)) {
    return CloseStatus::ChangedOnDisk;
  }
  platform::faultInjected(platform::FileOp::PathChecked);
  if (!roomForRewrite(file, before.size(), blocks)) {
    return CloseStatus::NoSpace;
  }
  // The last look before the first byte: the size, and the bytes this
  // rewrite replaces. Another program can still write between this and
  // the write itself (the lease, where granted, is no promise); the checks
  // after the flush catch what it left beyond what this rewrite wrote.
  if (guard != nullptr && (platform::fileSizeOf(file) != static_cast<std::int64_t>(before.size()) ||
                           !checkBytesToReplace(file, before, blocks))) {
    return CloseStatus::ChangedOnDisk;
  }
  Progress progress;
  switch (writeBlocks(file, before, after, blocks, progress)) {
    case WriteEnd::Failed:
      return restoreOriginal(file, before, blocks, progress);
    case WriteEnd::OtherWriter:
      platform::flushToDisk(file);
      return CloseStatus::ChangedWhileWriting;
    case WriteEnd::Done:
      break;
  }
  platform::faultInjected(platform::FileOp::Flushed);
  if (guard == nullptr) {
    return CloseStatus::Written;
  }
  // Success means the change is at the path: the path still names this
  // file, and it holds what was written. Both are looked at, lease or not:
  // the kernel breaks a lease held longer than its lease-break time (a
  // stopped process, a slow flush), and a lease on an overlay or FUSE file
  // stops nobody who writes the file beneath it.
  if (!platform::pathNamesFile(guard->path, file) || !verifyWritten(file, after, blocks)) {
    return CloseStatus::ChangedWhileWriting;
  }
  return CloseStatus::Written;
}

}  // namespace

CloseStatus writeChangedFrom(platform::HeldFile& file, std::string_view before,
                             std::span<const std::string_view> after, const ChangedBlocks& blocks) {
  // Another instance that could only read the file must not read it half
  // written: it waits until the rewrite (or the restore) is through. One
  // that reads it now keeps us out as long as we wait, then we give up.
  if (platform::beginRewrite(file).status != platform::FileStatus::Done) {
    return CloseStatus::HeldElsewhere;
  }
  const RewriteGuard guard{file.path, file.asRead};
  const CloseStatus status = checkWriteVerify(file.handle, before, after, blocks, &guard);
  platform::endRewrite(file);
  return status;
}

}  // namespace prefs
