/*
 * Gives a test its own folder under the system's temporary directory, and reads and writes raw
 * bytes there. The folder lives as long as its TempFolder object, so paths from write and pathOf
 * lead nowhere once that object is gone.
 */
#include "tests/support/temp_files.h"

#include "tests/support/host_paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace testing_support {

TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // Null when no test is running; the name then goes without this part.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "kwu-test-";
  if (info != nullptr) {
    name += std::string(info->name()).substr(0, 40) + "-";
  }
  // Names of parameterised tests hold a slash, which would split the folder name into two levels.
  for (char& c : name) {
    if (c == '/')
      c = '_';
  }
  // The counter separates folders made within one tick of the clock.
  name += std::to_string(stamp) + "-" + std::to_string(counter++);
  root_ = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(root_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The overload with an error code does not throw, which a destructor must not do.
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempFolder::write(std::u16string_view name, std::string_view bytes) const {
  const std::filesystem::path path = root_ / std::filesystem::path(std::u16string(name));
  writeBytes(path, bytes);
  return path;
}

std::u16string TempFolder::pathOf(std::u16string_view name) const {
  return toText(root_ / std::filesystem::path(std::u16string(name)));
}

std::u16string toText(const std::filesystem::path& path) {
  return path.u16string();
}

std::string readBytes(const std::filesystem::path& path) {
  // Binary mode keeps CR LF pairs as they are on Windows.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string fixture(std::string_view name) {
  return readBytes(hostPath(KWU_FIXTURES_DIR) / std::filesystem::path(std::string(name)));
}

std::string shown(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up would be negative and index kHex out of range; 0xEF
    // gives \xEF.
    const auto b = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n\n";
    } else if (b < 0x20 || b >= 0x7F) {
      static const char* const kHex = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace testing_support
