// The folder the dialog starts from, as the shell reports it.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include "desktop/desktop.h"

namespace {

TEST(AppDataFolder, IsTheShellsRoamingFolderWithoutPaddingOrTrailingBackslash) {
  desktop::initDesktop();
  const std::u16string folder = desktop::appDataFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.front(), u' ');
  EXPECT_NE(folder.back(), u' ');
  EXPECT_NE(folder.back(), u'\\');
  EXPECT_EQ(desktop::fileSize(folder), -2) << "not an existing folder";

  // The same folder through the other shell call.
  wchar_t expected[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, expected), S_OK);
  EXPECT_EQ(folder, std::u16string(reinterpret_cast<const char16_t*>(expected)));
}

}  // namespace
