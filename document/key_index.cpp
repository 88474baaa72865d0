#include "document/key_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "document/name_match.h"

namespace document {
namespace {

// Eight bytes at a time, each with its 0x20 bit set: that folds ASCII
// letters to one case (and merges a few other pairs, which only costs an
// odd collision), so keys that match always share a cell. The high bits of
// the mix pick the cell. A last decimal digit is not hashed but added:
// keys that differ only there ("Keyword_70" to "Keyword_79") take
// neighbouring cells, so a caller walking indexed keys in order finds the
// cells it needs next already in the cache.
std::size_t cellOf(std::string_view key, std::size_t mask) {
  std::size_t digit = 0;
  if (!key.empty() && key.back() >= '0' && key.back() <= '9') {
    digit = static_cast<std::size_t>(key.back() - '0');
    key.remove_suffix(1);
  }
  constexpr std::uint64_t kCaseBits = 0x2020202020202020ull;
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t hash = key.size() * kMultiplier;
  std::size_t at = 0;
  for (; at < key.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, key.data() + at, std::min<std::size_t>(8, key.size() - at));
    hash = (std::rotl(hash, 23) ^ (word | kCaseBits)) * kMultiplier;
  }
  hash ^= hash >> 29;
  return (static_cast<std::size_t>((hash * kMultiplier) >> 32) + digit) & mask;
}

std::string_view keyAt(std::span<const SectionEntry> entries, std::uint32_t cell) {
  return entries[cell - 1].entry.text;
}

// Puts `slot` in the table unless a key that matches its key is there
// already; true when it went in.
bool insertSlot(KeyIndex& index, std::span<const SectionEntry> entries, std::size_t slot) {
  const std::size_t mask = index.cells.size() - 1;
  const std::string_view key = entries[slot].entry.text;
  for (std::size_t cell = cellOf(key, mask);; cell = (cell + 1) & mask) {
    const std::uint32_t held = index.cells[cell];
    if (held == 0) {
      index.cells[cell] = static_cast<std::uint32_t>(slot + 1);
      ++index.keyCount;
      return true;
    }
    if (namesMatch(keyAt(entries, held), key)) {
      return false;
    }
  }
}

// Makes room for `keys` keys, keeping those indexed so far.
void reserveCells(KeyIndex& index, std::span<const SectionEntry> entries, std::size_t keys) {
  std::size_t cells = 16;
  while (cells < 2 * keys) {
    cells *= 2;
  }
  if (cells <= index.cells.size()) {
    return;
  }
  std::vector<std::uint32_t> previous(cells, 0);
  previous.swap(index.cells);
  index.keyCount = 0;
  for (const std::uint32_t held : previous) {
    if (held != 0) {
      insertSlot(index, entries, held - 1);
    }
  }
}

}  // namespace

KeyIndex buildKeyIndex(std::span<const SectionEntry> entries) {
  KeyIndex index;
  reserveCells(index, entries, entries.size());
  for (std::size_t slot = 0; slot < entries.size(); ++slot) {
    if (entries[slot].entry.kind == EntryKind::Key && !insertSlot(index, entries, slot)) {
      index.hasDuplicates = true;
    }
  }
  return index;
}

std::optional<std::size_t> findKey(const KeyIndex& index, std::span<const SectionEntry> entries,
                                   std::string_view key) {
  if (index.cells.empty()) {
    return std::nullopt;
  }
  const std::size_t mask = index.cells.size() - 1;
  for (std::size_t cell = cellOf(key, mask);; cell = (cell + 1) & mask) {
    const std::uint32_t held = index.cells[cell];
    if (held == 0) {
      return std::nullopt;
    }
    if (namesMatch(keyAt(entries, held), key)) {
      return held - 1;
    }
  }
}

std::optional<std::size_t> findKeyNear(const KeyIndex& index, std::span<const SectionEntry> entries,
                                       std::string_view key, std::size_t likely) {
  if (!index.hasDuplicates && likely < entries.size() &&
      entries[likely].entry.kind == EntryKind::Key && namesMatch(entries[likely].entry.text, key)) {
    return likely;
  }
  return findKey(index, entries, key);
}

void addKey(KeyIndex& index, std::span<const SectionEntry> entries, std::size_t slot) {
  reserveCells(index, entries, index.keyCount + 1);
  insertSlot(index, entries, slot);
}

}  // namespace document
