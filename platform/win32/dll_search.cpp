#include "platform/dll_search.h"

#include <windows.h>

namespace platform {

void restrictDllSearch() {
#ifdef KWU_LEAVE_DLL_SEARCH_OPEN
  // Only the planting test's own copy of the programs is built this way, to
  // show that its planted DLL would load without the restriction.
  return;
#else
  // SetDefaultDllDirectories came with an update to Windows 7 (KB2533623);
  // looked up by name, so a Windows 7 without that update still starts.
  using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found =
      kernel == nullptr ? nullptr : GetProcAddress(kernel, "SetDefaultDllDirectories");
  // Through void (*)(): the one function pointer type any other converts to
  // without a cast-function-type warning.
  const auto setDefaultDllDirectories =
      reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void (*)()>(found));
  if (setDefaultDllDirectories != nullptr &&
      setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE) {
    return;
  }
  // Without it, at least take the current folder out of the search; the
  // program's own folder stays in it on such a system.
  SetDllDirectoryW(L"");
#endif
}

}  // namespace platform
