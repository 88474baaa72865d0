// How a stored value reads as text and as a number.
#pragma once

#include <cstdint>
#include <string_view>

namespace document {

// The value without the spaces and tabs at either end.
std::string_view trimmedValue(std::string_view value);

// The value as scanf's "%d" reads it: white space skipped, an optional
// sign, the digits that follow; 0 when there are none; saturated to the
// 32-bit range.
std::int32_t numberInValue(std::string_view value);

// Whether numberInValue finds a digit in the value: else it reads 0 for
// want of a number.
bool holdsNumber(std::string_view value);

}  // namespace document
