#include "platform/new_file.h"

#include <aclapi.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_calls.h"
#include "platform/text.h"
#include "platform/win32/long_path.h"

namespace platform {

namespace {

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The copy's access under Wine. Wine makes a Unix file's access list out
// of its mode bits alone: the owner's bits for the user, SYSTEM full
// access, Everyone the others' bits. It never says the group's bits (a
// 0604 file, whose group may not read it, shows as a 0644 one) nor the
// file's POSIX access list (a named user shut out shows nowhere), so a
// copy given what the list says may let in people the original keeps
// out. The copy is the user's alone, with no more than the original's
// owner may do. And Wine makes the new file's mode out of the list it is
// given: an entry for a SID of the user's token gives the group what it
// gives the user, one for the list's owner when the owner is not the
// user gives the user bits alone. So the copy's owner is SYSTEM, SYSTEM's
// entry carries the rights (for the mode bits) and the user's entry the
// same (for Wine's own checks of the user's opens). Execute rights go: a
// copy of a text file is run by nobody. Holds the list it builds; false
// when the original's list or the user is not to be read.
struct WineCopyAccess {
  std::vector<unsigned char> list;
  std::vector<unsigned char> user;  // TOKEN_USER
  SECURITY_DESCRIPTOR descriptor{};
  PSID system = nullptr;  // the copy's owner, freed by the caller (FreeSid)
};

bool readUser(std::vector<unsigned char>& user) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  DWORD needed = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  user.assign(needed, 0);
  const bool read =
      needed != 0 && GetTokenInformation(token, TokenUser, user.data(), needed, &needed) != 0;
  CloseHandle(token);
  return read;
}

// What the original's list lets its owner do, less what it denies them.
ACCESS_MASK ownerRights(PACL original, PSID owner, DWORD entries) {
  ACCESS_MASK allowed = 0;
  ACCESS_MASK denied = 0;
  for (DWORD i = 0; i < entries; ++i) {
    void* entry = nullptr;
    if (!GetAce(original, i, &entry)) {
      return 0;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      if (EqualSid(const_cast<PSID>(static_cast<const void*>(&ace->SidStart)), owner)) {
        allowed |= ace->Mask;
      }
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* ace = static_cast<const ACCESS_DENIED_ACE*>(entry);
      if (EqualSid(const_cast<PSID>(static_cast<const void*>(&ace->SidStart)), owner)) {
        denied |= ace->Mask;
      }
    }
  }
  return allowed & ~denied & ~static_cast<ACCESS_MASK>(FILE_EXECUTE);
}

bool wineCopyAccess(PACL original, PSID owner, WineCopyAccess& access) {
  ACL_SIZE_INFORMATION size{};
  if (original == nullptr || owner == nullptr ||
      !GetAclInformation(original, &size, sizeof size, AclSizeInformation) ||
      !readUser(access.user)) {
    return false;
  }
  const PSID user = reinterpret_cast<TOKEN_USER*>(access.user.data())->User.Sid;
  static SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                &access.system)) {
    return false;
  }
  const ACCESS_MASK rights = ownerRights(original, owner, size.AceCount);
  access.list.assign(sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(access.system) +
                         GetLengthSid(user),
                     0);
  const auto list = reinterpret_cast<PACL>(access.list.data());
  bool built = InitializeAcl(list, static_cast<DWORD>(access.list.size()), ACL_REVISION) != 0;
  if (rights != 0) {
    built = built && AddAccessAllowedAce(list, ACL_REVISION, rights, access.system) != 0 &&
            (EqualSid(user, access.system) ||
             AddAccessAllowedAce(list, ACL_REVISION, rights, user) != 0);
  }
  return built && InitializeSecurityDescriptor(&access.descriptor, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&access.descriptor, TRUE, list, FALSE) &&
         SetSecurityDescriptorControl(&access.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
         SetSecurityDescriptorOwner(&access.descriptor, access.system, FALSE);
}

void setDeletedOnClose(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

namespace {

// Tries enough temporary names that only a folder someone fills with them
// on purpose runs out.
constexpr DWORD kMostTemporaryNames = 100;

// The temporary name beside `path` for one attempt.
std::u16string temporaryPathFor(std::u16string_view path, DWORD attempt) {
  const std::size_t end = path.find_last_of(u"\\/:");
  const std::size_t leafStart = end == std::u16string_view::npos ? 0 : end + 1;
  const DWORD serial = GetCurrentProcessId() * 2654435761U ^ GetTickCount() ^ attempt * 40503U;
  return std::u16string(path.substr(0, leafStart)) +
         temporaryLeaf(static_cast<std::uint32_t>(serial));
}

bool startsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// `path` made full, as a rename by handle needs it.
bool fullPathOf(const std::wstring& path, std::wstring& full) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  full.assign(needed, L'\0');
  const DWORD length =
      needed == 0 ? 0 : GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) {
    setLastSystemError(static_cast<int>(GetLastError()));
    return false;
  }
  full.resize(length);
  return true;
}

// A path in its plain form: "\\?\C:\..." as "C:\...", "\\?\UNC\..." as
// "\\...".
std::wstring plainForm(const std::wstring& path) {
  if (startsWith(path, L"\\\\?\\UNC\\")) {
    return L"\\\\" + path.substr(8);
  }
  return startsWith(path, L"\\\\?\\") ? path.substr(4) : path;
}

// Whether `path` names the very file open as `file` (same volume and
// index), looked at without following a link there.
bool namesThisFile(std::u16string_view path, HANDLE file) {
  std::wstring wide;
  if (!toSystemPath(path, wide)) {
    return false;
  }
  const HANDLE named = CreateFileW(
      wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    return false;
  }
  FileState atPath;
  FileState open;
  const bool same = fileStateOf(FileHandle{reinterpret_cast<std::intptr_t>(named)}, atPath) &&
                    fileStateOf(FileHandle{reinterpret_cast<std::intptr_t>(file)}, open) &&
                    atPath.volume == open.volume && atPath.index == open.index;
  CloseHandle(named);
  return same;
}

// Gives the open file `file` the name `path`, never over anything.
bool renameTo(HANDLE file, std::u16string_view path) {
  std::wstring wide;
  std::wstring full;
  // A full path: the rename takes no folder of its own to start from.
  if (!toSystemPath(path, wide) || !fullPathOf(wide, full)) {
    return false;
  }
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t));
  auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
  std::copy(full.begin(), full.end(), rename->FileName);
  if (!SetFileInformationByHandle(file, FileRenameInfo, rename,
                                  static_cast<DWORD>(buffer.size()))) {
    setLastSystemError(static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

// Whether the open file is to go when its handle closes.
bool deletePending(HANDLE file) {
  FILE_STANDARD_INFO standard{};
  return GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
         standard.DeletePending;
}

}  // namespace

FileItself findFileItself(std::u16string_view path, FileHandle file, std::u16string& itself) {
  const auto handle = reinterpret_cast<HANDLE>(file.native);
  std::wstring wide;
  std::wstring full;
  if (!toSystemPath(path, wide) || !fullPathOf(wide, full)) {
    return FileItself::Failed;
  }
  itself = std::u16string(path);
  // Where the system cannot say (some network file systems), the path as
  // given.
  const DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  const DWORD needed = GetFinalPathNameByHandleW(handle, nullptr, 0, flags);
  std::wstring final(needed, L'\0');
  const DWORD length =
      needed == 0 ? 0 : GetFinalPathNameByHandleW(handle, final.data(), needed, flags);
  if (length != 0 && length < needed) {
    final.resize(length);
    final = plainForm(final);
    if (CompareStringOrdinal(plainForm(full).c_str(), -1, final.c_str(), -1, TRUE) != CSTR_EQUAL) {
      itself.assign(final.begin(), final.end());
    }
  }
  return namesThisFile(itself, handle) ? FileItself::Found : FileItself::Replaced;
}

bool beginNewFile(std::u16string_view path, FileHandle like, NewFile& made) {
  made = {};
  // The original's access list, so that the copy admits nobody the
  // original keeps out (a new file would take the folder's instead).
  PACL accessList = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(reinterpret_cast<HANDLE>(like.native), SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      &accessList, nullptr, &descriptor) != ERROR_SUCCESS) {
    setLastSystemError(static_cast<int>(GetLastError()));
    return false;
  }
  // Protected: the folder's inheritable entries are not added on top, so
  // the copy admits no one the original's own list leaves out.
  SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  WineCopyAccess wine;
  const bool accessBuilt = !underWine() || wineCopyAccess(accessList, owner, wine);
  if (underWine()) {
    attributes.lpSecurityDescriptor = &wine.descriptor;
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_INVALID_ACL;
  std::u16string temporary;
  for (DWORD attempt = 0; accessBuilt && attempt < kMostTemporaryNames; ++attempt) {
    temporary = temporaryPathFor(path, attempt);
    std::wstring wide;
    if (!toSystemPath(temporary, wide)) {
      code = static_cast<DWORD>(lastSystemError());
      break;
    }
    // CREATE_NEW: never an existing name.
    handle = systemCalls.CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, &attributes,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    code = GetLastError();
    if (handle != INVALID_HANDLE_VALUE ||
        (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)) {
      break;
    }
  }
  LocalFree(descriptor);
  if (wine.system != nullptr) {
    FreeSid(wine.system);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    setLastSystemError(static_cast<int>(code));
    return false;
  }
  // Deleted when its handle closes until nameNewFile keeps it: a process
  // that ends half way (killed; under Wine, a file-size limit kills it
  // with SIGXFSZ, which no Windows program can ignore) leaves nothing
  // behind, not even under the temporary name. Where the system cannot do
  // this, the failures the copy sees are still removed by closeNewFile.
  setDeletedOnClose(handle, true);
  made = {FileHandle{reinterpret_cast<std::intptr_t>(handle)}, std::move(temporary)};
  return true;
}

bool finishNewFile(const NewFile& made, FileHandle like) {
  // The access list came with the file; the times are the original's.
  FILETIME created{};
  FILETIME read{};
  FILETIME written{};
  if (!GetFileTime(reinterpret_cast<HANDLE>(like.native), &created, &read, &written) ||
      !SetFileTime(reinterpret_cast<HANDLE>(made.file.native), nullptr, &read, &written)) {
    setLastSystemError(static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

Naming nameNewFile(NewFile& made, std::u16string_view path) {
  const auto copy = reinterpret_cast<HANDLE>(made.file.native);
  // Kept when its handle closes from here on: a run killed before the
  // rename leaves it under the temporary name, never under a copy's.
  setDeletedOnClose(copy, false);
  if (deletePending(copy)) {
    setLastSystemError(ERROR_ACCESS_DENIED);
    setDeletedOnClose(copy, true);
    return Naming::Failed;
  }
  if (!renameTo(copy, path)) {
    const int code = lastSystemError();
    // Deleted again while the temporary name holds it: Wine deletes by the
    // name, which may hold another's file by now.
    setDeletedOnClose(copy, namesThisFile(made.temporary, copy));
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? Naming::NameTaken
                                                                     : Naming::Failed;
  }
  made.temporary.clear();
  // Wine renames by the name the file was opened by: whoever may rename
  // entries in the folder could have put a file of theirs there first, or
  // under the copy's name since. Only this file is ever claimed; it stays
  // kept, as a delete would go by that name too.
  return namesThisFile(path, copy) ? Naming::Named : Naming::TakenOver;
}

void closeNewFile(NewFile& made) {
  // Under its temporary name it goes with its handle, or, where the
  // system would not mark it so, by name once closed, while the name
  // still holds it.
  const auto handle = reinterpret_cast<HANDLE>(made.file.native);
  const bool removeByName = !made.temporary.empty() && isOpen(made.file) &&
                            !deletePending(handle) && namesThisFile(made.temporary, handle);
  if (isOpen(made.file)) {
    closeFile(made.file);
  }
  if (removeByName) {
    std::wstring wide;
    if (toSystemPath(made.temporary, wide)) {
      DeleteFileW(wide.c_str());
    }
  }
  made = {};
}

bool flushFolderOf(std::u16string_view) {
  // NTFS keeps the folder's entries in its journal; flushing a folder is
  // not something Windows lets a program ask for.
  return true;
}

bool removeNewFile(std::u16string_view path, const FileState& made) {
  std::wstring wide;
  if (!toSystemPath(path, wide)) {
    return false;
  }
  // Opened itself, not through a link, and deleted by that handle: what
  // is deleted is what was looked at.
  const HANDLE named =
      CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  }
  FileState atPath;
  const bool known = fileStateOf(FileHandle{reinterpret_cast<std::intptr_t>(named)}, atPath);
  bool gone = known && (atPath.volume != made.volume || atPath.index != made.index);
  if (known && !gone) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    gone = SetFileInformationByHandle(named, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
  }
  CloseHandle(named);
  return gone;
}

}  // namespace platform
