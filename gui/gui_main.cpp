// Entry point of KeywordUpdater.exe: no window, no command line, exit code 0.
#include <windows.h>

#include "app/dll_search.h"
#include "gui/update_run.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  app::restrictDllSearch();
  gui::runUpdate();
  return 0;
}
