// The restriction itself, under the loader that runs it: restricts the DLL
// search as both programs do, then asks for a DLL by bare name that exists
// only in the probe's own folder (Wine has no built-in one of that name, so
// its loader behaves as Windows does for any DLL that is not a known system
// DLL). Built twice: with the programs' restriction, and with the test-only
// build that leaves the search open.
//   dll_search_probe NAME.dll   exit 0 when the DLL was not loaded, 1 when it was
#include <windows.h>

#include "platform/dll_search.h"

int wmain(int argc, wchar_t** argv) {
  platform::restrictDllSearch();
  if (argc != 2) {
    return 2;
  }
  // The marker DLL refuses to stay loaded, so a load shows only as its
  // marker file and as the error the refusal gives.
  const HMODULE module = LoadLibraryW(argv[1]);
  const DWORD error = GetLastError();
  if (module != nullptr) {
    FreeLibrary(module);
    return 1;
  }
  return error == ERROR_DLL_INIT_FAILED ? 1 : 0;
}
