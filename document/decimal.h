// Integers as text: "-" for negatives, no sign otherwise, no leading zeros.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace document {

inline std::u16string decimal(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::u16string(digits, result.ptr);
}

}  // namespace document
