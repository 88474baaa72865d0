// Runs a program with a real console as its stdout and stderr and reports
// what a user would see there, and whether the console's output code page
// was left as it was found:
//   console_driver RESULT-FILE CODE-PAGE COMMAND [ARGUMENTS...]
// It makes a console of its own (AllocConsole), sets its output code page
// to CODE-PAGE (one that is not UTF-8, as a user's usually is), runs the
// command on it, then writes to RESULT-FILE, in UTF-8:
//   exit <command's exit code>
//   code page before <n> after <n>
//   <each non-empty line of the console's screen, trailing blanks cut>
// Exits 0 when it could do all that, 120 when the console could not be
// made, 121 when the command could not be started or did not end in 60 s.
#include <windows.h>

#include <cstdio>
#include <string>

#include "driver_text.h"

namespace {

using driver::quoted;
using driver::utf8;

// The screen's lines as UTF-16, from the top to the cursor's row.
std::string screenText(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(screen, &info)) {
    return "(no screen buffer)\n";
  }
  std::string text;
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()), COORD{0, row},
                                &read);
    line.resize(read);
    while (!line.empty() && (line.back() == L' ' || line.back() == L'\0')) {
      line.pop_back();
    }
    if (!line.empty()) {
      text += utf8(line) + "\n";
    }
  }
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: console_driver RESULT-FILE CODE-PAGE COMMAND [ARGUMENTS...]\n", stderr);
    return 2;
  }
  FILE* result = _wfopen(argv[1], L"wb");
  if (result == nullptr) {
    return 2;
  }
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(result, "AllocConsole failed, error %lu\n", GetLastError());
    std::fclose(result);
    return 120;
  }
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
  // Wide enough that no line of the report wraps onto a second row.
  SetConsoleScreenBufferSize(screen, COORD{400, 200});
  SetConsoleOutputCP(static_cast<UINT>(_wtoi(argv[2])));
  const UINT before = GetConsoleOutputCP();

  std::wstring commandLine;
  for (int i = 3; i < argc; ++i) {
    commandLine += (i > 3 ? L" " : L"") + quoted(argv[i]);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = screen;
  startup.hStdError = screen;
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(argv[3], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    std::fprintf(result, "CreateProcessW failed, error %lu\n", GetLastError());
    std::fclose(result);
    return 121;
  }
  if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(child.hProcess, 121);
    std::fputs("the command did not end in 60 s\n", result);
    std::fclose(result);
    return 121;
  }
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  std::fprintf(result, "exit %lu\ncode page before %u after %u\n", code, before,
               GetConsoleOutputCP());
  std::fputs(screenText(screen).c_str(), result);
  std::fclose(result);
  return 0;
}
