// Holds a file open the way a running editor does (reading and writing,
// sharing both) while it runs a command, then lets go:
//   hold_open PATH COMMAND [ARGUMENTS...]
// Exits with the command's exit code; 120 when PATH cannot be opened, 121
// when the command cannot be started.
#include <windows.h>

#include <cstdio>
#include <string>

#include "driver_text.h"

using driver::quoted;

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: hold_open PATH COMMAND [ARGUMENTS...]\n", stderr);
    return 2;
  }
  // Not inheritable: only this process holds the file.
  const HANDLE held =
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_open: cannot open the file, error %lu\n", GetLastError());
    return 120;
  }
  std::wstring commandLine;
  for (int i = 2; i < argc; ++i) {
    commandLine += (i > 2 ? L" " : L"") + quoted(argv[i]);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(argv[2], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    std::fprintf(stderr, "hold_open: cannot start the command, error %lu\n", GetLastError());
    CloseHandle(held);
    return 121;
  }
  // The command bounds its own waits; a minute is far beyond any of them.
  DWORD code = 122;
  if (WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(child.hProcess, &code);
  } else {
    std::fputs("hold_open: the command did not end within a minute\n", stderr);
    TerminateProcess(child.hProcess, 122);
    WaitForSingleObject(child.hProcess, 5000);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  CloseHandle(held);
  return static_cast<int>(code);
}
