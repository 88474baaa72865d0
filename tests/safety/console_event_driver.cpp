// Runs pause_at_moment in a console of its own and sends that console a
// Ctrl-C or Ctrl-Break at the moment the tool stops at:
//   console_event_driver c|break PATH PAUSE_AT_MOMENT MOMENT
// It makes the console (AllocConsole), starts the pauser on it with its
// output in PATH.out, waits for PATH.paused, sends the event to every
// process of the console (this one ignores it), then waits: for the
// tool's end (the event ended it at once), or for PATH.held (the event
// waits for the file to be whole), whereupon it makes PATH.go and waits
// for the end. Prints "exit <code>" and "held yes|no". Exits 0 when it
// could do all that, 3 when the system would not send the event, 1 on
// any other failure (said on stderr), 2 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/e2e/driver_text.h"

namespace {

using driver::quoted;

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

BOOL WINAPI ignoreEvent(DWORD) {
  return TRUE;
}

// Waits for `marker` to exist or `process` to end, up to two minutes
// (far beyond Wine's start-up): true when the marker came first.
bool markerBeforeEnd(const std::wstring& marker, HANDLE process, bool& ended) {
  for (int tries = 0; tries < 12000; ++tries) {
    if (exists(marker)) {
      return true;
    }
    if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) {
      ended = true;
      return exists(marker);
    }
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5 || (std::wstring(argv[1]) != L"c" && std::wstring(argv[1]) != L"break")) {
    std::fputs("usage: console_event_driver c|break PATH PAUSE_AT_MOMENT MOMENT\n", stderr);
    return 2;
  }
  const DWORD event = std::wstring(argv[1]) == L"c" ? CTRL_C_EVENT : CTRL_BREAK_EVENT;
  const std::wstring path = argv[2];
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "AllocConsole failed, error %lu\n", GetLastError());
    return 1;
  }
  // Handlers are not inherited: the tool gets the console's defaults.
  SetConsoleCtrlHandler(ignoreEvent, TRUE);
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE output = CreateFileW((path + L".out").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    &inherited, CREATE_ALWAYS, 0, nullptr);
  const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
  std::wstring commandLine = quoted(argv[3]) + L" " + quoted(argv[4]) + L" " + quoted(argv[2]);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION child{};
  if (output == INVALID_HANDLE_VALUE ||
      !CreateProcessW(argv[3], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    std::fprintf(stderr, "the pauser could not be started, error %lu\n", GetLastError());
    return 1;
  }
  CloseHandle(output);
  bool ended = false;
  if (!markerBeforeEnd(path + L".paused", child.hProcess, ended)) {
    std::fputs(ended ? "the pauser ended before the moment\n" : "the moment never came\n", stderr);
    TerminateProcess(child.hProcess, 1);
    return 1;
  }
  if (!GenerateConsoleCtrlEvent(event, 0)) {
    std::printf("cannot send the event, error %lu\n", GetLastError());
    TerminateProcess(child.hProcess, 1);
    return 3;
  }
  ended = false;
  const bool held = markerBeforeEnd(path + L".held", child.hProcess, ended);
  if (held) {
    CloseHandle(
        CreateFileW((path + L".go").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  } else if (!ended) {
    std::fputs("the event neither ended the tool nor waited\n", stderr);
    TerminateProcess(child.hProcess, 1);
    return 1;
  }
  if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
    std::fputs("the tool did not end in 60 s\n", stderr);
    TerminateProcess(child.hProcess, 1);
    return 1;
  }
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  std::printf("exit %lu\nheld %s\n", code, held ? "yes" : "no");
  return 0;
}
