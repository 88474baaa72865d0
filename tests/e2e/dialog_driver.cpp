// Drives KeywordUpdater.exe through its real open-file dialog and message
// box with window messages only, and checks what it sees on the way:
//   dialog_driver --program EXE [--title TEXT] [--folder PATH] [--filters]
//                 (--type PATH | --cancel) (--box-title TEXT --box-text TEXT | --no-box)
//                 [--watch PATH] [--hold MS]
// In --box-text, \r, \n and \\ stand for CR, LF and a backslash. --watch names
// a file that must keep its bytes until the box is dismissed. --hold waits
// that long once each window is found (for screenshots). Exit code 0 when
// every check passed, 1 when one failed, 2 for bad arguments.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver_text.h"

namespace {

using driver::utf8;

// Generous: the first start in a fresh prefix loads the common controls.
constexpr DWORD kDialogTimeoutMs = 20000;
// A box may come only after the program's one wait (10 s) for a file
// another program holds.
constexpr DWORD kBoxTimeoutMs = 30000;
// Also the time given to an unwanted box to show up, whether none is expected or one has just been
// dismissed.
constexpr DWORD kExitTimeoutMs = 10000;
// Spent waiting on the process handle rather than asleep, so a program that ends is noticed at
// once.
constexpr DWORD kPollMs = 20;

// Ids that the system's own dialogs give to these controls. They are looked up together with a
// window class, so the Edit inside the file-name field is not mistaken for a combo box around it.
constexpr int kFileNameId = 0x47C;
constexpr int kFileTypesId = 0x470;
constexpr int kBoxTextId = 0xFFFF;
constexpr int kBoxIconId = 0x440;
// Messages from WM_USER on are not marshalled between processes, so a pointer sent with this one
// must be valid in the dialog's process.
constexpr UINT kGetFolderPath = WM_USER + 102;  // CDM_GETFOLDERPATH

struct Options {
  std::wstring program;
  std::wstring title = L"Please select your PureBasic-Preference File";
  std::wstring folder;
  bool checkFilters = false;
  std::wstring typed;
  bool cancel = false;
  // Turned on by --box-title. With --box-text alone it stays false and the text is not compared.
  bool expectBox = false;
  std::wstring boxTitle;
  std::wstring boxText;
  std::wstring watched;
  DWORD holdMs = 0;
};

// Raised by check(); drive() makes the exit code from it at the end.
int failures = 0;

// Puts a text with line breaks on one line of the report. Backslashes are left single, so the
// result is for reading and not for feeding back to --box-text. Going byte by byte is fine, as no
// byte of a longer UTF-8 sequence equals CR or LF.
std::string escaped(const std::wstring& text) {
  std::string out;
  for (const char c : utf8(text)) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Output to a pipe is buffered. Flushing line by line keeps what was said so far if the driver
  // is killed.
  std::fflush(stdout);
}

// Counts a failure and goes on, so that one run reports as many broken expectations as it can
// reach.
void check(bool ok, const std::string& what) {
  if (!ok) {
    ++failures;
    say("FAILED: " + what);
  }
}

std::wstring unescaped(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash and the character after it are taken as a pair, so \\n gives a backslash and an
    // n, not a line feed. A character other than r or n stands for itself, and a lone backslash at
    // the end is kept.
    if (text[i] == L'\\' && i + 1 < text.size()) {
      const wchar_t next = text[++i];
      out += next == L'r' ? L'\r' : next == L'n' ? L'\n' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool parse(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::wstring name = argv[i];
    const bool hasValue = i + 1 < argc;
    // The options without a value come before the test of hasValue, so that they may stand last on
    // the command line.
    if (name == L"--filters") {
      options.checkFilters = true;
    } else if (name == L"--cancel") {
      options.cancel = true;
    } else if (name == L"--no-box") {
      // The later option wins: --no-box after --box-title turns the expectation off again.
      options.expectBox = false;
    } else if (!hasValue) {
      return false;
    } else if (name == L"--program") {
      options.program = argv[++i];
    } else if (name == L"--title") {
      options.title = argv[++i];
    } else if (name == L"--folder") {
      options.folder = argv[++i];
    } else if (name == L"--type") {
      options.typed = argv[++i];
    } else if (name == L"--box-title") {
      options.expectBox = true;
      options.boxTitle = argv[++i];
    } else if (name == L"--box-text") {
      options.boxText = unescaped(argv[++i]);
    } else if (name == L"--watch") {
      options.watched = argv[++i];
    } else if (name == L"--hold") {
      options.holdMs = static_cast<DWORD>(_wtoi(argv[++i]));
    } else {
      return false;
    }
  }
  // Exactly one of --cancel and a non-empty --type must be given. With both the comparison is true
  // != true, with neither false != false, and the arguments are refused.
  return !options.program.empty() && (options.cancel != !options.typed.empty());
}

// Gives at most 2047 characters, and an empty text when the window does not answer in time.
std::wstring windowText(HWND window) {
  wchar_t buffer[2048] = {};
  DWORD_PTR length = 0;
  // Marshalled between processes; a timeout keeps a hung window from
  // hanging the driver.
  if (SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer),
                          SMTO_ABORTIFHUNG, 2000, &length) == 0) {
    return {};
  }
  return std::wstring(buffer, length);
}

std::wstring className(HWND window) {
  wchar_t buffer[256] = {};
  const int length = GetClassNameW(window, buffer, static_cast<int>(std::size(buffer)));
  // A length of 0 means the call failed, for instance because the window has just gone. The empty
  // name then matches no class.
  return std::wstring(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

struct WindowSearch {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK collectDialogs(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // #32770 is the window class of system dialogs, and the open-file dialog and the message box
  // share it. The callers tell the two apart by title and controls.
  if (owner == search->processId && IsWindowVisible(window) && className(window) == L"#32770") {
    search->found.push_back(window);
  }
  // TRUE keeps the enumeration going, as a program can have several dialogs up. findChild returns
  // FALSE to stop at its first match.
  return TRUE;
}

std::vector<HWND> dialogsOf(DWORD processId) {
  WindowSearch search{processId, {}};
  EnumWindows(collectDialogs, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Used in failure messages, to show which dialogs were up instead of the one awaited.
std::string describeWindows(DWORD processId) {
  std::string seen;
  for (HWND window : dialogsOf(processId)) {
    seen += " [" + utf8(windowText(window)) + "]";
  }
  return seen.empty() ? " none" : seen;
}

struct ChildSearch {
  std::wstring wantedClass;
  int wantedId;
  HWND found;
};

BOOL CALLBACK findChild(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ChildSearch*>(context);
  if (GetDlgCtrlID(window) == search->wantedId && className(window) == search->wantedClass) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// EnumChildWindows walks every descendant, so the Edit nested inside the
// file-name combo boxes is found too.
HWND descendant(HWND parent, const wchar_t* wantedClass, int id) {
  ChildSearch search{wantedClass, id, nullptr};
  EnumChildWindows(parent, findChild, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// An open that fails for whatever reason counts as not existing and gives no bytes.
std::string readFile(const std::wstring& path, bool& exists) {
  // Shares reading, writing and deleting, so that this look at the file neither blocks the
  // program's own access nor is refused because the program has it open for writing.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  exists = file != INVALID_HANDLE_VALUE;
  std::string bytes;
  if (!exists) {
    return bytes;
  }
  char buffer[65536];
  DWORD count = 0;
  // At the end of the file ReadFile succeeds with a count of 0, so both conditions are needed to
  // stop.
  while (ReadFile(file, buffer, sizeof(buffer), &count, nullptr) && count > 0) {
    bytes.append(buffer, count);
  }
  CloseHandle(file);
  return bytes;
}

// CDM_GETFOLDERPATH writes into the caller's buffer, which must therefore
// live in the dialog's process.
std::wstring dialogFolder(HANDLE process, HWND dialog) {
  constexpr SIZE_T kChars = 1024;
  void* remote = VirtualAllocEx(process, nullptr, kChars * sizeof(wchar_t),
                                MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote == nullptr) {
    return L"<VirtualAllocEx failed>";
  }
  DWORD_PTR length = 0;
  std::wstring folder;
  if (SendMessageTimeoutW(dialog, kGetFolderPath, kChars, reinterpret_cast<LPARAM>(remote),
                          SMTO_ABORTIFHUNG, 2000, &length) != 0) {
    std::vector<wchar_t> local(kChars, L'\0');
    SIZE_T read = 0;
    // The folder comes back through the other process's memory. The text is taken up to its first
    // NUL, and a failed read leaves the folder empty.
    if (ReadProcessMemory(process, remote, local.data(), kChars * sizeof(wchar_t), &read)) {
      folder = local.data();
    }
  }
  // MEM_RELEASE frees the whole allocation and requires a size of 0.
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return folder;
}

HWND waitForDialog(HANDLE process, DWORD processId, const std::wstring& title, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
  // 0x20, that is 32 ms.
  while (GetTickCount() - start < timeoutMs) {
    for (HWND window : dialogsOf(processId)) {
      if (windowText(window) == title) {
        return window;
      }
    }
    // This wait is also the pause between two looks. A program that has ended can show no dialog,
    // so there is no point in using up the timeout.
    if (WaitForSingleObject(process, kPollMs) == WAIT_OBJECT_0) {
      return nullptr;
    }
  }
  return nullptr;
}

// Any of the program's dialogs other than the open-file dialog: the box.
HWND waitForBox(HANDLE process, DWORD processId, const std::wstring& dialogTitle, DWORD timeoutMs,
                HWND excluded = nullptr) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    for (HWND window : dialogsOf(processId)) {
      // The excluded window is a box just dismissed, which may still be visible for a moment. The
      // text control sets a message box apart from other dialogs, and the title keeps out the
      // open-file dialog, which can linger after the click.
      if (window != excluded && windowText(window) != dialogTitle &&
          descendant(window, L"Static", kBoxTextId)) {
        return window;
      }
    }
    if (WaitForSingleObject(process, kPollMs) == WAIT_OBJECT_0) {
      return nullptr;
    }
  }
  return nullptr;
}

void checkFilters(HWND dialog) {
  HWND types = descendant(dialog, L"ComboBox", kFileTypesId);
  check(types != nullptr, "file types combo box 0x470 present");
  if (types == nullptr) {
    return;
  }
  const LRESULT count = SendMessageW(types, CB_GETCOUNT, 0, 0);
  const LRESULT selected = SendMessageW(types, CB_GETCURSEL, 0, 0);
  check(count == 2, "two file types, found " + std::to_string(count));
  check(selected == 0, "first file type selected, found " + std::to_string(selected));
  const wchar_t* labels[] = {L"PureBasic Preference File", L"All Files"};
  // Bounded by the count as well, so a short list is not asked for an entry it lacks; the count
  // check has already failed then.
  for (int i = 0; i < 2 && i < count; ++i) {
    wchar_t item[256] = {};
    // CB_GETLBTEXT takes no buffer size, so the length is asked for first. 255 characters and the
    // NUL just fit; a longer label is not fetched, and the comparison fails on the empty text.
    if (SendMessageW(types, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) <
        static_cast<LRESULT>(std::size(item))) {
      SendMessageW(types, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
    }
    check(std::wstring(item) == labels[i], "file type " + std::to_string(i) + " is \"" +
                                               utf8(labels[i]) + "\", found \"" + utf8(item) +
                                               "\"");
  }
}

HANDLE nulHandle() {
  // TRUE makes the handle inheritable, without which the program could not use it as a standard
  // handle.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

int drive(const Options& options) {
  // Read before the program starts, so that a change made at any time before the box counts.
  bool watchedExists = false;
  const std::string watchedBefore =
      options.watched.empty() ? std::string() : readFile(options.watched, watchedExists);

  // NUL as the standard handles: nothing the program (or a crash) writes
  // may hold the caller's pipes open.
  const HANDLE nul = nulHandle();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION child{};
  // Quoted so that a path with spaces stays one argument. It is a string of its own because
  // CreateProcessW may write into the command line it is given.
  std::wstring commandLine = L"\"" + options.program + L"\"";
  if (!CreateProcessW(options.program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &child)) {
    say("FAILED: cannot start " + utf8(options.program) + ", error " +
        std::to_string(GetLastError()));
    return 1;
  }
  CloseHandle(nul);

  HWND dialog = waitForDialog(child.hProcess, child.dwProcessId, options.title, kDialogTimeoutMs);
  if (dialog == nullptr) {
    say("FAILED: no open-file dialog titled \"" + utf8(options.title) +
        "\"; windows seen:" + describeWindows(child.dwProcessId));
    TerminateProcess(child.hProcess, 99);
    // TerminateProcess returns before the process is gone, so its end is waited for, with a limit.
    WaitForSingleObject(child.hProcess, kExitTimeoutMs);
    return 1;
  }
  say("dialog shown: " + utf8(windowText(dialog)));
  if (options.holdMs > 0) {
    Sleep(options.holdMs);
  }

  if (!options.folder.empty()) {
    const std::wstring folder = dialogFolder(child.hProcess, dialog);
    say("dialog folder: " + utf8(folder));
    check(folder == options.folder,
          "dialog starts in \"" + utf8(options.folder) + "\", found \"" + utf8(folder) + "\"");
  }
  if (options.checkFilters) {
    checkFilters(dialog);
  }
  HWND name = descendant(dialog, L"Edit", kFileNameId);
  check(name != nullptr, "file-name field present");
  if (name != nullptr) {
    // Has to come before the path is typed below, as it checks that the program proposes no name.
    check(windowText(name).empty(),
          "file-name field starts empty, found \"" + utf8(windowText(name)) + "\"");
  }

  if (options.cancel) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  } else if (name != nullptr) {
    // Sent, not posted: the text must be in the field before the OK click arrives, and the system
    // copies the string to the other process just for a sent message.
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(options.typed.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }

  // When no box is expected, this normally returns as soon as the program ends and does not take
  // the full time.
  HWND box = waitForBox(child.hProcess, child.dwProcessId, options.title,
                        options.expectBox ? kBoxTimeoutMs : kExitTimeoutMs);
  if (box != nullptr) {
    const std::wstring title = windowText(box);
    const std::wstring text = windowText(descendant(box, L"Static", kBoxTextId));
    say("box shown: [" + escaped(title) + "] " + escaped(text));
    if (options.holdMs > 0) {
      Sleep(options.holdMs);
    }
    // An unexpected box is reported and then handled like a wanted one, so that it is dismissed
    // and the program can end.
    check(options.expectBox, "no message box expected");
    if (options.expectBox) {
      check(title == options.boxTitle, "box title \"" + utf8(options.boxTitle) + "\"");
      check(text == options.boxText, "box text \"" + escaped(options.boxText) + "\"");
    }
    check(descendant(box, L"Button", IDOK) != nullptr, "box has an OK button");
    check(descendant(box, L"Button", IDCANCEL) == nullptr, "box has no Cancel button");
    HWND icon = descendant(box, L"Static", kBoxIconId);
    // A missing icon control and one that holds no icon both pass.
    check(icon == nullptr || SendMessageW(icon, STM_GETICON, 0, 0) == 0, "box shows no icon");
    if (!options.watched.empty()) {
      bool existsNow = false;
      const std::string now = readFile(options.watched, existsNow);
      // Existence is compared too, because a missing file and an empty one both read as no bytes.
      check(existsNow == watchedExists && now == watchedBefore,
            "file unchanged while the box is up");
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // A second box (a failed write) would show before the program ends; it
    // fails the run.
    HWND another =
        waitForBox(child.hProcess, child.dwProcessId, options.title, kExitTimeoutMs, box);
    if (another != nullptr) {
      check(false, "only one box, also saw [" + utf8(windowText(another)) + "] " +
                       escaped(windowText(descendant(another, L"Static", kBoxTextId))));
      // Dismissed as well, or the program would wait for the user and the check for its end would
      // fail too.
      PostMessageW(another, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
  } else {
    check(!options.expectBox, "a message box titled \"" + utf8(options.boxTitle) +
                                  "\"; windows seen:" + describeWindows(child.dwProcessId));
  }

  if (WaitForSingleObject(child.hProcess, kExitTimeoutMs) != WAIT_OBJECT_0) {
    check(false, "program ends; windows seen:" + describeWindows(child.dwProcessId));
    TerminateProcess(child.hProcess, 99);
    WaitForSingleObject(child.hProcess, kExitTimeoutMs);
  } else {
    // Starts at 1, so that a failed query does not pass for a clean exit.
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    check(code == 0, "exit code 0, found " + std::to_string(code));
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    say("usage: dialog_driver --program EXE (--type PATH | --cancel) [--box-title T --box-text T]");
    return 2;
  }
  return drive(options);
}
