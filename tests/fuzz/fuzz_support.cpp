#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define KWU_PROCESS_ID _getpid()
#else
#include <unistd.h>
#define KWU_PROCESS_ID ::getpid()
#endif

namespace fuzz_support {
namespace {

std::filesystem::path makeScratchPath() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::is_directory("/dev/shm", error)
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
  return folder / ("kwu-fuzz-" + std::to_string(KWU_PROCESS_ID) + ".prefs");
}

}  // namespace

const std::filesystem::path& scratchPath() {
  // Never freed, so that it is still there for the clean-up at exit.
  static const std::filesystem::path* const path = [] {
    auto* made = new std::filesystem::path(makeScratchPath());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(scratchPath(), ignored);
    });
    return made;
  }();
  return *path;
}

std::u16string scratchPathText() {
  return scratchPath().u16string();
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
