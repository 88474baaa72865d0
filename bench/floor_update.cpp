// kwu-floor FILE: the least work the update needs, as a yardstick for the
// real tool in the whole-process benchmark. Never shipped.
//
// It reads the file once through a small buffer, up to the end of the
// "Indentation" group, appends the missing built-in keywords to that group
// and writes back only from the first byte that changes: the rest of the
// file moved by the group's growth (copied from its end backwards, so no
// byte is read twice and memory stays at one buffer), then the group's
// changed part; then it cuts the file to size and flushes it to the device.
//
// It takes what the benchmark generates: a file in normal form (mark,
// CR LF, " = ") with an "Indentation" group whose keywords are ASCII. It
// keeps no copy to put back and checks nothing else; the benchmark checks
// that it leaves the same bytes as the tool.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document/keywords.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;
using Buffer = std::array<char, kBufferBytes>;

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
           return lower(x) == lower(y);
         });
}

// The group's body: the bytes between its header line and the next header
// (or the file's end), and where they lie in the file.
struct FoundGroup {
  bool found = false;
  off_t bodyStart = 0;
  off_t bodyEnd = 0;
  std::string body;
};

// One forward pass through the buffer, stopping at the header after the
// group. Lines are followed across buffer ends; only the group's lines and
// the header lines are kept.
bool findGroup(int file, std::string_view name, FoundGroup& group) {
  Buffer buffer;
  off_t offset = 0;
  bool atLineStart = true;
  bool inHeader = false;
  std::string header;
  for (;;) {
    const ssize_t got = ::read(file, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      if (group.found) {
        group.bodyEnd = offset;
      }
      return true;
    }
    std::size_t at = 0;
    const auto size = static_cast<std::size_t>(got);
    if (offset == 0 && size >= 3 && std::memcmp(buffer.data(), "\xEF\xBB\xBF", 3) == 0) {
      at = 3;
    }
    while (at < size) {
      if (atLineStart && buffer[at] == '[') {
        if (group.found) {
          group.bodyEnd = offset + static_cast<off_t>(at);
          return true;
        }
        inHeader = true;
        header.clear();
      }
      const void* lineEnd = std::memchr(buffer.data() + at, '\n', size - at);
      const std::size_t end =
          lineEnd == nullptr
              ? size
              : static_cast<std::size_t>(static_cast<const char*>(lineEnd) - buffer.data()) + 1;
      const std::string_view piece(buffer.data() + at, end - at);
      if (group.found) {
        group.body += piece;
      } else if (inHeader) {
        header += piece;
      }
      atLineStart = lineEnd != nullptr;
      if (atLineStart && inHeader) {
        inHeader = false;
        const std::size_t close = header.find(']');
        if (close != std::string::npos &&
            sameLetters(std::string_view(header).substr(1, close - 1), name)) {
          group.found = true;
          group.bodyStart = offset + static_cast<off_t>(end);
        }
      }
      at = end;
    }
    offset += got;
  }
}

// The group's body with the missing built-in keywords appended and the
// count updated, as the store writes it in normal form.
std::string updatedBody(const std::string& body) {
  std::string_view countValue;
  std::vector<std::string> storedKeywords;
  constexpr std::string_view kKeywordKey = "Keyword_";
  for (std::size_t at = 0; at < body.size();) {
    std::size_t end = body.find('\n', at);
    end = end == std::string::npos ? body.size() : end + 1;
    std::string_view line(body.data() + at, end - at);
    at = end;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    const std::size_t equals = line.find(" = ");
    if (equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 3);
    if (sameLetters(key, "NbKeywords") && countValue.data() == nullptr) {
      countValue = value;
    } else if (key.size() > kKeywordKey.size() &&
               sameLetters(key.substr(0, kKeywordKey.size()), kKeywordKey)) {
      storedKeywords.emplace_back(value);  // stored in index order in these files
    }
  }
  const long stored = std::strtol(std::string(countValue).c_str(), nullptr, 10);
  storedKeywords.resize(static_cast<std::size_t>(std::max(stored, 0L)));

  std::string added;
  long count = stored;
  for (const document::KeywordRow& row : document::builtinKeywords()) {
    const std::string keyword = platform::utf16ToUtf8(row.keyword);
    if (std::any_of(storedKeywords.begin(), storedKeywords.end(),
                    [&](const std::string& have) { return sameLetters(have, keyword); })) {
      continue;
    }
    const std::string index = std::to_string(count++);
    added += "Keyword_" + index + " = " + keyword + "\r\n";
    added += "Before_" + index + " = " + std::to_string(row.before) + "\r\n";
    added += "After_" + index + " = " + std::to_string(row.after) + "\r\n";
  }
  if (countValue.data() == nullptr) {
    return body + "NbKeywords = " + std::to_string(count) + "\r\n" + added;
  }
  const std::size_t valueStart = static_cast<std::size_t>(countValue.data() - body.data());
  return body.substr(0, valueStart) + std::to_string(count) +
         body.substr(valueStart + countValue.size()) + added;
}

bool readAt(int file, char* into, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t got = ::pread(file, into, size, at);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    into += got;
    size -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

bool writeAt(int file, const char* from, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t put = ::pwrite(file, from, size, at);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    from += put;
    size -= static_cast<std::size_t>(put);
    at += put;
  }
  return true;
}

// Moves the bytes from `from` to the file's end by `shift`, in the order
// that never overwrites a byte before it is read.
bool moveTail(int file, off_t from, off_t fileEnd, off_t shift) {
  Buffer buffer;
  if (shift > 0) {
    for (off_t end = fileEnd; end > from;) {
      const off_t piece = std::min<off_t>(static_cast<off_t>(buffer.size()), end - from);
      end -= piece;
      if (!readAt(file, buffer.data(), static_cast<std::size_t>(piece), end) ||
          !writeAt(file, buffer.data(), static_cast<std::size_t>(piece), end + shift)) {
        return false;
      }
    }
  } else if (shift < 0) {
    for (off_t start = from; start < fileEnd;) {
      const off_t piece = std::min<off_t>(static_cast<off_t>(buffer.size()), fileEnd - start);
      if (!readAt(file, buffer.data(), static_cast<std::size_t>(piece), start) ||
          !writeAt(file, buffer.data(), static_cast<std::size_t>(piece), start + shift)) {
        return false;
      }
      start += piece;
    }
  }
  return true;
}

int fail(const char* path, const char* what) {
  std::fprintf(stderr, "kwu-floor: %s: %s: %s\n", path, what, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kwu-floor FILE\n");
    return 2;
  }
  const char* path = argv[1];
  const int file = ::open(path, O_RDWR | O_CLOEXEC);
  if (file < 0) {
    return fail(path, "open");
  }
  struct stat status {};
  FoundGroup group;
  if (::fstat(file, &status) != 0 || !findGroup(file, "Indentation", group)) {
    return fail(path, "read");
  }
  if (!group.found) {
    std::fprintf(stderr, "kwu-floor: %s: no \"Indentation\" group\n", path);
    return 1;
  }
  const std::string body = updatedBody(group.body);
  const auto firstChange = static_cast<std::size_t>(
      std::mismatch(body.begin(), body.end(), group.body.begin(), group.body.end()).first -
      body.begin());
  if (body == group.body) {
    ::close(file);
    return 0;
  }
  const off_t shift = static_cast<off_t>(body.size()) - static_cast<off_t>(group.body.size());
  const bool done = moveTail(file, group.bodyEnd, status.st_size, shift) &&
                    writeAt(file, body.data() + firstChange, body.size() - firstChange,
                            group.bodyStart + static_cast<off_t>(firstChange)) &&
                    ::ftruncate(file, status.st_size + shift) == 0 && ::fsync(file) == 0;
  if (!done) {
    return fail(path, "write");
  }
  return ::close(file) == 0 ? 0 : fail(path, "close");
}
