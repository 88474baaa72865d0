// Text from outside (names, arguments, the file's own lines and keywords)
// as the console tool shows it: quoted as a shell takes it back, in the
// style of the GNU tools' names ('a b', 'it'\''s', 'a'$'\n''b'), so that
// no byte of it can act on the terminal. Both builds quote the same
// characters; the Windows tool's console gets the same text as UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace update {

// When a text is quoted. A character that is escaped always quotes it:
// C0 controls, DEL, C1 controls (U+0080 to U+009F), the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069),
// the line and paragraph separators (U+2028, U+2029), and each byte that
// is not part of UTF-8. They are written as $'...' escapes of their bytes.
enum class Quoting : std::uint8_t {
  // Only then: a line of the file in a diff, whose blanks and quotes are
  // the file's own.
  Escapes,
  // Also a text a shell would split, expand or match (a blank, one of
  // !"#$&'()*;<=>?[\^`|, a leading ~ or #, a lone { or }, nothing at all),
  // as ls shows names: a name, a keyword. The Windows build takes "\" for
  // the separator of its paths, which its shells leave alone.
  Shell,
  // Always, as the GNU tools' messages name a file: an argument refused.
  Always,
};

// `bytes` as the tool shows them.
std::string shellQuoted(std::string_view bytes, Quoting quoting);

// The UTF-8 form of `text`, a lone surrogate as the three bytes it would
// take (which is no UTF-8, so it is escaped rather than lost).
std::string textBytes(std::u16string_view text);

}  // namespace update
