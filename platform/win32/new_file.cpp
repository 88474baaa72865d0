#include "platform/new_file.h"

#include <aclapi.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/fault_hook.h"
#include "platform/system_error.h"
#include "platform/win32/long_path.h"

namespace platform {

namespace {

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// What Wine needs to give the copy no more Unix mode bits than the
// original. Wine makes a new file's mode out of its access list: every
// entry for a SID of the user's token gives the group what it gives the
// user, so the original's own list (the user full access, SYSTEM full
// access, Everyone reading when others may read) made a copy of a 0600 file
// 0750, of a 0644 file 0755. An entry for the list's owner, when the owner
// is not the user, gives the user bits alone: so the copy's owner is
// SYSTEM, SYSTEM's entry carries the user's rights (for the mode bits) and
// the user's entry stays (for Wine's own checks of the user's opens).
// Execute rights go: a copy of a text file is run by nobody, and each
// would become an x bit. Holds the list it builds; false when the
// original's list is not one it can read.
struct WineCopyAccess {
  std::vector<unsigned char> list;
  SECURITY_DESCRIPTOR descriptor{};
  PSID system = nullptr;  // the copy's owner, freed by the caller (FreeSid)
};

bool wineCopyAccess(PACL original, PSID owner, WineCopyAccess& access) {
  ACL_SIZE_INFORMATION size{};
  if (original == nullptr || owner == nullptr ||
      !GetAclInformation(original, &size, sizeof size, AclSizeInformation)) {
    return false;
  }
  static SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID system = nullptr;
  if (!AllocateAndInitializeSid(&ntAuthority, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                &system)) {
    return false;
  }
  access.list.assign(size.AclBytesInUse * 2 + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(system), 0);
  const auto list = reinterpret_cast<PACL>(access.list.data());
  bool built = InitializeAcl(list, static_cast<DWORD>(access.list.size()), ACL_REVISION) != 0;
  for (DWORD i = 0; built && i < size.AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(original, i, &entry)) {
      built = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      const auto sid = const_cast<PSID>(static_cast<const void*>(&allowed->SidStart));
      const ACCESS_MASK rights = allowed->Mask & ~static_cast<ACCESS_MASK>(FILE_EXECUTE);
      if (EqualSid(sid, system)) {
        continue;
      }
      if (EqualSid(sid, owner)) {
        built = AddAccessAllowedAce(list, ACL_REVISION, rights, system) != 0;
      }
      built = built && AddAccessAllowedAce(list, ACL_REVISION, rights, sid) != 0;
    } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* denied = static_cast<const ACCESS_DENIED_ACE*>(entry);
      built =
          AddAccessDeniedAce(list, ACL_REVISION, denied->Mask,
                             const_cast<PSID>(static_cast<const void*>(&denied->SidStart))) != 0;
    }
  }
  built = built && InitializeSecurityDescriptor(&access.descriptor, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&access.descriptor, TRUE, list, FALSE) &&
          SetSecurityDescriptorControl(&access.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  access.system = system;
  return built && SetSecurityDescriptorOwner(&access.descriptor, system, FALSE);
}

void setDeletedOnClose(HANDLE file, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

NewFile createNewFile(std::u16string_view path, FileHandle like, FileHandle& created) {
  created = {};
  if (faultInjected(FileOp::Create)) {
    setLastSystemError(ERROR_ACCESS_DENIED);
    return NewFile::Failed;
  }
  std::wstring wide;
  if (!toSystemPath(path, wide)) {
    return NewFile::Failed;
  }
  // The original's access list, so that the copy admits nobody the
  // original keeps out (a new file would take the folder's instead).
  PACL accessList = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(reinterpret_cast<HANDLE>(like.native), SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner, nullptr,
                      &accessList, nullptr, &descriptor) != ERROR_SUCCESS) {
    setLastSystemError(static_cast<int>(GetLastError()));
    return NewFile::Failed;
  }
  // Protected: the folder's inheritable entries are not added on top, so
  // the copy admits no one the original's own list leaves out.
  SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  WineCopyAccess wine;
  if (underWine()) {
    if (!wineCopyAccess(accessList, owner, wine)) {
      LocalFree(descriptor);
      if (wine.system != nullptr) {
        FreeSid(wine.system);
      }
      setLastSystemError(ERROR_INVALID_ACL);
      return NewFile::Failed;
    }
    attributes.lpSecurityDescriptor = &wine.descriptor;
  }
  // CREATE_NEW: never an existing name.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, 0, &attributes,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD code = GetLastError();
  // Deleted when its handle closes until finishNewFile says otherwise: a
  // process that ends half way (under Wine, a file-size limit kills it
  // with SIGXFSZ, which no Windows program can ignore) leaves no copy
  // that could not be finished. Where the system cannot do this, the
  // failures the copy sees are still removed by its maker.
  if (handle != INVALID_HANDLE_VALUE) {
    setDeletedOnClose(handle, true);
  }
  LocalFree(descriptor);
  if (wine.system != nullptr) {
    FreeSid(wine.system);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    setLastSystemError(static_cast<int>(code));
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? NewFile::NameTaken
                                                                     : NewFile::Failed;
  }
  created = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
  return NewFile::Created;
}

bool finishNewFile(FileHandle created, FileHandle like) {
  // The access list came with the file; the times are the original's.
  FILETIME made{};
  FILETIME read{};
  FILETIME written{};
  const auto copy = reinterpret_cast<HANDLE>(created.native);
  if (!GetFileTime(reinterpret_cast<HANDLE>(like.native), &made, &read, &written) ||
      !SetFileTime(copy, nullptr, &read, &written)) {
    setLastSystemError(static_cast<int>(GetLastError()));
    return false;
  }
  // Whole: it stays when its handle closes.
  setDeletedOnClose(copy, false);
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(copy, FileStandardInfo, &standard, sizeof standard) ||
      standard.DeletePending) {
    setLastSystemError(static_cast<int>(GetLastError()));
    return false;
  }
  return true;
}

bool flushFolderOf(std::u16string_view) {
  // NTFS keeps the folder's entries in its journal; flushing a folder is
  // not something Windows lets a program ask for.
  return true;
}

bool removeFile(std::u16string_view path) {
  std::wstring wide;
  return toSystemPath(path, wide) && DeleteFileW(wide.c_str()) != 0;
}

}  // namespace platform
