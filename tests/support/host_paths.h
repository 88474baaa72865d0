// Folders the build names (fixtures, corpora) as the test program sees
// them: unchanged natively; under Wine the Unix root is drive Z:.
#pragma once

#include <filesystem>
#include <string_view>

namespace testing_support {

std::filesystem::path hostPath(std::string_view buildPath);

}  // namespace testing_support
