// What the fuzz targets and the corpus replay share: a real scratch file
// per process, and a check that stops a fuzzing run loudly so that
// libFuzzer keeps the input that broke it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz_support {

// This process's scratch file, made with mkstemp in a private folder of its
// own from mkdtemp (in /dev/shm when it exists, so that the many rewrites
// stay in memory). Made on first use, reused, removed with its folder at
// exit.
const std::filesystem::path& scratchPath();
std::u16string scratchPathText();

void writeScratch(std::string_view bytes);
std::string readScratch();

// Prints `what` and aborts when `holds` is false.
void require(bool holds, const char* what);

}  // namespace fuzz_support

// For the checks: the first rule that does not hold ends the check with
// its description.
#define KWU_EXPECT(condition, description) \
  do {                                     \
    if (!(condition)) {                    \
      return description;                  \
    }                                      \
  } while (false)
