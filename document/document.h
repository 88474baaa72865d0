// The preference file as bytes in memory: its sections (split at open,
// parsed on demand), each parsed section's key index, the document that
// holds them with its gets and puts, its rendering in normal form as
// pieces, and the pairs of lines a rendering makes of the lines read. It
// knows no file: whoever gives it the bytes keeps them alive and decides
// what becomes of the pieces (update/update.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/format.h"

namespace document {

// ---- A parsed section's entries as the document keeps them, and the index that
// finds the first Key entry of a section whose key matches, without a walk
// over the section: an open-addressing table of slots (indexes into the
// section's entries), kept beside the entries and built when the section
// is parsed, so that lookups only read it.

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

// ---- The file as the document holds it: a list of sections (the part before the
// first header, then one per group header), each the byte range it was
// read from until it is needed, and parsed into entries only then; and
// the bytes the sections write, in normal form, as pieces laid end to end:
// lines already in normal form are views of the text they were read from
// (runs of them one piece), the rest is written out once, in one pass. A
// group near the start of a large file then costs a copy of that group,
// not of the file.

struct ParsedSection {
  // The header line, with its CR LF, when it is in normal form.
  std::optional<ByteRange> headerLine;
  // Its entries in file order, then those put; a slot is an index here.
  std::vector<SectionEntry> entries;
  // Built from the entries read (an empty index finds nothing), then kept
  // up to date by each key a put adds.
  KeyIndex keys;
  // The slot the last put went to. The merge puts a group's keys in file
  // order, so the next put is tried at the slot after it first.
  std::size_t lastPut = 0;
};

struct Section {
  // The header's name; none for the part before the first header.
  std::optional<std::string_view> name;
  // Every byte read for this section: from the start of its header line to
  // the start of the next one (blank lines and breaks included). Empty for
  // a group that a put appended.
  ByteRange bytes;
  // Made when the section becomes the current group (section 0 at open, a
  // group when selected or appended by a put); until then the section is
  // only its bytes and header. Behind a pointer: most sections never
  // need it, and the list stays small.
  std::unique_ptr<ParsedSection> parsed;
};

// A deque: growing it never copies the sections already there, and a
// 100 MB file has some 100,000 of them.
using SectionList = std::deque<Section>;

// One scan of `text` for its headers; the lines between them are not
// looked at (whether they are in normal form is the writer's question, and
// only for the sections it writes). The part before the first header is
// section 0, always there; it begins after the line breaks that open the
// text (the empty line after the mark), which yield nothing.
SectionList splitIntoSections(std::string_view text);

// The section's entries and key index, from the bytes it was read from.
ParsedSection parseSection(std::string_view text, const Section& section);

struct WrittenSections {
  WrittenSections() = default;
  // The pieces view `written` (and the text): the record stays put.
  WrittenSections(const WrittenSections&) = delete;
  WrittenSections& operator=(const WrittenSections&) = delete;

  std::string written;  // every line that is not copied, in order
  std::vector<std::string_view> pieces;
};

// `text` is what the sections' ranges and entries were read from.
void writeSections(Encoding encoding, std::string_view text, const SectionList& sections,
                   WrittenSections& out);

// ---- The preference file as bytes in memory: read from them, changed key by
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

// ---- Which line of the text read becomes which line of the text written, for
// a preview of a rewrite. Writing in normal form turns each line read that
// is not blank into one line, in order, and drops the blank ones; the
// lines it adds (the empty line after the mark, the keys a put appends at
// a group's end, a group appended at the file's end) come from no line
// read. So the pairs follow from the document's sections and the lines
// written, with no search for what the two texts have in common.

// How a line read ends; every line written ends in CR LF.
enum class LineEnd : std::uint8_t { CrLf, Lf, Cr, None };

// One line of a text read, as an editor shows it: CR LF, a lone LF and a
// lone CR each end one, so a run of them holds blank lines.
struct ReadLine {
  std::size_t begin = 0;
  std::size_t end = 0;   // where its line end begins, or the text ends
  std::size_t next = 0;  // where the next line begins
  LineEnd ending = LineEnd::None;
};

// The line of `text` that begins at `from` (< text.size()).
ReadLine readLineAt(std::string_view text, std::size_t from);

enum class LineStepKind : std::uint8_t {
  Kept,       // lines read that are written with the same text (their ends may change)
  Rewritten,  // a line read that is written with another text
  Dropped,    // a blank line read, which is not written
  Added,      // a line written that no line read gives
};

// One step from the lines read to the lines written, in the order of both.
struct LineStep {
  LineStepKind kind = LineStepKind::Kept;
  std::size_t lines = 1;     // Kept: how many, a run of them; else 1
  ByteRange read;            // the lines read, their ends included; empty for Added
  std::string_view written;  // Rewritten, Added: the line written, without its CR LF
};

struct LineChanges {
  std::string_view text;  // what the ranges read are offsets into
  std::vector<LineStep> steps;
  // The lines kept or rewritten that do not end in CR LF now.
  std::size_t endingInLf = 0;
  std::size_t endingInCr = 0;
  bool lastWithoutEnd = false;
  // The file had no mark, so it was read as Latin-1; it is written as
  // UTF-8, with the mark.
  bool readAsLatin1 = false;
};

// The steps from what `document` read to `written`, which renderDocument
// made of it; `out` views both. Memory that runs out throws
// std::bad_alloc, as the document's own procedures do.
void findLineChanges(const Document& document, const WrittenSections& written, LineChanges& out);

}  // namespace document
