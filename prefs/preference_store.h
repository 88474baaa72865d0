// The preference store: holds one preference file open, parsed whole, lets
// the caller read and change keys of one group at a time in memory, and
// writes the file back in normal form when it is closed (from the first
// byte that differs from what the file holds; the bytes before it stay).
//
// Names, keys and values cross this interface as UTF-16; the store keeps
// UTF-8. Group names and keys match without regard to ASCII letter case.
// Every procedure reports through its return value or a read default.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "prefs/preference_format.h"

namespace prefs {

// What became of the changes when the store was flushed or closed.
enum class CloseStatus : std::uint8_t {
  NothingToWrite,    // no put took effect; the file was not touched
  Written,           // the file holds the changes (also when its bytes already equalled them: nothing written)
  ReadOnly,          // opened only for reading (also: another instance of the tool holds it for writing); not written
  ChangedOnDisk,     // the file at the path was changed, replaced or deleted by another program after it was
                     // read; nothing was written
  NoSpace,           // not enough free space for the write and a full restore; nothing was written
  WriteFailed,       // writing failed part way; the original bytes were put back and flushed
  RestoreUnflushed,  // writing failed; the original bytes were written back but flushing them to the device failed
  RestoreFailed,     // writing failed and putting the original bytes back failed too
};

// The entries between one group header and the next (or, for the first
// section, those before the first header).
struct PreferenceSection {
  bool hasHeader = false;
  PreferenceEntry header;
  // This section's lines as read, as a range of PreferenceStore::readEntries.
  std::size_t firstRead = 0;
  std::size_t endRead = 0;
  // Keys put later, in the order of the puts; they follow the lines read.
  std::vector<PreferenceEntry> added;
  // When the header and every line read are in normal form and follow one
  // another in the file: those lines' bytes, which writing may copy whole
  // as long as no put has changed one of them.
  std::optional<std::string_view> normalText;
  bool rewritten = false;
  // From folded key to its first Key entry (a slot: read lines first, then
  // `added`), built on the first lookup so that opening stays cheap. An
  // open-addressing table of slot + 1 (0: empty cell), its size a power of
  // two at least twice the keys it holds: one probe, mostly, and no node
  // per key. A cache, so gets may fill it.
  mutable std::vector<std::uint32_t> keyCells;
  mutable std::size_t keyCount = 0;
  mutable bool indexed = false;
  // Per slot: whether it holds the first Key entry of its key, the one a
  // lookup must find.
  mutable std::vector<bool> firstOfKey;
  // The slot the last lookup found. Callers tend to walk a group in file
  // order, so the slot after it is tried before the index.
  mutable std::size_t lastFound = static_cast<std::size_t>(-1);
};

struct PreferenceStore {
  platform::FileHandle file;
  // The path an open succeeded on, and what the file there was when it was
  // read: a write goes ahead only while the path still names that file,
  // unchanged.
  std::u16string openedPath;
  std::optional<platform::FileState> asRead;
  // Set only after an `open` that could not open the file at all: a put
  // followed by `close` then creates the file there.
  std::optional<std::u16string> heldPath;
  bool readOnly = false;
  bool changed = false;
  Encoding encoding = Encoding::None;

  // The file's bytes exactly as read, kept to put them back if a write
  // fails; entries of a file with the mark point into them.
  // Left uninitialised until read: filling a large file's buffer with
  // zeros first would cost as much as reading it.
  std::unique_ptr<char[]> originalBytes;
  std::size_t originalSize = 0;
  // The Latin-1 to UTF-8 copy that entries of a file without the mark view.
  std::vector<char> convertedText;
  // What the last successful flush wrote, when there was one.
  std::optional<std::string> writtenBytes;
  std::vector<PreferenceEntry> readEntries;
  std::vector<PreferenceSection> sections;
  // Texts given to puts. A deque never moves its elements, so the entries'
  // views of them stay valid.
  std::deque<std::string> putTexts;

  std::size_t currentSection = 0;  // 0: the part before the first header
  std::optional<std::string> pendingGroup;
};

// Closes what was open, then opens `path` (for reading and writing when it
// can, else read-only) and parses it. False when the file cannot be opened
// (the path is then held, see above) or cannot be read whole.
bool open(PreferenceStore& store, std::u16string_view path);

// Makes `name` the current group. Empty `name`: the part before the first
// header. False when nothing is open or no header carries the name; the
// name is then pending, gets return their defaults, and the first put
// appends its header at the end of the file.
bool selectGroup(PreferenceStore& store, std::u16string_view name);

// The value with spaces and tabs trimmed at both ends, or `defaultText`.
std::u16string getText(const PreferenceStore& store, std::u16string_view key,
                       std::u16string_view defaultText);

// The value read as scanf's "%d" reads it (0 when it holds no number,
// saturated to the 32-bit range), or `defaultValue` when the key is absent.
std::int32_t getInt(const PreferenceStore& store, std::u16string_view key,
                    std::int32_t defaultValue);

// Sets the key's value in the current group: in place (taking the letter
// case of `key`) when present, else as a new line at the group's end.
void putText(PreferenceStore& store, std::u16string_view key, std::u16string_view text);
void putInt(PreferenceStore& store, std::u16string_view key, std::int32_t value);

// Writes the entries back when a put changed them. On any failure the file
// gets its original bytes and size back.
CloseStatus flush(PreferenceStore& store);

// Flushes, then releases the file and everything held.
CloseStatus close(PreferenceStore& store);

// Releases the file and everything held, writing nothing.
void closeWithoutWriting(PreferenceStore& store);

bool isReadOnly(const PreferenceStore& store);

// The bytes `flush` would write now.
std::string renderPreferences(const PreferenceStore& store);

// ASCII-only case-insensitive equality of two UTF-8 byte strings.
bool namesMatch(std::string_view a, std::string_view b);

}  // namespace prefs
