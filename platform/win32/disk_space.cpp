// Free space and reservation on Windows: the volume under the handle's
// final path, and the file's allocation size.
#include <windows.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/disk_space.h"
#include "platform/system_calls.h"

namespace platform {
namespace {

HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file.native);
}

// The folder the file is in, in the long form GetFinalPathNameByHandleW
// gives; GetDiskFreeSpaceExW takes any folder of the volume.
bool folderOf(HANDLE handle, std::wstring& folder) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= path.size()) {
    path.assign(length + 1, L'\0');
    length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= path.size()) {
    return false;
  }
  path.resize(length);
  const std::size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) {
    return false;
  }
  folder = path.substr(0, slash + 1);
  return true;
}

// File systems known to overwrite a block of a file in place. ReFS writes
// changed blocks elsewhere (integrity streams); any other name is not
// known, and gets the copy-on-write margin, the safe side.
bool overwritesInPlace(std::wstring_view name) {
  return name == L"NTFS" || name == L"FAT" || name == L"FAT32" || name == L"exFAT";
}

// Wine names every Unix file system "NTFS", btrfs included, so there the
// name tells nothing about what lies under it.
bool runsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool diskSpaceOf(FileHandle file, DiskSpace& space) {
  std::wstring folder;
  ULARGE_INTEGER available{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!folderOf(handleOf(file), folder) ||
      !systemCalls.GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr) ||
      !systemCalls.GetFileInformationByHandle(handleOf(file), &info)) {
    return false;
  }
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  space.freeBytes =
      static_cast<std::int64_t>(available.QuadPart > limit ? limit : available.QuadPart);
  wchar_t systemName[MAX_PATH + 1] = {};
  space.copyOnWrite = runsUnderWine() ||
                      !GetVolumeInformationByHandleW(handleOf(file), nullptr, 0, nullptr, nullptr,
                                                     nullptr, systemName, MAX_PATH + 1) ||
                      !overwritesInPlace(systemName);
  space.sparse = (info.dwFileAttributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0;
  return true;
}

Reservation reserveSpace(FileHandle file, std::int64_t offset, std::int64_t length) {
  LARGE_INTEGER size{};
  if (length <= 0) {
    return Reservation::Reserved;
  }
  if (!systemCalls.GetFileSizeEx(handleOf(file), &size)) {
    return Reservation::Unsupported;
  }
  // Bytes inside the file are overwritten where they lie. (And the
  // allocation must never be set below the size: that would cut the file.)
  if (offset + length <= size.QuadPart) {
    return Reservation::Reserved;
  }
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = offset + length;
  if (systemCalls.SetFileInformationByHandle(handleOf(file), FileAllocationInfo, &allocation,
                                             sizeof allocation)) {
    return Reservation::Reserved;
  }
  return GetLastError() == ERROR_DISK_FULL ? Reservation::NoSpace : Reservation::Unsupported;
}

}  // namespace platform
