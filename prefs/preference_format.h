// The preference file's on-disk form: a line-based text of group headers
// ("[Name]"), comments ("; text") and key lines ("Key = value").
//
// Reading turns the file's bytes into an ordered list of entries; writing
// turns such a list back into bytes in normal form (mark, CR LF, one space
// on each side of "="). Reading what was written yields the same entries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace prefs {

enum class EntryKind : std::uint8_t { Group, Comment, Key };

// One line of the file. The texts are UTF-8 bytes and are views: they point
// into storage owned by whoever holds the list (the parsed document, or the
// preference store for texts put later).
struct PreferenceEntry {
  EntryKind kind = EntryKind::Key;
  // Group: the name between the brackets. Comment: the text after "; ".
  // Key: the key, without its trailing blanks.
  std::string_view text;
  // Key only: the value, without its leading blanks; trailing blanks stay.
  std::string_view value;
  // Set by reading when the line, with its line end, is exactly what
  // writing this entry gives: no indentation, one space on each side of
  // "=", one CR LF. Lets a writer copy untouched runs of such lines whole.
  // Not part of what the entry says, so equality ignores it.
  bool normalForm = false;

  friend bool operator==(const PreferenceEntry& a, const PreferenceEntry& b) {
    return a.kind == b.kind && a.text == b.text && a.value == b.value;
  }
};

// Where a normal-form entry's line begins in the bytes it was read from.
// Inline: the store asks this for every line it reads.
inline const char* normalLineStart(const PreferenceEntry& entry) {
  switch (entry.kind) {
    case EntryKind::Comment:
      return entry.text.data() - 2;
    case EntryKind::Group:
      return entry.text.data() - 1;
    case EntryKind::Key:
      return entry.text.data();
  }
  return entry.text.data();
}

// UTF-8 when the file had a byte-order mark or any content at all; None
// only for a 0-byte file. It decides whether writing puts the mark first.
enum class Encoding : std::uint8_t { None, Utf8 };

// A parsed file: the entries and the bytes they point into. It moves but
// does not copy: a copy's entries would still point into the original.
struct PreferenceDocument {
  PreferenceDocument() = default;
  PreferenceDocument(const PreferenceDocument&) = delete;
  PreferenceDocument& operator=(const PreferenceDocument&) = delete;
  PreferenceDocument(PreferenceDocument&&) = default;
  PreferenceDocument& operator=(PreferenceDocument&&) = default;

  Encoding encoding = Encoding::None;
  // The UTF-8 text the entries view when the file had no mark (a Latin-1
  // to UTF-8 copy). A vector, not a string: moving it keeps its buffer.
  std::vector<char> convertedText;
  std::vector<PreferenceEntry> entries;
};

// Parses `content`. When the file carries the mark, the entries point into
// `content` itself, which must then outlive the document; otherwise they
// point into the document's own `convertedText` (a Latin-1 to UTF-8 copy).
// Parsing cannot fail: every byte sequence yields a list.
void parsePreferences(std::string_view content, PreferenceDocument& document);

// Writing, piece by piece, so that callers holding entries in another shape
// can write without first building one list.
void appendPreamble(std::string& out, Encoding encoding);
void appendEntryLine(std::string& out, const PreferenceEntry& entry);

// The exact bytes of a file that holds `entries`.
std::string writePreferences(Encoding encoding, const std::vector<PreferenceEntry>& entries);

// The number of bytes appendEntryLine writes for `entry`.
inline std::size_t entryLineSize(const PreferenceEntry& entry) {
  switch (entry.kind) {
    case EntryKind::Group:
    case EntryKind::Comment:
      return entry.text.size() + 4;
    case EntryKind::Key:
      return entry.text.size() + entry.value.size() + 5;
  }
  return 0;
}

}  // namespace prefs
