// Native file names are bytes: every byte string must come back from its
// UTF-16 form exactly, and two different names must never meet in one.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_io.h"
#include "platform/native_path.h"
#include "tests/support/temp_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using platform::nativePathBytes;
using platform::pathFromNativeBytes;
using testing_support::shown;

// One file name in both forms; a test can check the conversion in each direction from the same
// row.
struct NameCase {
  const char* name;
  std::string bytes;
  std::u16string text;  // what the bytes travel as
};

// A byte that is not part of valid UTF-8 travels as a lone low surrogate, 0xDC00 plus the byte:
// 0xFF becomes 0xDCFF. Each byte of a bad sequence is escaped by itself, so the cut E6 97 gives
// two units, DCE6 DC97. The last row is valid UTF-8 for U+FFFD and must stay that character,
// unescaped.
const NameCase kNames[] = {
    {"ascii", "x.prefs", u"x.prefs"},
    {"utf8", "\xC3\xBC\xE6\x97\xA5", u"\u00FC\u65E5"},
    {"four_byte", "\xF0\x9F\x98\x80", u"\U0001F600"},
    {"lone_ff", "x\xFF.prefs", u"x\xDCFF.prefs"},
    {"latin1", "caf\xE9", u"caf\xDCE9"},
    {"cut_sequence", "\xE6\x97", u"\xDCE6\xDC97"},
    {"overlong_slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
    {"encoded_surrogate", "\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
    {"beyond_unicode", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
    {"replacement_itself", "x\xEF\xBF\xBD", u"x\uFFFD"},
};

TEST(NativePath, EveryByteStringTravelsAndComesBackExactly) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pathFromNativeBytes(c.bytes), c.text);
    // Compared through shown() because the bytes may not be printable text.
    EXPECT_EQ(shown(nativePathBytes(pathFromNativeBytes(c.bytes))), shown(c.bytes));
  }
  // Every single byte and every pair of bytes, valid or not.
  for (int first = 1; first < 256; ++first) {
    // A second byte of 0 stands for no second byte, so the single-byte names are covered here too.
    // The first byte starts at 1 because a native name cannot contain NUL.
    for (int second = 0; second < 256; ++second) {
      std::string bytes(1, static_cast<char>(first));
      if (second != 0) {
        bytes += static_cast<char>(second);
      }
      // An assertion, so the first bad pair ends the test instead of reporting up to 65280
      // failures.
      ASSERT_EQ(nativePathBytes(pathFromNativeBytes(bytes)), bytes) << shown(bytes);
    }
  }
}

TEST(NativePath, AnInvalidByteNeverBecomesTheReplacementCharacter) {
  // "x\xFF" and "x\uFFFD" are two files; a lossy conversion made them one.
  EXPECT_NE(pathFromNativeBytes("x\xFF"), pathFromNativeBytes("x\xEF\xBF\xBD"));
  // The same distinction on the way back: the escape must yield the one byte FF, the real
  // character its three bytes EF BF BD.
  EXPECT_NE(nativePathBytes(u"x\xDCFF"), nativePathBytes(u"x\uFFFD"));
}

TEST(NativePath, TextThatNoBytesStandForNamesNoFile) {
  // An unpaired high surrogate, two low surrogates outside the escape range DC80 to DCFF (7F is
  // ASCII and needs no escape), and an embedded NUL. The last needs its explicit length 3, or the
  // string would end at "a".
  for (const std::u16string& text : {std::u16string(u"a\xD800"), std::u16string(u"\xDC7F"),
                                     std::u16string(u"\xDE00z"), std::u16string(u"a\0b", 3)}) {
    EXPECT_EQ(nativePathBytes(text), "") << shown(std::string(text.begin(), text.end()));
  }
}

#ifndef _WIN32
// The store opens the file the bytes name, not its neighbour whose name is
// what a lossy conversion would make of them.
TEST(NativePath, TheStoreOpensTheFileTheBytesName) {
  testing_support::TempFolder folder;
  const std::string root = folder.root().string();
  const std::string invalid = root + "/x\xFF.prefs";
  const std::string lookalike = root + "/x\xEF\xBF\xBD.prefs";
  testing_support::writeBytes(invalid, "invalid");
  // Both files exist, so opening the wrong one would succeed too; only the content tells them
  // apart.
  testing_support::writeBytes(lookalike, "lookalike");
  platform::FileHandle file;
  platform::openExistingFile(pathFromNativeBytes(invalid), platform::FileAccess::Read,
                             platform::FileShare::Read, file);
  ASSERT_TRUE(platform::isOpen(file));
  // Zero-filled and longer than the content, so the 7 bytes read are terminated for the string
  // comparison below.
  char buffer[16] = {};
  EXPECT_EQ(platform::readSome(file, buffer, sizeof buffer), 7);
  EXPECT_EQ(std::string(buffer), "invalid");
  platform::closeFile(file);
}

TEST(NativePath, ANameTooLongIsNotReportedAsMissing) {
  testing_support::TempFolder folder;
  // The folder exists and only the last component, 306 units long, is at fault.
  const std::u16string tooLong =
      testing_support::toText(folder.root()) + u"/" + std::u16string(300, u'n') + u".prefs";
  const std::u16string missing = testing_support::toText(folder.root()) + u"/absent.prefs";
  struct Case {
    const char* name;
    std::u16string path;
    int code;
  };
  for (const Case& c : {Case{"too long", tooLong, ENAMETOOLONG}, Case{"missing", missing, ENOENT}}) {
    SCOPED_TRACE(c.name);
    platform::FileHandle file;
    const platform::FileResult opened = platform::openExistingFile(
        c.path, platform::FileAccess::Read, platform::FileShare::Read, file);
    EXPECT_FALSE(opened.done);
    EXPECT_EQ(opened.code, c.code);
    // Both failures share this outcome, so the system's code alone keeps them distinct.
    EXPECT_EQ(opened.end, update::Outcome::Unreadable);
    EXPECT_FALSE(platform::isOpen(file));
  }
}
#else
// Beyond MAX_PATH the Windows build uses the long form and reaches the file.
TEST(NativePath, PathsBeyondMaxPathReachTheirFile) {
  testing_support::TempFolder folder;
  std::filesystem::path deep = folder.root();
  std::u16string deepText = testing_support::toText(deep);
  // Each round adds 41 units, and each component stays short enough to be valid; only the whole
  // path is too long.
  while (deepText.size() < 300) {
    deepText += u"\\" + std::u16string(40, u'd');
  }
  std::error_code error;
  // The setup spells out the long-form prefix itself, so it does not depend on the conversion
  // under test.
  std::filesystem::create_directories(std::filesystem::path(u"\\\\?\\" + deepText), error);
  ASSERT_FALSE(error) << error.message();
  const std::u16string path = deepText + u"\\PureBasic.prefs";
  ASSERT_GT(path.size(), 260u);
  {
    // The inner scope closes the stream before the open below, which shares the file for reading
    // only and would conflict with a writer.
    std::ofstream created(std::filesystem::path(u"\\\\?\\" + path), std::ios::binary);
    ASSERT_TRUE(created.write("long", 4).flush());
  }
  platform::FileHandle file;
  // Passed without the prefix: reaching the file from the plain path is what is tested.
  platform::openExistingFile(path, platform::FileAccess::ReadWrite, platform::FileShare::Read,
                             file);
  ASSERT_TRUE(platform::isOpen(file));
  EXPECT_EQ(platform::fileSizeOf(file), 4);
  platform::closeFile(file);
  // Removal needs the prefix as well, and comes after the handle is closed. Its error is not
  // checked, so a failed cleanup does not fail the test.
  std::filesystem::remove_all(
      std::filesystem::path(u"\\\\?\\" + testing_support::toText(folder.root()) + u"\\" +
                            std::u16string(40, u'd')),
      error);
}
#endif

}  // namespace
