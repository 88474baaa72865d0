// Text from the system: conversion between UTF-16, the text of every
// interface, and UTF-8, what the preference file holds; upper case for
// the user's language; and the system's own words for an error code.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// ---- Text conversion and upper-casing. UTF-16 is the text of every interface;
// UTF-8 is what the preference file holds.

// Lone surrogates become U+FFFD, as WideCharToMultiByte does.
std::string utf16ToUtf8(std::u16string_view text);

// Invalid sequences become U+FFFD, as MultiByteToWideChar does.
std::u16string utf8ToUtf16(std::string_view text);

// Upper case for the user's language: CharUpperW on Windows, the C.UTF-8
// locale's mapping natively; code unit by code unit, surrogates unchanged.
std::u16string upperCase(std::u16string_view text);

// ---- The system's own description of an error code: strerror's text natively,
// FormatMessageW's on Windows (without its line break).

// `code` is an errno value natively and a GetLastError value on Windows.
std::u16string systemErrorText(unsigned long code);

// The system's own last error of this thread (errno, GetLastError), read
// right after the call that failed; and setting it, for a failure this
// layer finds itself (a name no file can have).
int lastSystemError();
void setLastSystemError(int code);

}  // namespace platform
