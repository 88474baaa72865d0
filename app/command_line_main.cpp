// Entry point of keyword-updater: arguments in, exit code out.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line_tool.h"
#include "platform/native_path.h"
#include "platform/text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "app/dll_search.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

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

int run(const std::vector<std::u16string>& arguments, bool outUsable, bool errUsable) {
  std::string out;
  std::string err;
  const int code = app::runCommandLine(arguments, out, err);
  const bool outWritten = writeTo(stdout, outUsable, out);
  const bool errWritten = writeTo(stderr, errUsable, err);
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
  SetConsoleOutputCP(CP_UTF8);
  // Our text already ends lines with "\n"; keep the C runtime from adding CRs.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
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
