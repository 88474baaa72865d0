// Real files for tests: a private folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testing_support {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // Writes `bytes` to `name` inside the folder and returns its full path.
  std::filesystem::path write(std::u16string_view name, std::string_view bytes) const;
  std::u16string pathOf(std::u16string_view name) const;

 private:
  std::filesystem::path root_;
};

std::u16string toText(const std::filesystem::path& path);
std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// A file of tests/fixtures, read whole.
std::string fixture(std::string_view name);

// The file's bytes as escaped text, for readable failure messages.
std::string shown(std::string_view bytes);

}  // namespace testing_support
