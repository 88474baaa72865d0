// Text conversion and upper-casing. UTF-16 is the text of every interface;
// UTF-8 is what the preference file holds.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Lone surrogates become U+FFFD, as WideCharToMultiByte does.
std::string utf16ToUtf8(std::u16string_view text);

// Invalid sequences become U+FFFD, as MultiByteToWideChar does.
std::u16string utf8ToUtf16(std::string_view text);

// Upper case for the user's language: CharUpperW on Windows, the C.UTF-8
// locale's mapping natively; code unit by code unit, surrogates unchanged.
std::u16string upperCase(std::u16string_view text);

}  // namespace platform
