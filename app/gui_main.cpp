// Entry point of KeywordUpdater.exe: no window, no command line, exit code 0.
#include <windows.h>

#include "app/dll_search.h"
#include "app/update_run.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  app::restrictDllSearch();
  app::runUpdate();
  return 0;
}
