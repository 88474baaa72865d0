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

#include <cstdlib>
#define KWU_PROCESS_ID ::getpid()
#endif

namespace fuzz_support {
namespace {

std::filesystem::path scratchParent() {
  std::error_code error;
  return std::filesystem::is_directory("/dev/shm", error) ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
}

// A folder of our own, made fresh: in a shared folder such as /dev/shm a
// fixed name could be planted beforehand (a link to someone else's file,
// which the scratch writes would then overwrite). Only this process can
// enter the folder, so nothing can be planted inside it either.
std::filesystem::path makePrivateFolder() {
#ifdef _WIN32
  // Creating a folder fails when the name exists, so a fresh one is ours.
  for (unsigned attempt = 0;; ++attempt) {
    const std::filesystem::path folder =
        scratchParent() / ("kwu-fuzz-" + std::to_string(KWU_PROCESS_ID) + "-" +
                           std::to_string(attempt) + "-" + std::to_string(std::rand()));
    std::error_code error;
    if (std::filesystem::create_directory(folder, error)) {
      return folder;
    }
    require(attempt < 1000, "no private scratch folder could be made");
  }
#else
  std::string pattern = (scratchParent() / "kwu-fuzz-XXXXXX").string();
  require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed for the scratch folder");
  return pattern;
#endif
}

std::filesystem::path makeScratchPath() {
  const std::filesystem::path folder = makePrivateFolder();
#ifdef _WIN32
  return folder / "scratch.prefs";
#else
  std::string pattern = (folder / "scratch-XXXXXX").string();
  const int descriptor = ::mkstemp(pattern.data());
  require(descriptor >= 0, "mkstemp failed for the scratch file");
  ::close(descriptor);
  return pattern;
#endif
}

}  // namespace

const std::filesystem::path& scratchPath() {
  // Never freed, so that it is still there for the clean-up at exit.
  static const std::filesystem::path* const path = [] {
    auto* made = new std::filesystem::path(makeScratchPath());
    std::atexit([] {
      // The folder was made by this process, so removing it whole removes
      // nothing of anyone else's.
      std::error_code ignored;
      std::filesystem::remove_all(scratchPath().parent_path(), ignored);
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
