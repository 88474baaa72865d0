// The preference file as bytes in memory: read from them, changed key by
// key within one group at a time, and written back as pieces in normal
// form. It knows no file: whoever gives it the bytes keeps them alive and
// decides what becomes of the pieces (update/update.h).
//
// Opening costs one scan for group headers: a group is parsed into
// entries only when it is selected or put into. Names, keys and values
// cross this interface as UTF-16; the document keeps UTF-8. Group names
// and keys match without regard to ASCII letter case. Memory that runs
// out in any procedure here throws std::bad_alloc (or std::length_error,
// a container past what it can ever hold), which the update catches at
// its own boundary: a document half changed is never written.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/preference_format.h"
#include "document/preference_section.h"

namespace document {

// A group that was selected but has no header yet; the first put appends
// its header at the end of the file.
struct PendingGroup {
  std::string name;
};

// The group gets and puts work on: a section by its index (0: the part
// before the first header), or a pending name.
using CurrentGroup = std::variant<std::size_t, PendingGroup>;

// Nothing is read while `sections` is empty (a fresh record): gets give
// their defaults and puts do nothing.
struct Document {
  Encoding encoding = Encoding::None;
  // What the sections' ranges and entries view: the bytes after the mark
  // (not owned), or `convertedText`.
  std::string_view text;
  // The Latin-1 to UTF-8 copy of a file without the mark.
  std::vector<char> convertedText;
  SectionList sections;
  // Texts given to puts. A deque never moves its elements, so the entries'
  // views of them stay valid.
  std::deque<std::string> putTexts;
  CurrentGroup current = std::size_t{0};
  // Every put since the bytes were read, also one that left the value as
  // it was: a plan made at one count is stale at the next.
  std::uint64_t puts = 0;
};

// Reads `bytes` (which must outlive the document) into a fresh document:
// decodes them, splits them into sections and parses the part before the
// first header.
void readDocument(Document& document, std::string_view bytes);

// Makes `name` the current group. Empty `name`: the part before the first
// header. False when nothing is read or no header carries the name; the
// name is then pending, gets return their defaults, and the first put
// appends its header at the end of the file.
bool selectGroup(Document& document, std::u16string_view name);

// The value with spaces and tabs trimmed at both ends, or `defaultText`.
std::u16string getText(Document& document, std::u16string_view key,
                       std::u16string_view defaultText);

// The value read as scanf's "%d" reads it (0 when it holds no number,
// saturated to the 32-bit range), or `defaultValue` when the key is absent.
std::int32_t getInt(Document& document, std::u16string_view key, std::int32_t defaultValue);

// The number of the line (1 for the first) that holds the key in the
// current group, as it was read; none when the group has no such key, or
// it came with a put. Counted from the start of the text at each call:
// for an error's message, never on the way of an update.
std::optional<std::size_t> lineOfKey(const Document& document, std::u16string_view key);

// Sets the key's value in the current group: in place (taking the letter
// case of `key`) when present, else as a new line at the group's end.
void putText(Document& document, std::u16string_view key, std::u16string_view text);
void putInt(Document& document, std::u16string_view key, std::int32_t value);

// The bytes the document holds, in normal form, as pieces laid end to end
// into `out` (views of the bytes read where a run of lines is already in
// normal form).
void renderDocument(const Document& document, WrittenSections& out);

}  // namespace document
