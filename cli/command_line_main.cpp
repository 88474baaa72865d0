// Entry point of keyword-updater: arguments in, exit code out.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line_tool.h"
#include "platform/native_path.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>

#include "app/dll_search.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

#ifdef _WIN32
// One call's worth: older consoles refuse long writes.
constexpr std::size_t kConsoleChunk = 8192;

// A console takes UTF-16 through WriteConsoleW whatever its code page,
// which is the user's and stays as it is; a file or a pipe gets the UTF-8
// bytes. False when the stream would not take all of `text`.
bool writeTo(DWORD stream, bool, const std::string& text) {
  if (text.empty()) {
    return true;
  }
  const HANDLE handle = GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::u16string wide = platform::utf8ToUtf16(text);
    std::size_t done = 0;
    while (done < wide.size()) {
      std::size_t chunk = std::min(wide.size() - done, kConsoleChunk);
      // A surrogate pair stays in one call.
      if (chunk < wide.size() - done && wide[done + chunk - 1] >= 0xD800 &&
          wide[done + chunk - 1] < 0xDC00) {
        --chunk;
      }
      DWORD written = 0;
      if (!WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(chunk), &written,
                         nullptr) ||
          written == 0) {
        return false;
      }
      done += written;
    }
    return true;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    if (!WriteFile(handle, text.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}
using Stream = DWORD;
const Stream kOut = STD_OUTPUT_HANDLE;
const Stream kErr = STD_ERROR_HANDLE;
#else
// False when the stream would not take all of `text`.
bool writeTo(std::FILE* stream, bool usable, const std::string& text) {
  if (text.empty()) {
    return true;
  }
  if (!usable) {
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fflush(stream) == 0 && written && std::ferror(stream) == 0;
}
using Stream = std::FILE*;
Stream const kOut = stdout;
Stream const kErr = stderr;
#endif

// All of standard input as bytes, for the path "-". False when it could
// not be read.
bool readStandardInput(std::string& bytes) {
  char buffer[1 << 16];
  try {
    for (;;) {
#ifdef _WIN32
      const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
      DWORD got = 0;
      if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
      }
      if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
        // The writing end of a pipe closed: the end of the input.
        return GetLastError() == ERROR_BROKEN_PIPE;
      }
#else
      const ssize_t got = ::read(0, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        return false;
      }
#endif
      if (got == 0) {
        return true;
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int run(const std::vector<std::u16string>& arguments, bool outUsable, bool errUsable) {
  std::string out;
  std::string err;
  const int code = cli::runCommandLine(arguments, readStandardInput, out, err);
  const bool outWritten = writeTo(kOut, outUsable, out);
  const bool errWritten = writeTo(kErr, errUsable, err);
  if (code == app::kExitUpdated && !(outWritten && errWritten)) {
    return app::kExitReportLost;
  }
  return code;
}

}  // namespace

#ifdef _WIN32
// The wide command line, so that any path the user can type arrives intact.
int wmain(int argc, wchar_t** argv) {
  app::restrictDllSearch();
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::wstring wide(argv[i]);
    arguments.emplace_back(wide.begin(), wide.end());
  }
  return run(arguments, true, true);
}
#else
namespace {

// A standard descriptor the caller closed would be handed to the next
// open, and the preference file would become our stdout or stderr. Park
// /dev/null there; the stream counts as unusable all the same.
bool keepDescriptor(int descriptor) {
  if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
    return true;
  }
  const int parked = ::open("/dev/null", O_RDWR);
  if (parked >= 0 && parked != descriptor) {
    ::dup2(parked, descriptor);
    ::close(parked);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any work: a file-size limit must make a write fail (EFBIG), so
  // that the original bytes are put back, and a closed pipe must make a
  // write fail (EPIPE), not end the process after the file was updated.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  keepDescriptor(0);
  const bool outUsable = keepDescriptor(1);
  const bool errUsable = keepDescriptor(2);

  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    // Arguments are bytes; those that are not UTF-8 travel losslessly.
    arguments.push_back(platform::pathFromNativeBytes(argv[i]));
  }
  return run(arguments, outUsable, errUsable);
}
#endif
