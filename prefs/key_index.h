// Finds the first Key entry of a section whose key matches, without a walk
// over the section: an open-addressing table of slots (indexes into the
// section's entries), kept beside the entries and built when the section
// is parsed, so that lookups only read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "prefs/section_entry.h"

namespace prefs {

// An index with no cells (as made) holds no key and finds nothing.
struct KeyIndex {
  // Slot + 1 of the first entry of each key (0: an empty cell). Its size is
  // zero or a power of two at least twice the keys it holds: one probe,
  // mostly, and no node per key.
  std::vector<std::uint32_t> cells;
  std::size_t keyCount = 0;
  // Whether any key of the section appears twice. Without duplicates any
  // Key entry that matches is the first of its key, which lets a caller
  // try a likely slot before the table.
  bool hasDuplicates = false;
};

// An index of every Key entry of `entries`; of duplicates, the first, as a
// walk from the section's start would find it.
KeyIndex buildKeyIndex(std::span<const SectionEntry> entries);

// The slot of the first Key entry whose key matches `key`.
std::optional<std::size_t> findKey(const KeyIndex& index, std::span<const SectionEntry> entries,
                                   std::string_view key);

// The same, trying slot `likely` first (callers that walk a group in file
// order know where the next key tends to be).
std::optional<std::size_t> findKeyNear(const KeyIndex& index, std::span<const SectionEntry> entries,
                                       std::string_view key, std::size_t likely);

// Adds the Key entry at `slot`, whose key no entry of the index matches
// (a key just appended to the section).
void addKey(KeyIndex& index, std::span<const SectionEntry> entries, std::size_t slot);

}  // namespace prefs
