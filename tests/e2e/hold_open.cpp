// Holds a file while it runs a command, then lets go:
//   hold_open [--lock exclusive|shared] [--until-waiting] PATH COMMAND [ARGUMENTS...]
// By default the way a running editor does (reading and writing, sharing
// both); with --lock, open for reading and sharing everything, with a
// LockFileEx lock of that kind over the whole file. With --until-waiting
// the command's stderr passes through here, and the file is let go as soon
// as the command says it waits for another program; else when it ends.
// Exits with the command's exit code; 120 when PATH cannot be opened or
// locked, 121 when the command cannot be started.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "driver_text.h"

using driver::quoted;

namespace {

// What the tool says on stderr as its wait begins.
constexpr char kWaitingLine[] = "waiting for another program to let go of";

struct Hold {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool locked = false;
};

void letGo(Hold& hold) {
  if (hold.locked) {
    // Unlocked first: a closed handle's locks go only when Windows gets
    // round to it.
    OVERLAPPED from{};
    UnlockFileEx(hold.file, 0, MAXDWORD, MAXDWORD, &from);
    hold.locked = false;
  }
  if (hold.file != INVALID_HANDLE_VALUE) {
    CloseHandle(hold.file);
    hold.file = INVALID_HANDLE_VALUE;
  }
}

// The command's stderr, copied to ours, until it ends; the hold let go
// once the wait's line has come.
void passOnUntilWaiting(HANDLE from, Hold& hold) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  std::string said;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    DWORD put = 0;
    WriteFile(err, buffer, got, &put, nullptr);
    said.append(buffer, got);
    if (said.find(kWaitingLine) != std::string::npos) {
      letGo(hold);
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int next = 1;
  const wchar_t* lock = nullptr;
  bool untilWaiting = false;
  for (; next < argc; ++next) {
    if (std::wcscmp(argv[next], L"--lock") == 0 && next + 1 < argc) {
      lock = argv[++next];
    } else if (std::wcscmp(argv[next], L"--until-waiting") == 0) {
      untilWaiting = true;
    } else {
      break;
    }
  }
  const bool exclusive = lock != nullptr && std::wcscmp(lock, L"exclusive") == 0;
  if (argc - next < 2 || (lock != nullptr && !exclusive && std::wcscmp(lock, L"shared") != 0)) {
    std::fputs(
        "usage: hold_open [--lock exclusive|shared] [--until-waiting] PATH COMMAND "
        "[ARGUMENTS...]\n",
        stderr);
    return 2;
  }
  // Not inheritable: only this process holds the file.
  Hold hold;
  hold.file = lock == nullptr ? CreateFileW(argv[next], GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                              : CreateFileW(argv[next], GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hold.file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_open: cannot open the file, error %lu\n", GetLastError());
    return 120;
  }
  if (lock != nullptr) {
    OVERLAPPED from{};
    hold.locked =
        LockFileEx(hold.file, LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0),
                   0, MAXDWORD, MAXDWORD, &from) != 0;
    if (!hold.locked) {
      std::fprintf(stderr, "hold_open: cannot lock the file, error %lu\n", GetLastError());
      letGo(hold);
      return 120;
    }
  }
  std::wstring commandLine;
  for (int i = next + 1; i < argc; ++i) {
    commandLine += (i > next + 1 ? L" " : L"") + quoted(argv[i]);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE said = INVALID_HANDLE_VALUE;
  HANDLE saying = INVALID_HANDLE_VALUE;
  if (untilWaiting) {
    SECURITY_ATTRIBUTES inherited{sizeof(inherited), nullptr, TRUE};
    if (!CreatePipe(&said, &saying, &inherited, 0) ||
        !SetHandleInformation(said, HANDLE_FLAG_INHERIT, 0)) {
      std::fprintf(stderr, "hold_open: cannot make a pipe, error %lu\n", GetLastError());
      letGo(hold);
      return 121;
    }
    startup.hStdError = saying;
  }
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(argv[next + 1], commandLine.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &child);
  if (saying != INVALID_HANDLE_VALUE) {
    // The command's copy alone stays open, so the pipe ends with it.
    CloseHandle(saying);
  }
  if (!started) {
    std::fprintf(stderr, "hold_open: cannot start the command, error %lu\n", GetLastError());
    if (said != INVALID_HANDLE_VALUE) {
      CloseHandle(said);
    }
    letGo(hold);
    return 121;
  }
  if (untilWaiting) {
    passOnUntilWaiting(said, hold);
    CloseHandle(said);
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
  letGo(hold);
  return static_cast<int>(code);
}
