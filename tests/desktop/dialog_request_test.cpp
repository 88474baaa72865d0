// What the open-file dialog is given: the filter list, the starting folder
// and proposed name, and which names may be proposed.
#include <gtest/gtest.h>

#include "desktop/desktop.h"
#include "tests/support/temp_files.h"

namespace {

using desktop::filterList;
using desktop::isValidFileName;
using desktop::splitInitialPath;

std::string shownText(std::u16string_view text) {
  std::string bytes;
  for (const char16_t c : text) {
    bytes += c < 128 ? static_cast<char>(c) : '?';
  }
  return testing_support::shown(bytes);
}

TEST(FilterList, PipesBecomeNulsAndThreeNulsEndTheList) {
  const std::u16string list =
      filterList(u"PureBasic Preference File| PureBasic.prefs|All Files|*.*");
  // The literal holds NULs, so its length has to be given; without it the string would end at the
  // first one. 25 + 1 + 16 + 1 + 9 + 1 + 3 characters and the 3 closing NULs make 59.
  const std::u16string expected(
      u"PureBasic Preference File\0 PureBasic.prefs\0All Files\0*.*\0\0\0", 59);
  EXPECT_EQ(shownText(list), shownText(expected));
}

TEST(FilterList, EmptyPiecesAndAnEmptyFilterStayInPlace) {
  EXPECT_EQ(filterList(u""), std::u16string(3, u'\0'));
  // Two pipes become two NULs in front of the three that end the list: 5.
  EXPECT_EQ(filterList(u"||"), std::u16string(5, u'\0'));
  EXPECT_EQ(filterList(u"Text"), std::u16string(u"Text\0\0\0", 7));
}

struct SplitCase {
  // Becomes part of the test's name through the lambda below, so gtest accepts just letters,
  // digits and underscores here, and no name twice.
  const char* name;
  std::u16string_view initialPath;
  std::u16string_view folder;
  std::u16string_view proposedName;
};

class SplitInitialPath : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitInitialPath, GivesFolderAndProposedName) {
  const SplitCase& c = GetParam();
  const desktop::InitialSelection selection = splitInitialPath(c.initialPath);
  EXPECT_EQ(shownText(selection.folder), shownText(c.folder));
  EXPECT_EQ(shownText(selection.proposedName), shownText(c.proposedName));
}

// The last backslash splits the path and belongs to neither half: C:\name gives C: and name. A
// name with a reserved sign is dropped while its folder stays. A slash does not split, so
// C:/Data/name is one long name, refused for its colon and slashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitInitialPath,
    ::testing::Values(
        SplitCase{"trailing_backslash", u"C:\\Users\\me\\AppData\\Roaming\\PureBasic\\",
                  u"C:\\Users\\me\\AppData\\Roaming\\PureBasic", u""},
        SplitCase{"no_app_data_folder", u"\\PureBasic\\", u"\\PureBasic", u""},
        SplitCase{"folder_and_name", u"C:\\Data\\PureBasic.prefs", u"C:\\Data", u"PureBasic.prefs"},
        SplitCase{"no_backslash", u"PureBasic.prefs", u"", u"PureBasic.prefs"},
        SplitCase{"question_mark_in_name", u"C:\\Data\\what?.prefs", u"C:\\Data", u""},
        SplitCase{"wildcard_in_name", u"C:\\Data\\*.prefs", u"C:\\Data", u""},
        SplitCase{"colon_without_backslash", u"C:name", u"", u""},
        SplitCase{"only_leading_backslash", u"\\name", u"", u""},
        SplitCase{"drive_root", u"C:\\name", u"C:", u"name"},
        SplitCase{"slash_is_no_separator", u"C:/Data/name", u"", u""},
        SplitCase{"empty", u"", u"", u""},
        SplitCase{"non_ascii", u"C:\\\u00DCn\u00EFc\\\u65E5\u672C.prefs", u"C:\\\u00DCn\u00EFc",
                  u"\u65E5\u672C.prefs"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SplitInitialPathLength, ProposedNameIsCutTo259Characters) {
  const std::u16string name(300, u'n');
  const desktop::InitialSelection selection = splitInitialPath(u"C:\\Data\\" + name);
  EXPECT_EQ(selection.folder, u"C:\\Data");
  EXPECT_EQ(selection.proposedName, std::u16string(259, u'n'));
  // The cut happens before the check: a bad character beyond it is gone.
  const desktop::InitialSelection cut =
      splitInitialPath(u"C:\\" + std::u16string(259, u'n') + u"?");
  // The '?' is the 260th character, the first to be cut off. Checked before the cut, the whole
  // name would be refused and come out empty.
  EXPECT_EQ(cut.proposedName, std::u16string(259, u'n'));
}

TEST(IsValidFileName, RefusesEmptyNamesControlCharactersAndReservedSigns) {
  // The last of these, 0x7F, marks the edge of the rule: a control character is refused below 32,
  // and DEL is not among those.
  for (const std::u16string_view good :
       {u"PureBasic.prefs", u" leading space", u"a", u".prefs", u"\u65E5\u672C", u"semi;colon",
        u"brackets[]{}", u"x\u007F"}) {
    EXPECT_TRUE(isValidFileName(good)) << shownText(good);
  }
  for (const std::u16string_view bad : {u"", u"a\"b", u"a*b", u"a/b", u"a:b", u"a<b", u"a>b",
                                        u"a?b", u"a\\b", u"a|b", u"tab\there"}) {
    EXPECT_FALSE(isValidFileName(bad)) << shownText(bad);
  }
  // Runs from 0 to 31. The NUL counts too, as the string carries its length and does not end
  // there.
  for (char16_t control = 0; control < 32; ++control) {
    EXPECT_FALSE(isValidFileName(std::u16string(u"a") + control)) << static_cast<int>(control);
  }
}

}  // namespace
