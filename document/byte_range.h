// A run of bytes given by offsets into a text that someone else owns, so
// that it stays right whatever trimming the reader does to what it views.
#pragma once

#include <cstddef>
#include <string_view>

namespace document {

struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  std::size_t size() const { return end - begin; }
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

inline std::string_view bytesOf(std::string_view text, ByteRange range) {
  return text.substr(range.begin, range.size());
}

}  // namespace document
