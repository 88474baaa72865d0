// Whole preference files through open, merge and close, compared byte for
// byte with the expected files beside them in tests/fixtures/merge.
#include <gtest/gtest.h>

#include "document/keywords.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

namespace {

struct FileCase {
  // Serves both as the stem of the two fixture files and as the suffix of the test's name.
  const char* name;
  int present;  // how many of the table's keywords the file holds already
};

class MergeFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(MergeFileTest, MatchesTheExpectedFile) {
  const std::string name = GetParam().name;
  const std::string input = testing_support::fixture("merge/" + name + ".prefs");
  const std::string expected = testing_support::fixture("merge/" + name + ".expected");
  ASSERT_FALSE(input.empty());
  ASSERT_FALSE(expected.empty());

  testing_support::TempFolder folder;
  const auto path = folder.write(u"PureBasic.prefs", input);
  update::Update store;
  ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
  const document::MergeOutcome outcome = document::mergeKeywords(store.document);
  ASSERT_TRUE(document::listIsSound(outcome));
  EXPECT_EQ(outcome.added,
            static_cast<int>(document::builtinKeywords().size()) - GetParam().present);
  ASSERT_EQ(update::commitFile(store), update::Outcome::Updated);
  EXPECT_EQ(testing_support::shown(testing_support::readBytes(path)),
            testing_support::shown(expected));
}

// The last argument names each test after its case; gtest takes only letters, digits and
// underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Fixtures, MergeFileTest,
                         ::testing::Values(FileCase{"realistic", 0}, FileCase{"latin1_cr_only", 0},
                                           FileCase{"partial_other_case", 3}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
