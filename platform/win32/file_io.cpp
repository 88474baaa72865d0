// Win32 implementation of the file operations, for the Windows build.
#include <windows.h>

#include <string>

#include "platform/fault_hook.h"
#include "platform/file_io.h"

namespace platform {
namespace {

HANDLE handleOf(FileHandle file) {
  return reinterpret_cast<HANDLE>(file.native);
}

FileHandle fromHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) {
    return {};
  }
  return FileHandle{reinterpret_cast<std::intptr_t>(handle)};
}

// CreateFileW needs a terminated string; a NUL inside the path would name
// another file than the one asked for, so such a path is refused.
bool toWidePath(std::u16string_view path, std::wstring& wide) {
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) {
    return false;
  }
  wide.assign(path.begin(), path.end());
  return true;
}

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

FileHandle openExistingFile(std::u16string_view path, FileAccess access, FileShare share) {
  if (faultInjected(access == FileAccess::ReadWrite ? FileOp::OpenReadWrite : FileOp::OpenRead)) {
    return {};
  }
  std::wstring wide;
  if (!toWidePath(path, wide)) {
    return {};
  }
  const DWORD desired =
      access == FileAccess::ReadWrite ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
  const DWORD sharing =
      share == FileShare::Read ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE);
  return fromHandle(CreateFileW(wide.c_str(), desired, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle createFileAlways(std::u16string_view path) {
  if (faultInjected(FileOp::Create)) {
    return {};
  }
  std::wstring wide;
  if (!toWidePath(path, wide)) {
    return {};
  }
  return fromHandle(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int64_t fileSizeOf(FileHandle file) {
  if (faultInjected(FileOp::Size)) {
    return -1;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handleOf(file), &size)) {
    return -1;
  }
  return size.QuadPart;
}

std::int64_t readSome(FileHandle file, char* buffer, std::size_t size) {
  std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  if (faultInjected(FileOp::Read, asked)) {
    return -1;
  }
  DWORD got = 0;
  if (!ReadFile(handleOf(file), buffer, static_cast<DWORD>(asked), &got, nullptr)) {
    return -1;
  }
  return got;
}

std::int64_t writeSome(FileHandle file, const char* data, std::size_t size) {
  std::size_t asked = size < kMaxChunk ? size : kMaxChunk;
  if (faultInjected(FileOp::Write, asked)) {
    return -1;
  }
  DWORD put = 0;
  if (!WriteFile(handleOf(file), data, static_cast<DWORD>(asked), &put, nullptr)) {
    return -1;
  }
  return put;
}

bool seekTo(FileHandle file, std::int64_t offset) {
  if (faultInjected(FileOp::Seek)) {
    return false;
  }
  if (offset < 0) {
    return false;
  }
  LARGE_INTEGER target{};
  target.QuadPart = offset;
  return SetFilePointerEx(handleOf(file), target, nullptr, FILE_BEGIN) != 0;
}

bool setFileSize(FileHandle file, std::int64_t size) {
  if (faultInjected(FileOp::SetSize)) {
    return false;
  }
  LARGE_INTEGER end{};
  end.QuadPart = size;
  return SetFilePointerEx(handleOf(file), end, nullptr, FILE_BEGIN) != 0 &&
         SetEndOfFile(handleOf(file)) != 0;
}

bool flushToDisk(FileHandle file) {
  if (faultInjected(FileOp::Flush)) {
    return false;
  }
  return FlushFileBuffers(handleOf(file)) != 0;
}

void closeFile(FileHandle& file) {
  if (isOpen(file)) {
    CloseHandle(handleOf(file));
    file = {};
  }
}

}  // namespace platform
