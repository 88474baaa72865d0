#include "prefs/rewrite.h"

#include <algorithm>
#include <cstring>
#include <string>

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

struct Difference {
  std::size_t firstDiffering = 0;  // offset of the first byte that differs
  std::size_t afterSize = 0;
};

Difference compare(std::string_view before, std::span<const std::string_view> after) {
  Difference found;
  bool differs = false;
  for (const std::string_view piece : after) {
    if (!differs) {
      const std::size_t at = found.afterSize;
      const bool inPlace = at <= before.size() && piece.data() == before.data() + at &&
                           piece.size() <= before.size() - at;
      const std::size_t shared =
          inPlace ? piece.size()
                  : sharedPrefixSize(before.substr(std::min(at, before.size())), piece);
      found.firstDiffering = at + shared;
      differs = shared < piece.size();
    }
    found.afterSize += piece.size();
  }
  if (!differs) {
    found.firstDiffering = std::min(found.afterSize, before.size());
  }
  return found;
}

// Small pieces are gathered so that a file of many short changed runs does
// not cost a system call each.
constexpr std::size_t kGatherBytes = 64 * 1024;

bool writePieces(platform::FileHandle file, std::span<const std::string_view> pieces,
                 std::size_t skip) {
  std::string gathered;
  const auto drain = [&] {
    const bool written = platform::writeAll(file, gathered.data(), gathered.size());
    gathered.clear();
    return written;
  };
  for (std::string_view piece : pieces) {
    if (skip >= piece.size()) {
      skip -= piece.size();
      continue;
    }
    piece.remove_prefix(skip);
    skip = 0;
    if (gathered.size() + piece.size() > kGatherBytes && !gathered.empty() && !drain()) {
      return false;
    }
    if (piece.size() >= kGatherBytes) {
      if (!platform::writeAll(file, piece.data(), piece.size())) {
        return false;
      }
    } else {
      gathered.reserve(kGatherBytes);
      gathered += piece;
    }
  }
  return gathered.empty() || drain();
}

bool writeFrom(platform::FileHandle file, std::size_t from,
               std::span<const std::string_view> pieces, std::size_t size) {
  return platform::seekTo(file, static_cast<std::int64_t>(from)) &&
         writePieces(file, pieces, from) &&
         platform::setFileSize(file, static_cast<std::int64_t>(size)) &&
         platform::flushToDisk(file);
}

}  // namespace

bool sameBytes(std::string_view before, std::span<const std::string_view> after) {
  const Difference found = compare(before, after);
  return found.firstDiffering == found.afterSize && found.afterSize == before.size();
}

CloseStatus writeChanged(platform::FileHandle file, std::string_view before,
                         std::span<const std::string_view> after) {
  const Difference found = compare(before, after);
  if (found.firstDiffering == found.afterSize && found.afterSize == before.size()) {
    return CloseStatus::Written;
  }
  // The bytes before the first difference are right already, and a write
  // that breaks off cannot reach them. Putting the old bytes back starts at
  // the same place, since how far the failed write got is unknown.
  if (writeFrom(file, found.firstDiffering, after, found.afterSize)) {
    return CloseStatus::Written;
  }
  const std::string_view old[] = {before};
  return writeFrom(file, found.firstDiffering, old, before.size()) ? CloseStatus::WriteFailed
                                                                   : CloseStatus::RestoreFailed;
}

CloseStatus writeChanged(platform::FileHandle file, std::string_view before,
                         std::string_view after) {
  const std::string_view pieces[] = {after};
  return writeChanged(file, before, pieces);
}

}  // namespace prefs
