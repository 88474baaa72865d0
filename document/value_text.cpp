#include "document/value_text.h"

#include <climits>

#include "document/preference_format.h"

namespace document {
namespace {

// The C locale's isspace, which scanf's "%d" skips.
bool isCSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The value past the white space scanf skips and its sign, if any;
// whether that sign is "-".
std::string_view digitsOf(std::string_view value, bool& negative) {
  while (!value.empty() && isCSpace(value.front())) {
    value.remove_prefix(1);
  }
  negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  return value;
}

}  // namespace

std::string_view trimmedValue(std::string_view value) {
  while (!value.empty() && isBlank(value.front())) {
    value.remove_prefix(1);
  }
  while (!value.empty() && isBlank(value.back())) {
    value.remove_suffix(1);
  }
  return value;
}

bool holdsNumber(std::string_view value) {
  bool negative = false;
  value = digitsOf(value, negative);
  return !value.empty() && value.front() >= '0' && value.front() <= '9';
}

std::int32_t numberInValue(std::string_view value) {
  bool negative = false;
  value = digitsOf(value, negative);
  std::int64_t magnitude = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      break;
    }
    // Past the 32-bit range the value saturates; stop growing it there.
    if (magnitude <= std::int64_t{INT32_MAX} + 1) {
      magnitude = magnitude * 10 + (c - '0');
    }
  }
  const std::int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > INT32_MAX) {
    return INT32_MAX;
  }
  if (signedValue < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<std::int32_t>(signedValue);
}

}  // namespace document
