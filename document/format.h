// The format of a preference file, line by line: the bytes of a line and
// its kind (group header, key, comment), its end, its normal form, the
// decoding of the whole text, the match of names and the reading of
// values. Each rule about a line is one function here, which the reader,
// the split into sections, the check of normal form and the writer all
// ask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace document {

// ---- A run of bytes given by offsets into a text that someone else owns, so
// that it stays right whatever trimming the reader does to what it views.

struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - begin; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

inline std::string_view bytesOf(std::string_view text, ByteRange range) {
  return text.substr(range.begin, range.size());
}

// ---- A count of the bytes the format's line searches and its check of normal
// form look at, for the tests that hold them to linear work (a search that
// looked past the line it was asked about, as a lone CR once made it do,
// or a check that read far past the line it refused, grows with the square
// of the lines: a count shows that where a timing would only hint at it). Only
// the tests' own copy of the library is built with KWU_TEST_COUNTERS; in
// every other build this is nothing.

#if KWU_TEST_COUNTERS
struct WorkCounters {
  std::uint64_t lineBytes = 0;  // bytes the line searches and the check looked at
};
inline WorkCounters workCounters;
#endif

inline void countLineBytes([[maybe_unused]] std::size_t bytes) {
#if KWU_TEST_COUNTERS
  workCounters.lineBytes += bytes;
#endif
}

// ---- The preference file's on-disk form: a line-based text of group headers
// ("[Name]"), comments ("; text") and key lines ("Key = value").
//
// Reading turns the file's bytes into a text (the bytes after the mark, or
// a Latin-1 to UTF-8 copy) cut into lines, and each line into an entry;
// writing turns entries back into bytes in normal form (mark, CR LF, one
// space on each side of "="). Reading what was written yields the same
// entries.

// What ends every line the writer writes.
inline constexpr std::string_view kLineEnd = "\r\n";

enum class EntryKind : std::uint8_t { Group, Comment, Key };

// One line of the file. The texts are UTF-8 bytes and are views: they point
// into storage owned by whoever holds the entry (the text read, or the
// preference store for texts put later).
struct PreferenceEntry {
  EntryKind kind = EntryKind::Key;
  // Group: the name between the brackets. Comment: the text after "; ".
  // Key: the key, without its trailing blanks.
  std::string_view text;
  // Key only: the value, without its leading blanks; trailing blanks stay.
  std::string_view value;

  friend bool operator==(const PreferenceEntry&, const PreferenceEntry&) = default;
};

// UTF-8 when the file had a byte-order mark or any content at all; None
// only for a 0-byte file. It decides whether writing puts the mark first.
enum class Encoding : std::uint8_t { None, Utf8 };

// The file's bytes as the reader sees them.
struct DecodedText {
  Encoding encoding = Encoding::None;
  // The content after the mark (a view of the file's bytes), or a view of
  // `converted` for a file without the mark.
  std::string_view text;
};

// Finds the mark; without it, converts `content` from Latin-1 into
// `converted` (a vector: moving it keeps its buffer, so views stay valid).
// Throws std::bad_alloc when the converted text does not fit in memory or
// in the address space, as any allocation that fails does.
DecodedText decodeContent(std::string_view content, std::vector<char>& converted);

// The two kinds of byte every rule below is about, each said once: the
// blanks, and the two bytes that break lines, which the searches and the
// rule of normal form name one by one.
constexpr bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
constexpr bool isLineBreak(char c) {
  return c == kCarriageReturn || c == kLineFeed;
}

// Each rule about a line is worked out by one function below, and the
// reader, the split into sections, the writer and its check all ask these:
// where the line ends (`findLineBreak`), its first non-blank byte
// (`firstNonBlank`), its first "=" (`firstEquals`), a header's name
// (`headerName`), and whether its bytes are already in normal form
// (`lineBytesInNormalForm`, `lineInNormalForm`).
// Every search stops at the line it looks at: the cost of a line is its
// own length, whatever ends it (CR LF, LF, a lone CR, LF CR, CR CR LF).

// The offset of the first CR or LF in `text` at or after `from`, or
// text.size() when there is none. Eight bytes at a time, in plain C++:
// the one form both builds run (the Windows build's 32-bit target has no
// SSE2 to assume).
std::size_t findLineBreak(std::string_view text, std::size_t from);

// The first byte of [from, end) that is not a blank, or `end`.
std::size_t firstNonBlank(std::string_view text, std::size_t from, std::size_t end);

// The first "=" of [from, end), or npos.
std::size_t firstEquals(std::string_view text, std::size_t from, std::size_t end);

// The name of a header, the line whose first non-blank byte is the "[" at
// `bracket` and whose break begins at `end`: what follows the "[" up to
// the first "]", or to the end when there is none.
std::string_view headerName(std::string_view text, std::size_t bracket, std::size_t end);

// One line of a text: offsets of where it begins (indentation included),
// where its first non-blank byte is, where its line break begins (or the
// text ends), and where the run of CR and LF after it ends, which is where
// the next line begins. A line with `textBegin == end` yields no entry.
struct TextLine {
  std::size_t begin = 0;
  std::size_t textBegin = 0;
  std::size_t end = 0;
  std::size_t next = 0;

  bool isBlank() const { return textBegin == end; }
  // The whole line as read, its line breaks included.
  ByteRange asRead() const { return {begin, next}; }
};

// The line of `text` that begins at `from` (< text.size()).
TextLine lineAt(std::string_view text, std::size_t from);

// The rule of normal form, in one place (the .cpp states it byte by byte,
// as what each byte read does to what has been read of a line; all three
// functions below read that one rule): whether the line's bytes, its
// breaks included, are exactly what writing the entry `parseLine` makes of
// it gives, so that a writer may copy them instead.
bool lineInNormalForm(std::string_view text, const TextLine& line);

// Its part about the line's bytes, the break aside: whether writing the
// entry gives the line's bytes and one CR LF, whatever breaks follow it,
// so that a line whose only fault is its break is written as its bytes
// and CR LF without being taken apart.
bool lineBytesInNormalForm(std::string_view text, const TextLine& line);

// Where the run of lines in normal form that begins at `from` ends: the
// start of the first line from there, before `end`, that `lineInNormalForm`
// refuses, or `end`. `from` and `end` are where lines begin (or the text's
// end). A long run is read in eight streams at once, each from a line's
// start; what it reads past the line refused is never more than what it
// read before that line.
std::size_t endOfNormalFormLines(std::string_view text, std::size_t from, std::size_t end);

// The number of LF bytes in `text`: about its number of lines, to reserve
// room for their entries.
std::size_t countLineFeeds(std::string_view text);

// The number of the line that holds byte `offset` of `text` (1 for the
// first), as an editor counts lines: CR LF, a lone CR and a lone LF each
// end one. A walk over the bytes before it, for an error's message only.
std::size_t lineNumberAt(std::string_view text, std::size_t offset);

// The entry of a line that is not blank. The entry's texts view `text`.
PreferenceEntry parseLine(std::string_view text, const TextLine& line);

// The mark and the empty line after it, for UTF-8; nothing for None.
std::string_view preambleOf(Encoding encoding);

void appendEntryLine(std::string& out, const PreferenceEntry& entry);

// ---- How the document matches group names and keys: ASCII letters without regard
// to case, every other byte exactly, as the C locale compares.

inline char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// ASCII-only case-insensitive equality of two UTF-8 byte strings.
bool namesMatch(std::string_view a, std::string_view b);

// ---- How a stored value reads as text and as a number.

// The value without the spaces and tabs at either end.
std::string_view trimmedValue(std::string_view value);

// The value as scanf's "%d" reads it: white space skipped, an optional
// sign, the digits that follow; 0 when there are none; saturated to the
// 32-bit range.
std::int32_t numberInValue(std::string_view value);

// Whether numberInValue finds a digit in the value: else it reads 0 for
// want of a number.
bool holdsNumber(std::string_view value);

}  // namespace document
