#include "prefs/write_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/disk_space.h"

namespace prefs {
namespace {

// Pieces are aligned to the file's offsets, so that an unchanged piece is
// a whole block the file system need not touch.
constexpr std::size_t kPiece = 4096;

// Room kept free beyond the bytes themselves on a copy-on-write file
// system, whose metadata (checksums, extent trees, copies of both) grows
// with every block written elsewhere.
constexpr std::int64_t kCopyOnWriteMargin = 1 << 20;

// A range of bytes of the file to write: [begin, end).
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::size_t pieceEndAfter(std::size_t offset, std::size_t limit) {
  return std::min((offset / kPiece + 1) * kPiece, limit);
}

// The ranges from `from` on where `after` differs from `before` (bytes
// past the end of `before` always do), in whole pieces, adjacent ones
// joined.
std::vector<ByteRange> changedRanges(std::string_view before, std::string_view after,
                                     std::size_t from) {
  std::vector<ByteRange> ranges;
  for (std::size_t at = from; at < after.size();) {
    const std::size_t end = pieceEndAfter(at, after.size());
    const bool same =
        end <= before.size() && std::memcmp(before.data() + at, after.data() + at, end - at) == 0;
    if (!same) {
      if (!ranges.empty() && ranges.back().end == at) {
        ranges.back().end = end;
      } else {
        ranges.push_back({at, end});
      }
    }
    at = end;
  }
  return ranges;
}

bool writeRange(platform::FileHandle file, std::string_view bytes, ByteRange range) {
  return platform::seekTo(file, static_cast<std::int64_t>(range.begin)) &&
         platform::writeAll(file, bytes.data() + range.begin, range.end - range.begin);
}

bool isAllZero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

// How far a rewrite got, so that putting the old bytes back touches only
// what it may have changed.
struct Progress {
  std::size_t reached = 0;  // every byte the rewrite may have written lies below this
  bool cut = false;         // the file may have been cut to the new, smaller size
};

enum class Attempt { Done, Failed };

Attempt writeNewBytes(platform::FileHandle file, std::string_view before, std::string_view after,
                      const std::vector<ByteRange>& ranges, Progress& progress) {
  for (const ByteRange& range : ranges) {
    progress.reached = range.end;
    if (!writeRange(file, after, range)) {
      return Attempt::Failed;
    }
  }
  if (after.size() != before.size()) {
    progress.cut = after.size() < before.size();
    if (!platform::setFileSize(file, static_cast<std::int64_t>(after.size()))) {
      return Attempt::Failed;
    }
  }
  return platform::flushToDisk(file) ? Attempt::Done : Attempt::Failed;
}

CloseStatus putOldBytesBack(platform::FileHandle file, std::string_view before,
                            std::string_view after, const std::vector<ByteRange>& ranges,
                            const Progress& progress) {
  bool back = platform::setFileSize(file, static_cast<std::int64_t>(before.size()));
  for (const ByteRange& range : ranges) {
    const ByteRange touched{range.begin, std::min({range.end, progress.reached, before.size()})};
    if (touched.begin >= touched.end) {
      break;
    }
    back = writeRange(file, before, touched) && back;
  }
  if (progress.cut) {
    // The cut tail came back as zeros when the size was restored; only the
    // pieces that held something else need writing (holes stay holes).
    for (std::size_t at = after.size(); at < before.size();) {
      const std::size_t end = pieceEndAfter(at, before.size());
      if (!isAllZero(before.substr(at, end - at))) {
        back = writeRange(file, before, {at, end}) && back;
      }
      at = end;
    }
  }
  if (!back) {
    return CloseStatus::RestoreFailed;
  }
  return platform::flushToDisk(file) ? CloseStatus::WriteFailed : CloseStatus::RestoreUnflushed;
}

std::int64_t totalSize(const std::vector<ByteRange>& ranges) {
  std::int64_t total = 0;
  for (const ByteRange& range : ranges) {
    total += static_cast<std::int64_t>(range.end - range.begin);
  }
  return total;
}

// Whether the disk can take the write and a full restore, and the growth
// reserved. Where the system cannot tell, the write goes ahead (failing
// part way still puts the old bytes back).
bool roomForRewrite(platform::FileHandle file, std::string_view before, std::string_view after,
                    const std::vector<ByteRange>& ranges) {
  const std::int64_t written = totalSize(ranges);
  const std::int64_t growth =
      after.size() > before.size() ? static_cast<std::int64_t>(after.size() - before.size()) : 0;
  platform::DiskSpace space;
  if (platform::diskSpaceOf(file, space)) {
    // In place, only new blocks take space: the growth, and pieces that
    // land in holes. Copy-on-write puts every piece written somewhere new,
    // and the same again for putting the old ones back.
    std::int64_t needed = space.sparse ? written : growth;
    if (space.copyOnWrite) {
      needed = 2 * written + kCopyOnWriteMargin;
    }
    if (space.freeBytes < needed) {
      return false;
    }
  }
  return platform::reserveSpace(file, static_cast<std::int64_t>(before.size()), growth) !=
         platform::Reservation::NoSpace;
}

}  // namespace

CloseStatus guardedWrite(platform::FileHandle file, std::string_view before,
                         std::string_view after) {
  if (before == after) {
    return CloseStatus::Written;
  }
  std::vector<ByteRange> ranges;
  try {
    ranges = changedRanges(before, after, 0);
  } catch (const std::bad_alloc&) {
    return CloseStatus::WriteFailed;
  }
  // The bytes before the first difference are right already, and a write
  // that breaks off cannot reach them if it starts after them.
  if (!ranges.empty()) {
    std::size_t& first = ranges.front().begin;
    while (first < before.size() && first < ranges.front().end && before[first] == after[first]) {
      ++first;
    }
  }
  if (!roomForRewrite(file, before, after, ranges)) {
    return CloseStatus::NoSpace;
  }
  // Another instance that could only read the file must not read it half
  // written: it waits until the rewrite (or the restore) is through.
  platform::beginRewrite(file);
  Progress progress;
  CloseStatus status = CloseStatus::Written;
  if (writeNewBytes(file, before, after, ranges, progress) != Attempt::Done) {
    status = putOldBytesBack(file, before, after, ranges, progress);
  }
  platform::endRewrite(file);
  return status;
}

}  // namespace prefs
