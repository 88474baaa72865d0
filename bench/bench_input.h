// One benchmark input: its bytes in memory and the same bytes as a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/input_generator.h"

namespace bench {

struct BenchInput {
  std::string name;  // as it appears in benchmark names, e.g. "groups-10MB"
  InputShape shape = InputShape::Settings;
  // Settings: keywords in the "Indentation" group. ManyGroups: minimum size.
  std::int64_t size = 0;

  std::string bytes;
  std::filesystem::path path;
  std::u16string platformPath;
  std::int64_t storedKeywords = 0;
};

}  // namespace bench
