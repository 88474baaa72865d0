// The folder's names over FindFirstFileExW, in the long form of the path.
#include <windows.h>

#include <string>

#include "platform/folder_names.h"
#include "platform/win32/long_path.h"

namespace platform {

// Returns bare leaf names, without the folder, and directories count too since no attribute is
// checked. An empty result can mean an empty prefix, a path toSystemPath refuses, a failed search
// or no match.
std::vector<std::u16string> namesBeside(std::u16string_view path, std::u16string_view leafPrefix) {
  std::vector<std::u16string> names;
  const std::size_t end = path.find_last_of(u"\\/:");
  // For "C:\a\b.txt" leafStart is 5, so the pattern keeps "C:\a\" with its separator; without one
  // it is 0 and the pattern is relative.
  const std::size_t leafStart = end == std::u16string_view::npos ? 0 : end + 1;
  std::wstring pattern;
  if (leafPrefix.empty() ||
      !toSystemPath(std::u16string(path.substr(0, leafStart)) + std::u16string(leafPrefix) + u"*",
                    pattern)) {
    return names;
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  const std::wstring prefix(leafPrefix.begin(), leafPrefix.end());
  const auto prefixLength = static_cast<int>(prefix.size());
  do {
    // The pattern matches short names too; only the name itself counts.
    const std::wstring_view leaf = found.cFileName;
    // The size test must come first: the comparison reads prefixLength units of the leaf, ignoring
    // case.
    if (leaf.size() >= prefix.size() &&
        CompareStringOrdinal(leaf.data(), prefixLength, prefix.data(), prefixLength, TRUE) ==
            CSTR_EQUAL) {
      names.emplace_back(leaf.begin(), leaf.end());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

}  // namespace platform
