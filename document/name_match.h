// How the store matches group names and keys: ASCII letters without regard
// to case, every other byte exactly, as the C locale compares.
#pragma once

#include <string_view>

namespace document {

inline char foldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// ASCII-only case-insensitive equality of two UTF-8 byte strings.
bool namesMatch(std::string_view a, std::string_view b);

}  // namespace document
