// A parsed section's entries as the store keeps them, and the index that
// finds the first Key entry of a section whose key matches, without a walk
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

#include "document/byte_range.h"
#include "document/preference_format.h"

namespace document {

// One entry of a parsed section, with the line it was read from: what the
// index looks keys up in and what writing the section writes.
struct SectionEntry {
  PreferenceEntry entry;
  // The line it was read from, with its CR LF, as long as those bytes are
  // exactly what writing the entry gives; then writing copies them. Empty
  // for an entry put, and once a put has changed the entry's bytes. Such a
  // line holds at least its CR LF, so the empty range needs no flag beside
  // it: an entry is 56 bytes rather than 64, and a group of a million
  // keywords holds three million entries.
  ByteRange line;
};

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

}  // namespace document
