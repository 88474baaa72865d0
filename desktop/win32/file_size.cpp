// The shell's view of a path: a drive or folder (-2), a file and its size,
// or nothing (-1).
#include <windows.h>

#include <string>

#include "desktop/file_size.h"

namespace desktop {
namespace {

std::int64_t driveOrNothing(const std::wstring& path) {
  return GetDriveTypeW(path.c_str()) > DRIVE_NO_ROOT_DIR ? -2 : -1;
}

}  // namespace

std::int64_t fileSize(std::u16string_view path) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) {
    return -1;
  }
  std::wstring wide(path.begin(), path.end());

  // "C:" or "C:\": a drive root, which FindFirstFileW cannot look up.
  if ((wide.size() == 2 || wide.size() == 3) && wide[1] == L':') {
    if (wide.size() == 2) {
      wide += L'\\';
    }
    return driveOrNothing(wide);
  }

  std::wstring lookup = wide.substr(0, MAX_PATH);
  while (!lookup.empty() && (lookup.back() == L'\\' || lookup.back() == L'/')) {
    lookup.pop_back();
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      lookup.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(lookup.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return -2;
    }
    return (static_cast<std::int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  }

  // Network shares ("\\server\share") and relative parents ("..") are not
  // entries FindFirstFileW lists; ask for their attributes instead.
  if (wide.starts_with(L"\\\\") || wide.starts_with(L"..")) {
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? -2 : -1;
    }
    return driveOrNothing(wide);
  }
  return -1;
}

}  // namespace desktop
