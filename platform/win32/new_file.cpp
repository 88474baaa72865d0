#include "platform/new_file.h"

#include <aclapi.h>
#include <windows.h>

#include <string>

#include "platform/fault_hook.h"
#include "platform/file_io_internal.h"
#include "platform/win32/long_path.h"

namespace platform {

NewFile createNewFile(std::u16string_view path, FileHandle like, FileHandle& created) {
  created = {};
  if (faultInjected(FileOp::Create)) {
    recordFailure(FailureKind::Other, ERROR_ACCESS_DENIED);
    return NewFile::Failed;
  }
  std::wstring wide;
  if (!toSystemPath(path, wide)) {
    return NewFile::Failed;
  }
  // The original's access list, so that the copy admits nobody the
  // original keeps out (a new file would take the folder's instead).
  PACL accessList = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(reinterpret_cast<HANDLE>(like.native), SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION, nullptr, nullptr, &accessList, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    recordFailure(FailureKind::Other, static_cast<int>(GetLastError()));
    return NewFile::Failed;
  }
  // Protected: the folder's inheritable entries are not added on top, so
  // the copy admits no one the original's own list leaves out.
  SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // CREATE_NEW: never an existing name.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD code = GetLastError();
  LocalFree(descriptor);
  if (handle == INVALID_HANDLE_VALUE) {
    recordFailure(
        code == ERROR_FILENAME_EXCED_RANGE ? FailureKind::NameTooLong : FailureKind::Other,
        static_cast<int>(code));
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? NewFile::NameTaken
                                                                     : NewFile::Failed;
  }
  created = FileHandle{reinterpret_cast<std::intptr_t>(handle)};
  return NewFile::Created;
}

bool removeFile(std::u16string_view path) {
  std::wstring wide;
  return toSystemPath(path, wide) && DeleteFileW(wide.c_str()) != 0;
}

}  // namespace platform
