// The other INI readers the benchmark compares ours with, each wrapped to
// take the same bytes (or the same file) and to keep everything it read,
// as our reader does. Used only here, never by the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// What inih hands its callback, copied out: inih keeps nothing itself.
struct CopiedKey {
  std::string section;
  std::string key;
  std::string value;
};

// inih on bytes in memory (`text` must end in NUL, as a std::string does).
// False when inih reports an error.
bool readWithInih(const std::string& text, std::vector<CopiedKey>& keys);
bool readFileWithInih(const std::string& path, std::vector<CopiedKey>& keys);

// inih with a callback that only counts what it is handed: inih's own
// parsing, keeping nothing. The number of keys, or -1 on an error.
long countWithInih(const std::string& text);
long countFileWithInih(const std::string& path);

// SimpleIni (CSimpleIniA: single keys, no multi-line values) on bytes in
// memory or on a file: loads them into its tree and releases it again.
// False when SimpleIni reports an error.
bool readWithSimpleIni(std::string_view bytes);
bool readFileWithSimpleIni(const std::string& path);

// The number of keys SimpleIni holds after loading `bytes`, or -1; to check
// outside the timing that it saw what the other readers saw.
long simpleIniKeyCount(std::string_view bytes);

}  // namespace bench
