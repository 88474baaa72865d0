#include "prefs/key_index.h"

#include "prefs/name_match.h"
#include "prefs/preference_section.h"

namespace prefs {
namespace {

// FNV-1a over the folded bytes, then spread by the golden ratio so that the
// high bits pick the cell.
std::size_t cellOf(std::string_view key, std::size_t mask) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : key) {
    hash = (hash ^ static_cast<unsigned char>(foldAscii(c))) * 1099511628211ull;
  }
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask;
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
    if (entries[slot].entry.kind == EntryKind::Key) {
      insertSlot(index, entries, slot);
    }
  }
  return index;
}

std::optional<std::size_t> findKey(const KeyIndex& index, std::span<const SectionEntry> entries,
                                   std::string_view key) {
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

void addKey(KeyIndex& index, std::span<const SectionEntry> entries, std::size_t slot) {
  reserveCells(index, entries, index.keyCount + 1);
  insertSlot(index, entries, slot);
}

}  // namespace prefs
