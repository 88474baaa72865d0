// Entry point of KeywordUpdater.exe: no window, no command line, exit code 0.
#include <windows.h>

#include "gui/update_run.h"
#include "platform/dll_search.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  platform::restrictDllSearch();
  gui::runUpdate();
  return 0;
}
