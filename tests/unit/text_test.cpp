// UTF-8 and UTF-16 as the native build converts them, with its own codec:
// each ill-formed sequence becomes one U+FFFD for its maximal valid prefix.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace {

TEST(Text, IllFormedUtf8BecomesOneReplacementPerMaximalPrefix) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows build converts with MultiByteToWideChar, which Wine counts "
                  "otherwise for overlong and surrogate forms";
#endif
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"a\xC3\xA9z", u"a\u00E9z"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xEF\xBF\xBD", u"\uFFFD"},
      {"\x80", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong: no valid prefix
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},                        // cut short at the end
      {"\xF0\x9F\x98z", u"\uFFFDz"},                      // cut short before a letter
      {"\xE2\x82z\xE2\x82\xAC", u"\uFFFDz\u20AC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(platform::utf8ToUtf16(c.bytes), c.text);
  }
}

// UTF-16 to UTF-8: a pair is one code point; a lone surrogate, wherever it
// stands, one U+FFFD.
TEST(Text, LoneSurrogatesBecomeOneReplacementEach) {
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {u"\uD7FF\uE000", "\xED\x9F\xBF\xEE\x80\x80"},
      {u"x\xD83D", "x\xEF\xBF\xBD"},                            // a high one at the end
      {u"\xDE00z", "\xEF\xBF\xBDz"},                            // a low one first
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // a pair the wrong way round
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // two high ones, then a low
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(platform::utf16ToUtf8(c.text), c.bytes);
  }
}

// ASCII letters by their own rule; other letters by the platform's
// mapping for the user's language (CharUpperW, or the C.UTF-8 locale);
// surrogates and what has no upper case stay as they are.
TEST(Text, UpperCaseMapsAsciiLettersAndOtherLettersAlike) {
  const struct {
    std::u16string text;
    std::u16string upper;
  } cases[] = {
      {u"", u""},
      {u"EndVBox__ vbox_12 @[`{", u"ENDVBOX__ VBOX_12 @[`{"},
      {u"\u00E9t\u00E9", u"\u00C9T\u00C9"},
      {u"\u03B1\u03B2", u"\u0391\u0392"},
      {u"a\U0001F600z", u"A\U0001F600Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::upperCase(c.text), c.upper);
  }
}

}  // namespace
