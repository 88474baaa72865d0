// The preference store: holds one preference file open, lets the caller
// read and change keys of one group at a time in memory, and writes the
// file back in normal form when it is closed, from the first byte that
// differs from what the file holds (the bytes before it stay; when none
// differs the file is not touched at all).
//
// Opening costs one read and one scan for group headers: a group is parsed
// into entries only when it is selected or put into. Names, keys and values
// cross this interface as UTF-16; the store keeps UTF-8. Group names and
// keys match without regard to ASCII letter case. Every procedure reports
// through its return value or a read default; when memory runs out in
// any of them, the store lets go of everything and says so (see
// ranOutOfMemory).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/file_io.h"
#include "platform/read_buffer.h"
#include "prefs/close_status.h"
#include "prefs/name_match.h"
#include "prefs/preference_format.h"
#include "prefs/preference_section.h"
#include "prefs/rewrite.h"

namespace prefs {

// What the store holds: nothing, a file (held in `PreferenceStore::file`:
// read-write or read only, its path and state as read there), bytes read
// elsewhere (read only: puts stay in memory), or nothing because memory
// ran out while it was open (parsing a group, a get, a put or the plan):
// everything is let go, nothing was written, and until the next open gets
// give their defaults and puts do nothing. What had been read or put is
// lost, so no answer since is to be trusted.
enum class StoreOpen : std::uint8_t { Closed, File, Bytes, OutOfMemory };

// A group that was selected but has no header yet; the first put appends
// its header at the end of the file.
struct PendingGroup {
  std::string name;
};

// The group gets and puts work on: a section by its index (0: the part
// before the first header), or a pending name.
using CurrentGroup = std::variant<std::size_t, PendingGroup>;

// What a close would write, worked out once (see planWrite): the bytes in
// normal form as pieces, where they first differ from what the file holds,
// and the blocks that differ from there on.
struct PlannedWrite {
  WrittenSections output;
  // None when every byte is what the file holds.
  std::optional<std::size_t> firstChange;
  ChangedBlocks blocks;  // none when nothing differs
};

struct PreferenceStore {
  StoreOpen open = StoreOpen::Closed;
  // The file while open is File: a write goes ahead only while its path
  // still names that file, as it was when it was read; another program may
  // have saved it since. Its waits tell its notice.
  platform::HeldFile file;
  // Set by every put while something is open, also by one that leaves the
  // value as it was.
  bool changed = false;
  Encoding encoding = Encoding::None;

  // The file's bytes exactly as read, kept to put them back if a write
  // fails.
  platform::ReadBuffer readBytes;
  std::size_t readSize = 0;
  // The Latin-1 to UTF-8 copy of a file without the mark.
  std::vector<char> convertedText;
  // What the sections' ranges and entries view: the bytes after the mark,
  // or the converted copy.
  std::string_view text;

  SectionList sections;
  // Texts given to puts. A deque never moves its elements, so the entries'
  // views of them stay valid.
  std::deque<std::string> putTexts;
  CurrentGroup current = std::size_t{0};
  // What a close would write, once asked; null until then. Every put drops
  // it.
  std::unique_ptr<const PlannedWrite> plan;
};

// What opening a file came to.
enum class OpenResult : std::uint8_t {
  Opened,
  CannotOpen,  // no attempt opened it; nothing is held
  CannotRead,  // opened, but not read whole; nothing is held
  TooLarge,    // its bytes, or their UTF-8 form, do not fit in memory or the address space
  Busy,        // another program or instance held it for all of the wait (platform/wait.h)
};
struct OpenOutcome {
  OpenResult result = OpenResult::Opened;
  std::int64_t fileSize = -1;  // the file's size in bytes, once known (-1: unknown)
  // Opened read-only: why it is not read-write (the file's own refusal, or
  // Held: another program or instance held it for all of the wait), with
  // the system's code. Done otherwise.
  platform::FileResult notWritable;
};

// Lets go of what was open, writing nothing, then opens `path` (for
// reading and writing when it can, else read-only: platform::openHeldFile)
// and reads it. After any result
// but Opened the store is closed.
// `notice` is told whenever the open, or later the write, starts to wait
// for another program or instance to let go of the file.
OpenOutcome openFile(PreferenceStore& store, std::u16string_view path,
                     platform::WaitNotice notice = {});

// Lets go of what was open, writing nothing, then takes over `bytes` (`size` of them, from
// platform::allocateReadBuffer) as the content of a file read elsewhere
// (standard input), without copying them: gets and puts work as on a file
// opened only for reading, and planWrite says what writing would make of
// them; nothing is ever written. False when memory ran out.
bool openBuffer(PreferenceStore& store, platform::ReadBuffer bytes, std::size_t size);

// Makes `name` the current group. Empty `name`: the part before the first
// header. False when nothing is open or no header carries the name; the
// name is then pending, gets return their defaults, and the first put
// appends its header at the end of the file. Also false when the group
// does not fit in memory (the store is then OutOfMemory).
bool selectGroup(PreferenceStore& store, std::u16string_view name);

// The value with spaces and tabs trimmed at both ends, or `defaultText`;
// empty when memory ran out (the store is then OutOfMemory).
std::u16string getText(PreferenceStore& store, std::u16string_view key,
                       std::u16string_view defaultText);

// The value read as scanf's "%d" reads it (0 when it holds no number,
// saturated to the 32-bit range), or `defaultValue` when the key is absent
// or memory ran out (the store is then OutOfMemory).
std::int32_t getInt(PreferenceStore& store, std::u16string_view key, std::int32_t defaultValue);

// Sets the key's value in the current group: in place (taking the letter
// case of `key`) when present, else as a new line at the group's end. When
// memory runs out the store becomes OutOfMemory.
void putText(PreferenceStore& store, std::u16string_view key, std::u16string_view text);
void putInt(PreferenceStore& store, std::u16string_view key, std::int32_t value);

// Writes the changes when a put took effect (see CloseStatus for what the
// file then holds), then releases the file and everything held. On any
// failure the file gets its original bytes and size back. A store opened
// only for reading writes nothing: WriteFailed when a put took effect. A
// store that ran out of memory writes nothing either: WriteFailed.
CloseStatus close(PreferenceStore& store);

// Releases the file and everything held, writing nothing.
void closeWithoutWriting(PreferenceStore& store);

// Whether a file is open for reading only, or bytes read elsewhere.
bool isReadOnly(const PreferenceStore& store);

// Whether a file is open for reading and writing.
bool isReadWrite(const PreferenceStore& store);

// The open file, for a copy of it beside it (the console tool's backup):
// an invalid handle when no file is open.
platform::FileHandle openFileHandle(const PreferenceStore& store);

// Whether the store let go of the file because memory ran out
// (StoreOpen::OutOfMemory).
bool ranOutOfMemory(const PreferenceStore& store);

// The file's bytes exactly as read.
std::string_view bytesRead(const PreferenceStore& store);

// What a close would write now: the plan held, or one worked out and held
// until the next put or write. Null when nothing is open, or when memory
// ran out (the store is then OutOfMemory).
const PlannedWrite* planWrite(PreferenceStore& store);

// Whether a close would change any byte of the file: a put took effect and
// the bytes it writes differ from what the file holds. For a read-only
// file, whether they would if it could be written. False when memory ran
// out (the store is then OutOfMemory, and writes nothing).
bool wouldRewrite(PreferenceStore& store);

// The bytes the plan held would write, as pieces laid end to end that view
// the store until it is closed (the bytes read, when nothing changed
// them); empty when no plan is held (see planWrite).
std::span<const std::string_view> plannedBytes(const PreferenceStore& store);

}  // namespace prefs
