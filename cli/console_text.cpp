#include "cli/console_text.h"

#include <vector>

#include "platform/native_path.h"
#include "platform/text.h"
#include "platform/utf_codec.h"
#include "update/outcome_texts.h"

namespace cli {
namespace {

using update::Outcome;
using update::Report;
using update::Row;

std::string utf8(std::u16string_view text) {
  return platform::utf16ToUtf8(text);
}

// A name's bytes as the user gave them: natively its own bytes (a name
// that is not valid UTF-8 stays as typed); on Windows its UTF-8 form, a
// lone surrogate as the three bytes it would take, so that it is seen.
std::string nameBytes(std::u16string_view path) {
#ifdef _WIN32
  std::string bytes;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char32_t unit = path[i];
    const bool pair = unit >= 0xD800 && unit < 0xDC00 && i + 1 < path.size() &&
                      path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000;
    if (pair || unit < 0xD800 || unit >= 0xE000) {
      bytes += utf8(path.substr(i, pair ? 2 : 1));
      i += pair ? 1 : 0;
    } else {
      bytes += static_cast<char>(0xE0 | (unit >> 12));
      bytes += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return bytes;
#else
  return platform::nativePathBytes(path);
#endif
}

// A byte that is shown escaped: as a shell's $'...' takes it back.
std::string escaped(unsigned char byte) {
  switch (byte) {
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                        static_cast<char>('0' + ((byte >> 3) & 7)),
                        static_cast<char>('0' + (byte & 7)), 0};
  return octal;
}

}  // namespace

std::string shownPath(std::u16string_view path) {
  const std::string bytes = nameBytes(path);
  bool plain = true;
  for (std::size_t at = 0; at < bytes.size();) {
    const platform::DecodeStep step = platform::decodeUtf8(bytes, at);
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (!step.wellFormed || byte < 0x20 || byte == 0x7F) {
      plain = false;
      break;
    }
    at += step.length;
  }
  if (plain) {
    return bytes;
  }
  std::string shown;
  bool inQuotes = false;   // within '...'
  bool inEscapes = false;  // within $'...'
  for (std::size_t at = 0; at < bytes.size();) {
    const platform::DecodeStep step = platform::decodeUtf8(bytes, at);
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (!step.wellFormed || byte < 0x20 || byte == 0x7F) {
      if (inQuotes) {
        shown += '\'';
        inQuotes = false;
      }
      if (!inEscapes) {
        shown += "$'";
        inEscapes = true;
      }
      shown += escaped(byte);
      ++at;
      continue;
    }
    if (inEscapes) {
      shown += '\'';
      inEscapes = false;
    }
    if (byte == '\'') {
      if (inQuotes) {
        shown += '\'';
        inQuotes = false;
      }
      shown += "\\'";
    } else {
      if (!inQuotes) {
        shown += '\'';
        inQuotes = true;
      }
      shown.append(bytes, at, step.length);
    }
    at += step.length;
  }
  if (inQuotes || inEscapes) {
    shown += '\'';
  }
  return shown;
}

namespace {

// Why the copy asked for could not be made, naming where it was to go.
std::string backupProblem(const BackupCopy& backup) {
  return update::filledIn(update::kNoBackupLine, "{backup}", shownPath(backup.path)) +
         (backup.problem.empty() ? std::string() : ": " + utf8(backup.problem)) +
         "; nothing was changed";
}

// Where the copy made for the run is, when it is still there after a
// failure: above all where the file may be damaged and the copy is the
// only whole form of the original.
std::string backupStillThere(const std::optional<BackupCopy>& backup) {
  return backup && backup->made
             ? update::filledIn(update::kBackupKeptLine, "{backup}", shownPath(backup->path))
             : std::string();
}

}  // namespace

int exitCodeOf(const Report& report) {
  return update::rowOf(report).exitCode;
}

ConsoleText consoleText(const Report& report, Wording wording,
                        const std::optional<BackupCopy>& backup) {
  ConsoleText text;
  const std::string prefix = "keyword-updater: " + shownPath(report.path) + ": ";
  const Row row = update::rowOf(report);
  const std::string& line = wording == Wording::DryRun  ? row.dryRunLine
                            : wording == Wording::Check ? row.checkLine
                                                        : row.line;
  const bool dryRun = wording == Wording::DryRun;
  const std::string added = update::keywordLines(report.merge.addedKeywords);
  switch (report.outcome) {
    case Outcome::Listed:
      text.out = update::keywordLines(report.merge.stored);
      return text;
    case Outcome::NoBackup:
      text.err = prefix + (backup ? backupProblem(*backup) : line) + "\n";
      return text;
    case Outcome::ReadOnly:
      // A dry run still shows what a real run would add, were the file
      // writable.
      if (dryRun && report.merge.added > 0) {
        text.out = prefix + update::wouldAddLine(report.merge.added) + "\n" + added;
      }
      text.err = prefix + line + "\n";
      return text;
    case Outcome::Updated:
      text.out = prefix + line;
      if (backup && backup->made) {
        text.out += update::filledIn(update::kBackupKeptLine, "{backup}", shownPath(backup->path));
      }
      text.out += "\n";
      return text;
    case Outcome::WouldRewrite:
      text.out = prefix + line + "\n" + (dryRun ? added : std::string());
      return text;
    case Outcome::UpToDate:
      text.out = prefix + line + "\n";
      return text;
    case Outcome::Missing:
    case Outcome::Folder:
    case Outcome::NotAFile:
    case Outcome::Empty:
    case Outcome::Unreadable:
    case Outcome::TooLarge:
    case Outcome::Held:
    case Outcome::NoList:
    case Outcome::DamagedList:
    case Outcome::ChangedOnDisk:
    case Outcome::NoSpace:
    case Outcome::WriteFailed:
    case Outcome::RestoreUnflushed:
    case Outcome::RestoreFailed:
    case Outcome::ChangedWhileWriting:
      break;
  }
  text.err = prefix + line + backupStillThere(backup) + "\n";
  return text;
}

std::string outputIntoTheFile(std::u16string_view path) {
  return "keyword-updater: " + shownPath(path) + ": " +
         std::string(update::kOutputIntoTheFileLine) + "\n";
}

}  // namespace cli
