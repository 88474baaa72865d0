// A rewrite that does not fit on the disk: the store must find that out
// before it writes a byte, and the tool must say the file was not written. Needs a tiny
// file system of its own, so it runs as root where mounting works.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/command_line_tool.h"
#include "document/keywords.h"
#include "tests/support/table_counts.h"
#include "tests/support/temp_files.h"
#include "update/update.h"

namespace {

using testing_support::readBytes;

// A 16 KiB tmpfs, unmounted and removed however the test ends.
class TinyFileSystem {
 public:
  TinyFileSystem() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kwu-full-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      problem_ = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    root_ = pattern;
    if (::mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=16k,mode=0700") != 0) {
      problem_ = std::string("mount -t tmpfs: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~TinyFileSystem() {
    if (mounted_) {
      ::umount2(root_.c_str(), MNT_DETACH);
    }
    if (!root_.empty()) {
      ::rmdir(root_.c_str());
    }
  }
  TinyFileSystem(const TinyFileSystem&) = delete;
  TinyFileSystem& operator=(const TinyFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& problem() const { return problem_; }
  std::filesystem::path root() const { return root_; }

  // Takes every free block, so that the next growing write fails.
  bool fill() const {
    const std::string filler = (root_ / "filler").string();
    const int descriptor = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (descriptor < 0) {
      return false;
    }
    const std::string block(512, 'f');
    bool full = false;
    for (int i = 0; i < 1000 && !full; ++i) {
      full = ::write(descriptor, block.data(), block.size()) < 0 && errno == ENOSPC;
    }
    ::close(descriptor);
    return full;
  }
  void makeRoom() const { std::filesystem::remove(root_ / "filler"); }

 private:
  std::filesystem::path root_;
  bool mounted_ = false;
  std::string problem_;
};

// About 3.5 KB: it fits in one page, the merged file (some 5 KB) does not.
std::string originalFile() {
  std::string file = "[Global]\n";
  for (int i = 0; file.size() < 3400; ++i) {
    file += "Setting" + std::to_string(i) + " = some value\n";
  }
  return file + "[Indentation]\nNbKeywords = 1\nKeyword_0 = If\nBefore_0 = 0\nAfter_0 = 1\n";
}

TEST(FullDisk, RewriteThatDoesNotFitLeavesTheOriginalAndIsReported) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount a tiny tmpfs; not root here";
  }
  const TinyFileSystem disk;
  if (!disk.mounted()) {
    GTEST_SKIP() << "cannot mount a tiny tmpfs here (" << disk.problem() << ")";
  }
  const std::string original = originalFile();
  const std::filesystem::path path = disk.root() / "PureBasic.prefs";
  testing_support::writeBytes(path, original);
  ASSERT_EQ(readBytes(path), original);
  ASSERT_TRUE(disk.fill()) << "the tiny file system never filled up";

  std::string out;
  std::string err;
  const int code = cli::runCommandLine({testing_support::toText(path)}, out, err);
  EXPECT_EQ(code, update::kExitNotWritten);
  EXPECT_NE(err.find("not enough free space"), std::string::npos) << err;
  EXPECT_EQ(out, "");
  EXPECT_TRUE(readBytes(path) == original) << "the original did not survive";

  // The store itself says what happened.
  update::Update store;
  ASSERT_TRUE(update::openFile(store, testing_support::toText(path)));
  ASSERT_TRUE(document::listIsSound(document::mergeKeywords(store.document)));
  EXPECT_EQ(update::commitFile(store), update::Outcome::NoSpace);
  EXPECT_TRUE(readBytes(path) == original);

  // With room again the same file is updated: only the space was missing.
  disk.makeRoom();
  out.clear();
  err.clear();
  EXPECT_EQ(cli::runCommandLine({testing_support::toText(path)}, out, err), update::kExitUpdated)
      << err;
  EXPECT_NE(readBytes(path).find(testing_support::countLineAfterMerge(1)), std::string::npos);
}

}  // namespace
#endif
