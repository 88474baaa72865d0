#include "update/update.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "document/format.h"
#include "platform/file_io.h"
#include "platform/system_calls.h"

namespace update {
namespace {

// Runs `work`; true when memory ran out on its way (a container asked to
// grow past what it can ever hold, on 32 bits before memory runs out, is
// the same). The rewrite's own steps turn it into their outcome: before
// the first byte TooLarge, after it the restore.
template <typename Work>
bool outOfMemoryIn(Work&& work) {
  try {
    work();
    return false;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return true;
}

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
// Small pieces are gathered in `room` (allocated before the first byte)
// so that a file of many short lines does not cost a system call each.
struct PieceWriter {
  std::span<const std::string_view> pieces;
  std::span<char> room;
  std::size_t index = 0;
  std::size_t pieceStart = 0;  // offset of pieces[index]
  std::size_t gathered = 0;    // bytes of `room` waiting to be written

  bool drain(platform::FileHandle file) {
    const bool written = platform::writeAll(file, room.data(), gathered);
    gathered = 0;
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
      if (gathered + part.size() > room.size() && gathered > 0 && !drain(file)) {
        return false;
      }
      if (part.size() >= room.size()) {
        if (!platform::writeAll(file, part.data(), part.size())) {
          return false;
        }
      } else {
        std::memcpy(room.data() + gathered, part.data(), part.size());
        gathered += part.size();
      }
      at += part.size();
    }
    return gathered == 0 || drain(file);
  }
};

bool writeBytes(platform::FileHandle file, std::string_view bytes, ByteRange range) {
  return platform::seekTo(file, static_cast<std::int64_t>(range.begin)) &&
         platform::writeAll(file, bytes.data() + range.begin, range.size());
}

bool writeAt(platform::FileHandle file, std::size_t offset, std::string_view bytes) {
  return platform::seekTo(file, static_cast<std::int64_t>(offset)) &&
         platform::writeAll(file, bytes.data(), bytes.size());
}

// The bytes at [offset, offset + size), read back through the handle and
// appended to `out`: another program's bytes, the one thing a rewrite
// holds that it cannot allocate before its first byte (false when memory
// runs out).
bool readRange(platform::FileHandle file, std::size_t offset, std::size_t size, std::string& out) {
  const std::size_t start = out.size();
  if (outOfMemoryIn([&] { out.resize(start + size); })) {
    return false;
  }
  for (std::size_t got = 0; got < size;) {
    const std::int64_t read = platform::readAt(file, static_cast<std::int64_t>(offset + got),
                                               out.data() + start + got, size - got);
    if (read <= 0) {
      return false;
    }
    got += static_cast<std::size_t>(read);
  }
  return true;
}

// `after`'s bytes in `range`, as one run.
std::string gatherBytes(std::span<const std::string_view> after, ByteRange range) {
  std::string out;
  out.reserve(range.size());
  std::size_t pieceStart = 0;
  for (const std::string_view piece : after) {
    const std::size_t pieceEnd = pieceStart + piece.size();
    if (pieceEnd > range.begin && pieceStart < range.end) {
      const std::size_t from = std::max(range.begin, pieceStart);
      out.append(piece.substr(from - pieceStart, std::min(range.end, pieceEnd) - from));
    }
    pieceStart = pieceEnd;
  }
  return out;
}

// Every buffer a rewrite needs, allocated before it takes the rewrite
// lock: memory that runs out stops it before it has looked at the file,
// never part way. Past the first byte only another program's bytes (moved
// behind the growth, or kept in a restore) ask for more.
struct Buffers {
  // The file read back a block at a time and compared; the pieces
  // gathered to be written. Left uninitialised: every use fills what it
  // reads (clearing it cost a 50 KB run page faults it never needed).
  std::unique_ptr<char[]> bytes;
  std::span<char> block;
  std::string growth;  // the bytes past the old end, as one run
};

// Small enough to stay in the processor's cache between the read that
// fills it and the compare (docs/benchmarks.md: a twentieth faster on
// 10 MB rewritten than 1 MiB blocks).
constexpr std::size_t kReadBlock = 128 << 10;

// What the gathering of PieceWriter takes of the block at most.
constexpr std::size_t kGatherBytes = 64 << 10;

// The block is as large as the largest range the rewrite writes and reads
// back (at most kReadBlock): a small change of a small file asks for no
// more memory than it compares.
Buffers allocateBuffers(std::string_view before, std::span<const std::string_view> after,
                        const ChangedBlocks& blocks) {
  Buffers buffers;
  std::size_t largest = 1;
  for (const ByteRange& range : blocks.ranges) {
    largest = std::max(largest, range.size());
  }
  const std::size_t size = std::min(kReadBlock, largest);
  buffers.bytes.reset(new char[size]);
  buffers.block = {buffers.bytes.get(), size};
  if (blocks.afterSize > before.size()) {
    buffers.growth = gatherBytes(after, {before.size(), blocks.afterSize});
  }
  return buffers;
}

// How far a rewrite got, so that putting the old bytes back touches only
// what it may have changed, and keeps what another program appended.
struct Progress {
  std::size_t reached = 0;  // below the old end, every byte the rewrite may have written lies below
  std::vector<ByteRange> landed;  // where the growth's writes went, in order, past the old end
  std::string others;             // moved: the bytes another program appended before the growth
  bool moved = false;             // those bytes may be written behind the growth
  bool cut = false;               // the file was cut to the new, smaller size
};

// Bytes another program appended past the old end, as the region from
// there to `end` holds them around the growth's writes (`landed`).
bool othersAround(platform::FileHandle file, std::size_t oldEnd, std::size_t end,
                  const std::vector<ByteRange>& landed, std::string& others) {
  others.clear();
  std::size_t at = oldEnd;
  for (const ByteRange& ours : landed) {
    if (!readRange(file, at, ours.begin - at, others)) {
      return false;
    }
    at = ours.end;
  }
  return readRange(file, at, end - at, others);
}

// Done; Failed (restore); Appended: another program appended before the
// cut, which would throw its bytes away (restore, and nothing was written).
enum class WriteEnd : std::uint8_t { Done, Failed, Appended };

// The growth is written at the end the file has when each write is made
// (platform::appendSome), so a line another program appended meanwhile is
// never written over. Where it landed past the old end, those bytes are
// moved behind the update: the file a user gets had the program appended
// a moment later.
WriteEnd writeGrowth(platform::FileHandle file, std::string_view bytes, ByteRange growth,
                     Progress& progress) {
  for (std::size_t done = 0; done < bytes.size();) {
    // Room to note where the next write lands, before it is made.
    if (progress.landed.size() == progress.landed.capacity() &&
        outOfMemoryIn([&] { progress.landed.reserve(2 * progress.landed.size() + 1); })) {
      return WriteEnd::Failed;
    }
    std::int64_t landedAt = 0;
    const std::int64_t put =
        platform::appendSome(file, bytes.data() + done, bytes.size() - done, landedAt);
    if (put <= 0 || landedAt < static_cast<std::int64_t>(growth.begin)) {
      return WriteEnd::Failed;
    }
    const auto begin = static_cast<std::size_t>(landedAt);
    progress.landed.push_back({begin, begin + static_cast<std::size_t>(put)});
    done += static_cast<std::size_t>(put);
  }
  std::size_t expected = growth.begin;
  for (const ByteRange& ours : progress.landed) {
    if (ours.begin != expected) {
      break;
    }
    expected = ours.end;
  }
  if (expected == growth.end) {
    return WriteEnd::Done;  // nobody appended first
  }
  if (!othersAround(file, growth.begin, progress.landed.back().end, progress.landed,
                    progress.others)) {
    return WriteEnd::Failed;
  }
  progress.moved = true;
  return writeAt(file, growth.begin, bytes) && writeAt(file, growth.end, progress.others)
             ? WriteEnd::Done
             : WriteEnd::Failed;
}

WriteEnd writeBlocks(platform::FileHandle file, std::string_view before,
                     std::span<const std::string_view> after, const ChangedBlocks& blocks,
                     Buffers& buffers, Progress& progress) {
  PieceWriter writer;
  writer.pieces = after;
  writer.room = buffers.block.first(std::min(kGatherBytes, buffers.block.size()));
  const std::size_t oldEnd = before.size();
  for (const ByteRange& range : blocks.ranges) {
    const ByteRange below{range.begin, std::min(range.end, oldEnd)};
    if (below.begin >= below.end) {
      break;
    }
    progress.reached = below.end;
    if (!writer.write(file, below)) {
      return WriteEnd::Failed;
    }
  }
  platform::systemCalls.pauseAt(platform::Moment::BelowOldEnd);
  if (blocks.afterSize > oldEnd) {
    const WriteEnd grown = writeGrowth(file, buffers.growth, {oldEnd, blocks.afterSize}, progress);
    if (grown != WriteEnd::Done) {
      return grown;
    }
  }
  platform::systemCalls.pauseAt(platform::Moment::BeforeCut);
  if (blocks.afterSize < oldEnd) {
    // Any other size is another program's append: the cut would throw its
    // bytes away. (One that lands between this look and the cut is lost:
    // the system has no cut that holds to a size.)
    if (platform::fileSizeOf(file) != static_cast<std::int64_t>(oldEnd)) {
      return WriteEnd::Appended;
    }
    if (!platform::setFileSize(file, static_cast<std::int64_t>(blocks.afterSize))) {
      return WriteEnd::Failed;  // a cut that fails leaves the size as it was
    }
    progress.cut = true;
    platform::systemCalls.pauseAt(platform::Moment::Cut);
  }
  return platform::flushToDisk(file) ? WriteEnd::Done : WriteEnd::Failed;
}

// Whether the file, from `offset` on, holds the bytes `within` of `pieces`
// laid end to end: read back through the handle into `block`, a block at
// a time (no second copy of the file).
bool fileMatchesAt(platform::FileHandle file, std::int64_t offset,
                   std::span<const std::string_view> pieces, ByteRange within,
                   std::span<char> block) {
  std::size_t index = 0;
  std::size_t compared = within.begin;  // how much of pieces[index] is compared
  while (index < pieces.size() && compared >= pieces[index].size()) {
    compared -= pieces[index].size();
    ++index;
  }
  std::size_t remaining = within.size();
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
      while (compared == pieces[index].size()) {
        ++index;
        compared = 0;
      }
      const std::size_t n = std::min(pieces[index].size() - compared, want - at);
      if (std::memcmp(block.data() + at, pieces[index].data() + compared, n) != 0) {
        return false;
      }
      at += n;
      compared += n;
    }
    remaining -= want;
  }
  return true;
}

// Whether the file holds exactly `pieces` laid end to end.
bool fileHolds(platform::FileHandle file, std::span<const std::string_view> pieces,
               std::span<char> block) {
  std::size_t total = 0;
  for (const std::string_view piece : pieces) {
    total += piece.size();
  }
  return platform::fileSizeOf(file) == static_cast<std::int64_t>(total) &&
         fileMatchesAt(file, 0, pieces, {0, total}, block);
}

// Whether the file holds `after`'s bytes in every range the rewrite wrote,
// followed by the bytes another program appended before the growth
// (`others`, moved behind it). The bytes it did not write are not read
// again: a change another program made there is still in the file, not
// lost; nor are bytes past those (appended later, and kept).
bool verifyWritten(platform::FileHandle file, std::span<const std::string_view> after,
                   const ChangedBlocks& blocks, std::string_view others, std::span<char> block) {
  if (platform::fileSizeOf(file) < static_cast<std::int64_t>(blocks.afterSize + others.size())) {
    return false;
  }
  const std::string_view moved[] = {others};
  if (!others.empty() && !fileMatchesAt(file, static_cast<std::int64_t>(blocks.afterSize), moved,
                                        {0, others.size()}, block)) {
    return false;
  }
  std::size_t index = 0;
  std::size_t pieceStart = 0;  // offset of after[index]
  for (const ByteRange& range : blocks.ranges) {
    while (pieceStart + after[index].size() <= range.begin) {
      pieceStart += after[index].size();
      ++index;
    }
    if (!fileMatchesAt(file, static_cast<std::int64_t>(range.begin), after.subspan(index),
                       {range.begin - pieceStart, range.end - pieceStart}, block)) {
      return false;
    }
  }
  return true;
}

// Whether every byte of `before` that the rewrite will overwrite or cut
// away is still what the file holds: a change there by another program,
// even one that kept the size and the time (a coarse clock), would be lost.
// Bytes the rewrite does not touch are not looked at: a change there stays.
bool checkBytesToReplace(platform::FileHandle file, std::string_view before,
                         const ChangedBlocks& blocks, std::span<char> block) {
  const std::string_view whole[] = {before};
  const auto holds = [&](std::size_t begin, std::size_t end) {
    return begin >= end ||
           fileMatchesAt(file, static_cast<std::int64_t>(begin), whole, {begin, end}, block);
  };
  for (const ByteRange& range : blocks.ranges) {
    if (!holds(range.begin, std::min(range.end, before.size()))) {
      return false;
    }
  }
  const std::size_t lastWritten = blocks.ranges.empty() ? 0 : blocks.ranges.back().end;
  return holds(std::max(blocks.afterSize, lastWritten), before.size());
}

// How often a restore looks at the size, before its cut, for bytes
// appended while it moved another program's bytes down: a line now and
// then is taken along; a program that appends without pause is not waited
// for (the restore then cuts nothing and says it failed).
constexpr int kRestoreLooks = 4;

// Moves the bytes another program appended past the old end, among the
// growth's writes (`landed`), down to the old end: `kept`; `seen` is where
// the bytes read end. Every write lands below that, so none goes over a
// byte appended meanwhile.
bool moveOthersDown(platform::FileHandle file, std::size_t oldEnd, const ChangedBlocks& blocks,
                    const Progress& progress, std::string& kept, std::size_t& seen) {
  if (progress.moved) {
    if (outOfMemoryIn([&] { kept = progress.others; })) {
      return false;
    }
    seen = blocks.afterSize + kept.size();
  } else {
    seen = progress.landed.back().end;
    if (!othersAround(file, oldEnd, seen, progress.landed, kept)) {
      return false;
    }
  }
  return writeAt(file, oldEnd, kept);
}

// Cuts the file behind `kept`, at the old end, so the growth's bytes are
// gone. Whatever a look finds appended past `seen` is moved down behind
// `kept` first. A line appended between the last look and the cut is lost:
// the system has no cut that holds to a size (docs/reliability.md).
bool cutBehind(platform::FileHandle file, std::size_t oldEnd, std::string& kept, std::size_t seen) {
  for (int look = 0; look < kRestoreLooks; ++look) {
    const std::int64_t size = platform::fileSizeOf(file);
    if (size < 0 || static_cast<std::size_t>(size) < seen) {
      return false;
    }
    if (static_cast<std::size_t>(size) == seen) {
      return platform::setFileSize(file, static_cast<std::int64_t>(oldEnd + kept.size()));
    }
    std::string later;
    if (!readRange(file, seen, static_cast<std::size_t>(size) - seen, later) ||
        !writeAt(file, oldEnd + kept.size(), later)) {
      return false;
    }
    kept += later;
    seen = static_cast<std::size_t>(size);
  }
  return false;
}

// Puts back the tail the cut took, written at the end the file has, as the
// growth is: bytes another program appended behind the cut are moved
// behind it (`others`), never cut or written over.
bool putBackCutTail(platform::FileHandle file, std::string_view before, std::size_t cutAt,
                    std::string& others) {
  Progress tail;
  const std::string_view original[] = {before};
  const bool back =
      writeGrowth(file, original[0].substr(cutAt), {cutAt, before.size()}, tail) == WriteEnd::Done;
  others = std::move(tail.others);
  return back;
}

// Puts the old bytes back where the rewrite may have touched them, and
// keeps what another program appended meanwhile behind them.
Outcome restoreOriginal(platform::FileHandle file, std::string_view before,
                        const ChangedBlocks& blocks, const Progress& progress,
                        std::span<char> block) {
  const std::size_t oldEnd = before.size();
  bool back = true;
  for (const ByteRange& range : blocks.ranges) {
    const ByteRange touched{range.begin, std::min({range.end, progress.reached, oldEnd})};
    if (touched.begin >= touched.end) {
      break;
    }
    back = writeBytes(file, before, touched) && back;
  }
  // What lies past the old end is another program's, less the growth's
  // bytes, or, behind a cut, what was appended after it.
  std::string others;
  std::size_t seen = 0;
  const bool grew = !progress.landed.empty();
  const bool movedDown = grew && moveOthersDown(file, oldEnd, blocks, progress, others, seen);
  if (progress.cut) {
    back = putBackCutTail(file, before, blocks.afterSize, others) && back;
  }
  platform::systemCalls.pauseAt(platform::Moment::RestoreWritten);
  if (grew) {
    back = movedDown && cutBehind(file, oldEnd, others, seen) && back;
  }
  // A step of the restore can fail where nothing needed restoring (a size
  // limit refuses the old size the file still has; a full disk refuses to
  // rewrite a block the failed write never reached): what the file holds
  // decides, not what the steps said.
  const std::string_view original[] = {before, others};
  if (!back && !fileHolds(file, original, block)) {
    return Outcome::RestoreFailed;
  }
  return platform::flushToDisk(file) ? Outcome::WriteFailed : Outcome::RestoreUnflushed;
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
  return platform::reserveSpace(file, static_cast<std::int64_t>(beforeSize), growth);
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

// The checks before the first byte: the path still names the file as
// read, the disk has room, and the bytes to replace are as read. Updated
// when the write may go ahead.
Outcome checkBeforeWriting(platform::FileHandle file, std::string_view before,
                           const ChangedBlocks& blocks, const RewriteGuard& guard,
                           std::span<char> block) {
  // Checked only now that the lock is held: another instance's rewrite
  // that ended while we waited shows here, never after.
  if (!platform::pathStillNames(guard.path, file, guard.asRead)) {
    return Outcome::ChangedOnDisk;
  }
  platform::systemCalls.pauseAt(platform::Moment::PathChecked);
  if (!roomForRewrite(file, before.size(), blocks)) {
    return Outcome::NoSpace;
  }
  // The last look before the first byte: the bytes this rewrite replaces
  // or cuts away (a same-size change there would be written over). Its
  // size needs no look: the growth goes behind what another program
  // appends, and the cut looks for itself. Another program can still
  // change these bytes between this look and their write (the lease,
  // where granted, is no promise): docs/reliability.md measures it.
  if (!checkBytesToReplace(file, before, blocks, block)) {
    return Outcome::ChangedOnDisk;
  }
  platform::systemCalls.pauseAt(platform::Moment::BytesChecked);
  return Outcome::Updated;
}

// The steps after the plan, with the rewrite lock held: check (the path,
// the room, the bytes to replace), write, verify; restore where the write
// failed. Memory that runs out before the first byte is TooLarge, with
// nothing written; after it, the old bytes go back.
Outcome checkWriteVerify(platform::FileHandle file, std::string_view before,
                         std::span<const std::string_view> after, const ChangedBlocks& blocks,
                         const RewriteGuard& guard, Buffers& buffers,
                         platform::EndingSignals& held) {
  Outcome checked = Outcome::Updated;
  Progress progress;
  if (outOfMemoryIn([&] {
        progress.landed.reserve(1);
        checked = checkBeforeWriting(file, before, blocks, guard, buffers.block);
      })) {
    return Outcome::TooLarge;
  }
  if (checked != Outcome::Updated) {
    return checked;
  }
  // From the first changed byte until the file is whole again (written and
  // read back, or restored), a Ctrl-C, a hang-up or a TERM waits, so that
  // none leaves it part old, part new (writeChangedFrom lets it through).
  // Where the system will not hold them, the write goes ahead all the same.
  platform::holdEndingSignals(held);
  switch (writeBlocks(file, before, after, blocks, buffers, progress)) {
    case WriteEnd::Failed:
      return restoreOriginal(file, before, blocks, progress, buffers.block);
    case WriteEnd::Appended: {
      const Outcome restored = restoreOriginal(file, before, blocks, progress, buffers.block);
      return restored == Outcome::WriteFailed ? Outcome::ChangedOnDisk : restored;
    }
    case WriteEnd::Done:
      break;
  }
  platform::systemCalls.pauseAt(platform::Moment::Flushed);
  // Success means the change is at the path: the path still names this
  // file, and it holds what was written. Both are looked at, lease or not:
  // the kernel breaks a lease held longer than its lease-break time (a
  // stopped process, a slow flush), and a lease on an overlay or FUSE file
  // stops nobody who writes the file beneath it. The whole update is in
  // the file by now, so a difference is another program's change on it.
  if (!platform::pathNamesFile(guard.path, file) ||
      !verifyWritten(file, after, blocks, progress.others, buffers.block)) {
    return Outcome::ChangedWhileWriting;
  }
  return Outcome::Updated;
}

}  // namespace

Outcome writeChangedFrom(platform::HeldFile& file, std::string_view before,
                         std::span<const std::string_view> after, const ChangedBlocks& blocks) {
  Buffers buffers;
  if (outOfMemoryIn([&] { buffers = allocateBuffers(before, after, blocks); })) {
    return Outcome::TooLarge;
  }
  // Another instance that could only read the file must not read it half
  // written: it waits until the rewrite (or the restore) is through. One
  // that reads it now keeps us out as long as we wait, then we give up.
  if (!platform::beginRewrite(file).done) {
    return Outcome::Held;
  }
  const RewriteGuard guard{file.path, file.asRead};
  platform::EndingSignals held;
  const Outcome status = checkWriteVerify(file.handle, before, after, blocks, guard, buffers, held);
  platform::endRewrite(file);
  // The file is whole: a signal held meanwhile ends the run now.
  platform::releaseEndingSignals(held);
  return status;
}

}  // namespace update
