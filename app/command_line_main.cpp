// Entry point of keyword-updater: arguments in, exit code out.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line_tool.h"
#include "platform/text.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "app/dll_search.h"
#endif

namespace {

void writeTo(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int run(const std::vector<std::u16string>& arguments) {
  std::string out;
  std::string err;
  const int code = app::runCommandLine(arguments, out, err);
  writeTo(stdout, out);
  writeTo(stderr, err);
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
  return run(arguments);
}
#else
int main(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    // Arguments are bytes; take them as UTF-8, the encoding of our locales.
    arguments.push_back(platform::utf8ToUtf16(argv[i]));
  }
  return run(arguments);
}
#endif
