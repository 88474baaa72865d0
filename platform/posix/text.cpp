#include <locale.h>
#include <wctype.h>
#include <cerrno>
#include <system_error>

#include "platform/text.h"
#include "platform/utf_codec.h"

namespace platform {

// ---- Native text services: our own UTF-8/UTF-16 codec, with the same
// replacement rules as the Windows conversions, and upper case: ASCII
// letters by their own rule, anything else by the C.UTF-8 locale's
// mapping, loaded only then: a run on a real settings file, whose
// keywords are ASCII, never pays for loading a locale.

namespace {

constexpr char32_t kReplacement = 0xFFFD;

locale_t utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

}  // namespace

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodeStep step = decodeUtf16(text, i);
    appendUtf8(out, step.wellFormed ? step.code : kReplacement);
    i += step.length;
  }
  return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const DecodeStep step = decodeUtf8(text, i);
    appendUtf16(out, step.wellFormed ? step.code : kReplacement);
    i += step.length;
  }
  return out;
}

std::u16string upperCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& unit : out) {
    if (unit < 0x80) {
      if (unit >= u'a' && unit <= u'z') {
        unit = static_cast<char16_t>(unit - 32);
      }
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      continue;
    }
    const locale_t locale = utf8Locale();
    const wint_t upper = locale != static_cast<locale_t>(0)
                             ? towupper_l(static_cast<wint_t>(unit), locale)
                             : static_cast<wint_t>(unit);
    // A mapping that leaves the 16-bit range cannot stand for one code unit.
    if (upper <= 0xFFFF) {
      unit = static_cast<char16_t>(upper);
    }
  }
  return out;
}

std::u16string systemErrorText(unsigned long code) {
  // The generic category's message is strerror's text, without its
  // thread-safety worries.
  return utf8ToUtf16(std::generic_category().message(static_cast<int>(code)));
}

int lastSystemError() {
  return errno;
}

void setLastSystemError(int code) {
  errno = code;
}

}  // namespace platform
