// Entry point of keyword-updater: arguments in, exit code out.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line_tool.h"
#include "platform/file_io.h"
#include "platform/native_path.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/dll_search.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace {

#ifdef _WIN32
// One call's worth: older consoles refuse long writes.
constexpr std::size_t kConsoleChunk = 8192;

// Why a write did not go through: the system's reason, and whether it was
// that the reader of a pipe has gone (nobody is left to tell).
struct WriteFailure {
  std::u16string reason;
  bool readerGone = false;
};

WriteFailure lastFailure() {
  const DWORD code = GetLastError();
  // Wine reports a pipe whose reader has gone as not connected.
  return {platform::systemErrorText(code),
          code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED};
}

// A console takes UTF-16 through WriteConsoleW whatever its code page,
// which is the user's and stays as it is; a file or a pipe gets the UTF-8
// bytes. False, with the system's reason, when the stream would not take
// all of `text`.
bool writeTo(DWORD stream, bool, std::string_view text, WriteFailure& failure) {
  if (text.empty()) {
    return true;
  }
  const HANDLE handle = GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    failure = {platform::systemErrorText(ERROR_INVALID_HANDLE), false};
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
        failure = lastFailure();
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
      failure = lastFailure();
      return false;
    }
    done += written;
  }
  return true;
}
bool flushed(DWORD, WriteFailure&) {
  // WriteFile hands every byte to the system; nothing is held here.
  return true;
}
using Stream = DWORD;
const Stream kOut = STD_OUTPUT_HANDLE;
const Stream kErr = STD_ERROR_HANDLE;
#else
// Why a write did not go through: the system's reason, and whether it was
// that the reader of a pipe has gone (EPIPE: nobody is left to tell).
struct WriteFailure {
  std::u16string reason;
  bool readerGone = false;
};

WriteFailure failureOf(int code) {
  return {platform::systemErrorText(static_cast<unsigned long>(code)), code == EPIPE};
}

// Into the stream's buffer; false, with the system's reason, when the
// stream would not take all of `text` (see flushed).
bool writeTo(std::FILE* stream, bool usable, std::string_view text, WriteFailure& failure) {
  if (text.empty()) {
    return true;
  }
  if (!usable) {
    // The caller closed it (keepDescriptor parked /dev/null there).
    failure = failureOf(EBADF);
    return false;
  }
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
    failure = failureOf(errno);
    return false;
  }
  return true;
}
// Whether everything written reached the system.
bool flushed(std::FILE* stream, WriteFailure& failure) {
  if (std::fflush(stream) != 0 || std::ferror(stream) != 0) {
    failure = failureOf(errno);
    return false;
  }
  return true;
}
using Stream = std::FILE*;
Stream const kOut = stdout;
Stream const kErr = stderr;
#endif

#ifdef _WIN32
// The lines of the tool's own text as Windows programs read them: a file
// or a pipe gets CR LF (Notepad on Windows 7 shows LF-only text as one
// line); a console takes "\n" as it is. The bytes of "-" never pass here.
std::string withLineEnds(Stream stream, std::string_view text) {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(stream), &mode)) {
    return std::string(text);
  }
  std::string lines;
  lines.reserve(text.size() + text.size() / 32);
  for (const char c : text) {
    if (c == '\n') {
      lines += '\r';
    }
    lines += c;
  }
  return lines;
}
#else
std::string_view withLineEnds(Stream, std::string_view text) {
  return text;
}
#endif

// The tool's own text whole, flushed; false, with why, when the stream did
// not take it.
bool say(Stream stream, bool usable, std::string_view text, WriteFailure& failure) {
  return writeTo(stream, usable, withLineEnds(stream, text), failure) && flushed(stream, failure);
}

// Reads up to `room` bytes of standard input into `into`: how many (0 at
// its end), or -1 when the read failed.
std::int64_t readSome(char* into, std::size_t room) {
  // One call takes at most this much on every system.
  room = std::min<std::size_t>(room, std::size_t{1} << 30);
#ifdef _WIN32
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  DWORD got = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return -1;
  }
  if (!ReadFile(handle, into, static_cast<DWORD>(room), &got, nullptr)) {
    // The writing end of a pipe closed: the end of the input.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return got;
#else
  for (;;) {
    const ssize_t got = ::read(0, into, room);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    return got;
  }
#endif
}

// What standard input still holds when it is a regular file (from where
// it stands, as a filter reads); 0 when it cannot tell.
std::int64_t sizeLeftInInput() {
#ifdef _WIN32
  const HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER size{};
  LARGE_INTEGER at{};
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) ||
      !SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT)) {
    return 0;
  }
  return size.QuadPart > at.QuadPart ? size.QuadPart - at.QuadPart : 0;
#else
  struct stat info {};
  if (::fstat(0, &info) != 0 || !S_ISREG(info.st_mode)) {
    return 0;
  }
  const off_t at = ::lseek(0, 0, SEEK_CUR);
  return at >= 0 && info.st_size > at ? info.st_size - at : 0;
#endif
}

// All of standard input, for the path "-", in one buffer the store takes
// over. A file's size is known up front, so it is read into a buffer of
// exactly that size, as a path is: no more memory than for its path. A
// pipe's buffer doubles as it fills.
cli::StandardInput readStandardInput() {
  constexpr std::size_t kFirstBuffer = std::size_t{1} << 16;
  cli::StandardInput input;
  const std::int64_t known = sizeLeftInInput();
  if (static_cast<std::uint64_t>(known) >= std::numeric_limits<std::size_t>::max()) {
    input.result = cli::InputRead::TooLarge;
    input.knownSize = known;
    return input;
  }
  std::size_t capacity = known > 0 ? static_cast<std::size_t>(known) : kFirstBuffer;
  input.bytes = platform::allocateReadBuffer(capacity);
  const auto tooLarge = [&input](std::size_t needed) {
    input.result = cli::InputRead::TooLarge;
    input.knownSize = static_cast<std::int64_t>(needed);
    input.bytes.reset();
    input.size = 0;
    return std::move(input);
  };
  if (input.bytes == nullptr) {
    return tooLarge(capacity);
  }
  for (;;) {
    if (input.size < capacity) {
      const std::int64_t got = readSome(input.bytes.get() + input.size, capacity - input.size);
      if (got < 0) {
        input.result = cli::InputRead::Failed;
        return input;
      }
      if (got == 0) {
        return input;
      }
      input.size += static_cast<std::size_t>(got);
      continue;
    }
    // Full: its end, or more than there was room for (a pipe, a file that
    // grew).
    char next = 0;
    const std::int64_t got = readSome(&next, 1);
    if (got < 0) {
      input.result = cli::InputRead::Failed;
      return input;
    }
    if (got == 0) {
      return input;
    }
    if (capacity > std::numeric_limits<std::size_t>::max() / 2) {
      return tooLarge(capacity + 1);
    }
    platform::ReadBuffer larger = platform::allocateReadBuffer(capacity * 2);
    if (larger == nullptr) {
      return tooLarge(capacity + 1);
    }
    std::memcpy(larger.get(), input.bytes.get(), input.size);
    larger[input.size++] = next;
    input.bytes = std::move(larger);
    capacity *= 2;
  }
}

// The two streams as the run has found them. Once one failed, nothing
// more is tried on it: what was cut off would read as whole.
struct Streams {
  bool outUsable = true;
  bool errUsable = true;
  std::optional<WriteFailure> outFailed;
  bool errFailed = false;
};

void sayOn(Streams& streams, cli::Channel channel, std::string_view text) {
  WriteFailure failure;
  if (channel == cli::Channel::Out) {
    if (!streams.outFailed && !say(kOut, streams.outUsable, text, failure)) {
      streams.outFailed = failure;
    }
  } else if (!streams.errFailed && !say(kErr, streams.errUsable, text, failure)) {
    streams.errFailed = true;
  }
}

void sayNow(void* context, cli::Channel channel, std::string_view text) {
  sayOn(*static_cast<Streams*>(context), channel, text);
}

// Without its full stop (Windows ends its reasons with one), as the line
// goes on or ends without one.
std::string reasonText(std::u16string_view reason) {
  while (!reason.empty() && (reason.back() == u'.' || reason.back() == u'\n' ||
                             reason.back() == u'\r' || reason.back() == u' ')) {
    reason.remove_suffix(1);
  }
  return platform::utf16ToUtf8(reason);
}

int run(const std::vector<std::u16string>& arguments, Streams& streams) {
  cli::ToolOutput output;
  output.speaker = {sayNow, &streams};
  int code = cli::runCommandLine(arguments, readStandardInput, output);
  // The bytes of "-" first: the report says success only once all of them
  // reached stdout.
  if (!output.bytes.empty()) {
    WriteFailure failure;
    bool written = true;
    for (const std::string_view piece : output.bytes) {
      written = written && writeTo(kOut, streams.outUsable, piece, failure);
    }
    if (!written || !flushed(kOut, failure)) {
      say(kErr, streams.errUsable, cli::outputLost(failure.reason), failure);
      return update::kExitReportLost;
    }
  }
  sayOn(streams, cli::Channel::Out, output.out);
  sayOn(streams, cli::Channel::Err, output.err);
  // As GNU tools do: a write error on stdout is said, unless the reader
  // of a pipe has gone, which asked for no more (--list | head -n 1).
  if (streams.outFailed && !streams.outFailed->readerGone) {
    sayOn(streams, cli::Channel::Err,
          "keyword-updater: write error: " + reasonText(streams.outFailed->reason) + "\n");
  }
  if (streams.outFailed || streams.errFailed) {
    code = cli::moreSerious(code, update::kExitReportLost);
  }
  return code;
}

// Where memory runs out beyond what the update catches (the arguments
// read, or a process whose very first allocation fails, which then cannot
// even allocate the exception that says so), a line instead of a crash:
// written from a fixed buffer, as nothing more can be allocated. Any
// other end of that kind is a fault of the program, and aborts as ever.
[[noreturn]] void endOutOfMemory() {
  if (std::current_exception() != nullptr) {
    try {
      throw;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    } catch (...) {
      std::abort();
    }
  }
#ifdef _WIN32
  static constexpr char kLine[] = "keyword-updater: out of memory\r\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), kLine, sizeof kLine - 1, &written, nullptr);
#else
  static constexpr char kLine[] = "keyword-updater: out of memory\n";
  [[maybe_unused]] const ssize_t written = ::write(2, kLine, sizeof kLine - 1);
#endif
  std::_Exit(update::kExitBadPath);
}

}  // namespace

#ifdef _WIN32
// Windows leaves wildcards to each program: MinGW-w64's start-up code
// expands them in the wide arguments too (keyword-updater.exe *.prefs).
int _dowildcard = -1;

// The wide command line, so that any path the user can type arrives intact.
int wmain(int argc, wchar_t** argv) {
  std::set_terminate(endOutOfMemory);
  platform::restrictDllSearch();
  // A Ctrl-C, Ctrl-Break or closed console mid-write waits until the file
  // is whole, then ends the tool as it would have.
  platform::holdConsoleEndsWhileWriting();
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::wstring wide(argv[i]);
    arguments.emplace_back(wide.begin(), wide.end());
  }
  Streams streams;
  return run(arguments, streams);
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
  std::set_terminate(endOutOfMemory);
  // Before any work: a file-size limit must make a write fail (EFBIG), so
  // that the original bytes are put back, and a closed pipe must make a
  // write fail (EPIPE), not end the process after the file was updated.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  keepDescriptor(0);
  Streams streams;
  streams.outUsable = keepDescriptor(1);
  streams.errUsable = keepDescriptor(2);

  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) {
    // Arguments are bytes; those that are not UTF-8 travel losslessly.
    arguments.push_back(platform::pathFromNativeBytes(argv[i]));
  }
  return run(arguments, streams);
}
#endif
