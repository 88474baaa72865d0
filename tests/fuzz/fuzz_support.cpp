#include "tests/fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.h"

namespace fuzz_support {
namespace {

std::string makeScratchPath() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
  const std::string path =
      (folder / ("kwu-fuzz-" + std::to_string(::getpid()) + ".prefs")).string();
  return path;
}

}  // namespace

const std::string& scratchPath() {
  // Never freed, so that it is still there for the clean-up at exit.
  static const std::string* const path = [] {
    auto* made = new std::string(makeScratchPath());
    std::atexit([] { std::remove(scratchPath().c_str()); });
    return made;
  }();
  return *path;
}

std::u16string scratchPathText() {
  return platform::utf8ToUtf16(scratchPath());
}

void writeScratch(std::string_view bytes) {
  std::ofstream out(scratchPath(), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  require(out.good(), "the scratch file could not be written");
}

std::string readScratch() {
  std::ifstream in(scratchPath(), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "\nfuzz check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace fuzz_support
