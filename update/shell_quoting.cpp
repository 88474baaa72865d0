#include "update/shell_quoting.h"

#include "platform/utf_codec.h"

namespace update {
namespace {

// Whether the character `step` decoded is written as escapes: what a
// terminal acts on (controls) or what reorders or breaks the text around
// it (bidirectional controls, the line and paragraph separators).
bool isEscaped(const platform::DecodeStep& step) {
  if (!step.wellFormed) {
    return true;
  }
  const char32_t c = step.code;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Whether the byte at `at` makes a shell take the text apart, expand or
// match it.
bool isShellSpecial(std::string_view bytes, std::size_t at) {
  switch (bytes[at]) {
    case ' ':
    case '!':
    case '"':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '^':
    case '`':
    case '|':
      return true;
    case '\\':
#ifdef _WIN32
      return false;
#else
      return true;
#endif
    case '~':
    case '#':
      return at == 0;
    case '{':
    case '}':
      return bytes.size() == 1;
    default:
      return false;
  }
}

bool needsQuotes(std::string_view bytes, Quoting quoting) {
  if (quoting == Quoting::Always || (quoting == Quoting::Shell && bytes.empty())) {
    return true;
  }
  for (std::size_t at = 0; at < bytes.size();) {
    const platform::DecodeStep step = platform::decodeUtf8(bytes, at);
    if (isEscaped(step) || (quoting == Quoting::Shell && isShellSpecial(bytes, at))) {
      return true;
    }
    at += step.wellFormed ? step.length : 1;
  }
  return false;
}

// A byte as $'...' takes it back.
void appendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  out += '\\';
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string shellQuoted(std::string_view bytes, Quoting quoting) {
  if (!needsQuotes(bytes, quoting)) {
    return std::string(bytes);
  }
  if (bytes.empty()) {
    return "''";
  }
  // Runs of plain characters within '...', escaped ones within $'...',
  // a "'" as \' between them.
  enum class Within : std::uint8_t { Nothing, Quotes, Escapes };
  Within within = Within::Nothing;
  std::string shown;
  const auto switchTo = [&](Within next) {
    if (within == next) {
      return;
    }
    if (within != Within::Nothing) {
      shown += '\'';
    }
    if (next == Within::Quotes) {
      shown += '\'';
    } else if (next == Within::Escapes) {
      shown += "$'";
    }
    within = next;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    const platform::DecodeStep step = platform::decodeUtf8(bytes, at);
    // An ill-formed sequence is escaped a byte at a time.
    const std::size_t length = step.wellFormed ? step.length : 1;
    if (isEscaped(step)) {
      switchTo(Within::Escapes);
      for (std::size_t k = 0; k < length; ++k) {
        appendEscape(shown, static_cast<unsigned char>(bytes[at + k]));
      }
    } else if (bytes[at] == '\'') {
      switchTo(Within::Nothing);
      shown += "\\'";
    } else {
      switchTo(Within::Quotes);
      shown.append(bytes, at, length);
    }
    at += length;
  }
  switchTo(Within::Nothing);
  return shown;
}

std::string textBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const platform::DecodeStep step = platform::decodeUtf16(text, at);
    // A lone surrogate is encoded as if it were a code point.
    platform::appendUtf8(bytes, step.wellFormed ? step.code : text[at]);
    at += step.length;
  }
  return bytes;
}

}  // namespace update
