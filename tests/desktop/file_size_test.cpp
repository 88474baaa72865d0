// The shell's view of real paths: sizes, folders, drives and nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "desktop/desktop.h"
#include "tests/support/temp_files.h"

namespace {

using desktop::fileSize;
using testing_support::TempFolder;
using testing_support::toText;

// A result of 0 or more is a size in bytes, -2 an existing folder or drive, -1 nothing usable. An
// empty file must therefore give 0 and not -1.
TEST(FileSize, FilesFoldersAndNothingOnRealPaths) {
  TempFolder folder;
  folder.write(u"empty.prefs", "");
  folder.write(u"five.prefs", "12345");
  const std::u16string foreign = u"\u00DCn\u00EFc\u00F6d\u00E9 \u65E5\u672C";
  std::filesystem::create_directories(folder.root() / std::filesystem::path(foreign));
  folder.write(foreign + u"\\\u00E4.prefs", "abc");
  const std::u16string root = toText(folder.root());

  // The three C: rows need a machine that has a drive C.
  const struct {
    std::u16string path;
    std::int64_t size;
  } cases[] = {
      {root + u"\\empty.prefs", 0},
      {root + u"\\five.prefs", 5},
      {root + u"\\five.prefs\\", 5},  // trailing separators are stripped
      {root, -2},
      {root + u"\\", -2},
      {root + u"/", -2},
      {root + u"\\missing.prefs", -1},
      {root + u"\\missing\\five.prefs", -1},
      {root + u"\\" + foreign, -2},
      {root + u"\\" + foreign + u"\\\u00E4.prefs", 3},
      {u"", -1},
      {u"C:", -2},
      {u"C:\\", -2},
      {u"C:/", -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fileSize(c.path), c.size)
        << testing_support::shown(std::string(c.path.begin(), c.path.end()));
  }
}

TEST(FileSize, DriveLetterWithoutDriveIsNothing) {
  // Find a letter that names no drive.
  const DWORD drives = GetLogicalDrives();
  // Bit 0 of the mask is A, bit 25 is Z. The search starts at Z, where a free letter is likeliest.
  for (int letter = 25; letter >= 0; --letter) {
    if ((drives & (1u << letter)) == 0) {
      // The braces list two characters, so letter 25 gives "Z:".
      const std::u16string path{static_cast<char16_t>(u'A' + letter), u':'};
      EXPECT_EQ(fileSize(path), -1);
      EXPECT_EQ(fileSize(path + u"\\"), -1);
      return;
    }
  }
  GTEST_SKIP() << "every drive letter is in use";
}

TEST(FileSize, LargeFileSizeUsesBothHalves) {
  TempFolder folder;
  const auto path = folder.write(u"big.bin", "");
  // Share mode 0 keeps others from opening the file until the handle is closed, which is why it is
  // closed before the size is asked for.
  const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(toText(path).c_str()),
                                  GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  LARGE_INTEGER size{};
  // The high 32 bits hold 1 and the low ones 7, so a size built from the low half alone would come
  // out as 7.
  size.QuadPart = (std::int64_t{1} << 32) + 7;
  const bool grown = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  // Checked after the handle is closed, so that a skipped test leaves no open file in the folder
  // to be removed.
  if (!grown) {
    GTEST_SKIP() << "no room for a 4 GiB sparse file";
  }
  EXPECT_EQ(fileSize(toText(path)), (std::int64_t{1} << 32) + 7);
}

}  // namespace
