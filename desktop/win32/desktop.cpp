// The shell's dialogs, folders, start-up and view of a path, over plain
// Win32 calls.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstddef>
#include <string>

#include "desktop/desktop.h"

namespace desktop {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Win32 text is UTF-16");

// The structure's size before Windows 2000 appended its reserved fields
// (OPENFILENAME_SIZE_VERSION_400W); every version of the dialog accepts it.
constexpr DWORD kOpenFileNameSize = 76;
static_assert(sizeof(void*) != 4 || offsetof(OPENFILENAMEW, pvReserved) == kOpenFileNameSize);

constexpr DWORD kDialogFlags =
    OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_EXPLORER;
static_assert(kDialogFlags == 0x0008080C);

constexpr DWORD kCommonControls = ICC_TAB_CLASSES | ICC_HOTKEY_CLASS | ICC_DATE_CLASSES |
                                  ICC_USEREX_CLASSES | ICC_INTERNET_CLASSES;
static_assert(kCommonControls == 0x00000B48);

// Room for the longest path the dialog and the shell hand back.
constexpr std::size_t kPathBuffer = 260;
// The folder lookup writes into a text of spaces; what it leaves blank is
// trimmed off again.
constexpr std::size_t kFolderBuffer = 270;

std::wstring wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

// Up to the first NUL: the dialogs and the shell write C strings.
std::u16string fromBuffer(const std::wstring& buffer) {
  const std::size_t end = buffer.find(L'\0');
  const std::wstring_view written(buffer.data(), end == std::wstring::npos ? buffer.size() : end);
  return std::u16string(written.begin(), written.end());
}

std::u16string trimSpaces(std::u16string_view text) {
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) {
    return {};
  }
  const std::size_t last = text.find_last_not_of(u' ');
  return std::u16string(text.substr(first, last - first + 1));
}

// The program has no window of its own; a dialog gets the foreground window
// as its owner only when that window is ours.
HWND ownerWindow() {
  HWND foreground = GetForegroundWindow();
  DWORD processId = 0;
  if (foreground != nullptr && GetWindowThreadProcessId(foreground, &processId) != 0 &&
      processId == GetCurrentProcessId()) {
    return foreground;
  }
  return nullptr;
}

}  // namespace

void initDesktop() {
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  static_assert(sizeof(controls) == 8);
  controls.dwICC = kCommonControls;
  InitCommonControlsEx(&controls);
  CoInitialize(nullptr);
}

std::u16string appDataFolder() {
  std::wstring buffer(kFolderBuffer, L' ');
  LPITEMIDLIST items = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_APPDATA, &items)) && items != nullptr) {
    SHGetPathFromIDListW(items, buffer.data());
    CoTaskMemFree(items);
  }
  return trimSpaces(fromBuffer(buffer));
}

std::u16string chooseFileToOpen(std::u16string_view title, std::u16string_view initialPath,
                                std::u16string_view filter, int filterIndex) {
  const std::wstring filters = wide(filterList(filter));
  const InitialSelection start = splitInitialPath(initialPath);
  const std::wstring folder = wide(start.folder);
  const std::wstring caption = wide(title);

  std::wstring file(kPathBuffer, L'\0');
  file.replace(0, start.proposedName.size(), wide(start.proposedName));

  OPENFILENAMEW dialog{};
  dialog.lStructSize = kOpenFileNameSize;
  dialog.hwndOwner = ownerWindow();
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = static_cast<DWORD>(filterIndex + 1);
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(kPathBuffer);
  dialog.lpstrInitialDir = folder.c_str();
  dialog.lpstrTitle = caption.c_str();
  dialog.Flags = kDialogFlags;
  if (GetOpenFileNameW(&dialog) == 0) {
    return {};
  }
  return fromBuffer(file);
}

void showMessage(std::u16string_view title, std::u16string_view text) {
  const std::wstring body = wide(text);
  const std::wstring caption = wide(title);
  MessageBoxW(ownerWindow(), body.c_str(), caption.c_str(), MB_OK);
}

// The shell's view of a path: a drive or folder (-2), a file and its size,
// or nothing (-1).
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
