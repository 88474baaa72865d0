// Every file of the fuzz seed corpus through its fuzz target's checks, as
// an ordinary test: so the corpus guards against regressions in every
// build, the Windows one under Wine (real file API, CharUpperW) included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/checks.h"
#include "tests/support/host_paths.h"
#include "tests/support/temp_files.h"

namespace {

std::filesystem::path corpusFolder(const std::string& target) {
  return testing_support::hostPath(KWU_CORPUS_DIR) / target;
}

struct Target {
  const char* name;
  const char* (*check)(std::string_view);
};

class CorpusReplay : public ::testing::TestWithParam<Target> {};

TEST_P(CorpusReplay, EverySeedPassesItsChecks) {
  std::vector<std::filesystem::path> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(corpusFolder(GetParam().name))) {
    seeds.push_back(entry.path());
  }
  std::sort(seeds.begin(), seeds.end());
  ASSERT_GE(seeds.size(), 10u) << "the seed corpus is missing";
  for (const std::filesystem::path& seed : seeds) {
    const char* failure = GetParam().check(testing_support::readBytes(seed));
    EXPECT_EQ(failure, nullptr) << seed.filename().string() << ": " << failure;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CorpusReplay,
                         ::testing::Values(Target{"format", fuzz_checks::checkFormat},
                                           Target{"store", fuzz_checks::checkStore},
                                           Target{"merge", fuzz_checks::checkMerge}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
