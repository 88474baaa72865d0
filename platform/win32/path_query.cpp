// The path query over a handle that asks for no access at all, for the
// Windows build: it opens files and folders alike, whoever holds them, and
// tells disk files from devices such as NUL or CON.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file_io.h"
#include "platform/path_query.h"
#include "platform/text.h"
#include "platform/win32/long_path.h"

namespace platform {
namespace {

// The form CreateFileW takes (the long form beyond MAX_PATH, see
// long_path.h). False for a path no file can have; `tooLong` tells a path
// too long even for the long form.
bool wideOf(std::u16string_view path, std::wstring& wide, bool& tooLong) {
  const bool usable = toSystemPath(path, wide);
  tooLong = !usable && lastSystemError() == ERROR_FILENAME_EXCED_RANGE;
  return usable;
}

}  // namespace

PathInfo queryPath(std::u16string_view path) {
  std::wstring wide;
  bool tooLong = false;
  if (!wideOf(path, wide, tooLong)) {
    return tooLong ? PathInfo{update::Outcome::Unreadable, 0,
                              static_cast<int>(ERROR_FILENAME_EXCED_RANGE)}
                   : PathInfo{update::Outcome::Missing, 0, 0};
  }
  // FILE_FLAG_BACKUP_SEMANTICS lets the handle name a folder.
  const HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return {update::Outcome::Missing, 0, 0};
    }
    // Held by another program so that even this open is refused (under
    // Wine a native program's lease refuses every open): the attributes,
    // which need no open, say what it is; the held file's open then waits.
    WIN32_FILE_ATTRIBUTE_DATA held{};
    if ((error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) &&
        GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &held)) {
      if (held.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        return {update::Outcome::Folder, 0, 0};
      }
      return {std::nullopt,
              (static_cast<std::int64_t>(held.nFileSizeHigh) << 32) | held.nFileSizeLow,
              {}};
    }
    return {update::Outcome::Unreadable, 0, static_cast<int>(error)};
  }
  PathInfo info{update::Outcome::NotAFile, 0, 0};
  BY_HANDLE_FILE_INFORMATION details{};
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &details)) {
    if (details.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      info.end = update::Outcome::Folder;
    } else {
      info.end = std::nullopt;
      info.size = (static_cast<std::int64_t>(details.nFileSizeHigh) << 32) | details.nFileSizeLow;
    }
  }
  CloseHandle(handle);
  return info;
}

namespace {

// Which file a handle reaches. FileIdInfo (Windows 8 and later) is asked
// first: Wine answers it for the standard handles it makes from Unix
// descriptors, where GetFileInformationByHandle fails, though with the
// volume unknown (0); then the size must agree as well.
struct FileIdentity {
  std::uint64_t volume = 0;  // 0: unknown
  std::uint8_t id[16] = {};
  std::int64_t size = -1;
};

struct FileIdInformation {
  ULONGLONG VolumeSerialNumber;
  BYTE Identifier[16];
};
constexpr int kFileIdInfoClass = 18;  // FileIdInfo

bool identityOf(HANDLE handle, FileIdentity& identity) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_DISK) {
    return false;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    return false;
  }
  identity.size = size.QuadPart;
  FileIdInformation byId{};
  if (GetFileInformationByHandleEx(handle, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileIdInfoClass),
                                   &byId, sizeof byId)) {
    identity.volume = byId.VolumeSerialNumber;
    std::memcpy(identity.id, byId.Identifier, sizeof identity.id);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    return false;
  }
  identity.volume = info.dwVolumeSerialNumber;
  const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  std::memcpy(identity.id, &index, sizeof index);
  return true;
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  if (std::memcmp(a.id, b.id, sizeof a.id) != 0) {
    return false;
  }
  return a.volume != 0 && b.volume != 0 ? a.volume == b.volume : a.size == b.size;
}

// Which of standard output and standard error is `file`.
StreamsAtPath streamsAt(const FileIdentity& file) {
  const auto isTheFile = [&file](DWORD which) {
    FileIdentity stream;
    return identityOf(GetStdHandle(which), stream) && sameFile(stream, file);
  };
  return {isTheFile(STD_OUTPUT_HANDLE), isTheFile(STD_ERROR_HANDLE)};
}

}  // namespace

StreamsAtPath standardStreamsAt(std::u16string_view path) {
  std::wstring wide;
  bool tooLong = false;
  if (!wideOf(path, wide, tooLong)) {
    return {};
  }
  const HANDLE named =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    return {};
  }
  FileIdentity file;
  const bool known = identityOf(named, file);
  CloseHandle(named);
  if (!known) {
    return {};
  }
  return streamsAt(file);
}

StreamsAtPath standardStreamsAtInput() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FileIdentity file;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || GetFileType(input) != FILE_TYPE_DISK ||
      !identityOf(input, file)) {
    return {};
  }
  return streamsAt(file);
}

}  // namespace platform
