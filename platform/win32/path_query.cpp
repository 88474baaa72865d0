// The path query over a handle that asks for no access at all, for the
// Windows build: it opens files and folders alike, whoever holds them, and
// tells disk files from devices such as NUL or CON.
#include <windows.h>

#include <string>

#include "platform/path_query.h"
#include "platform/system_error.h"

namespace platform {
namespace {

bool wideOf(std::u16string_view path, std::wstring& wide) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) {
    return false;
  }
  wide.assign(path.begin(), path.end());
  return true;
}

bool tooLong(const std::wstring& wide) {
  return wide.size() >= MAX_PATH && !wide.starts_with(L"\\\\?\\");
}

}  // namespace

PathInfo queryPath(std::u16string_view path) {
  std::wstring wide;
  if (!wideOf(path, wide)) {
    return {PathKind::Missing, 0, {}};
  }
  // FILE_FLAG_BACKUP_SEMANTICS lets the handle name a folder.
  const HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Beyond MAX_PATH the system answers "not found" for a name it never
    // looked up; say what is true.
    if (tooLong(wide)) {
      return {PathKind::Unreachable, 0, systemErrorText(ERROR_FILENAME_EXCED_RANGE)};
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return {PathKind::Missing, 0, {}};
    }
    return {PathKind::Unreachable, 0, systemErrorText(error)};
  }
  PathInfo info{PathKind::NotAFile, 0, {}};
  BY_HANDLE_FILE_INFORMATION details{};
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &details)) {
    if (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      info.kind = PathKind::Folder;
    } else {
      info.kind = PathKind::File;
      info.size = (static_cast<std::int64_t>(details.nFileSizeHigh) << 32) | details.nFileSizeLow;
    }
  }
  CloseHandle(handle);
  return info;
}

std::u16string readProblem(std::u16string_view path) {
  std::wstring wide;
  if (!wideOf(path, wide)) {
    return systemErrorText(ERROR_FILE_NOT_FOUND);
  }
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return systemErrorText(GetLastError());
  }
  CloseHandle(handle);
  return {};
}

}  // namespace platform
