#include "cli/console_text.h"

#include <cerrno>
#include <vector>

#include "app/decimal.h"
#include "app/outcome_texts.h"
#include "platform/native_path.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "platform/utf_codec.h"
#include "platform/wait.h"

namespace cli {
namespace {

using app::decimal;
using app::FileOutcome;
using app::KeywordEntry;
using app::MergeOutcome;
using app::MergeResult;
using app::Message;
using app::PathState;
using app::RunMode;
using app::UpdateReport;
using app::WritePlan;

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

std::string lines(const Message& message) {
  std::string text = utf8(message.title) + "\n";
  for (const std::u16string& line : message.lines) {
    text += utf8(line) + "\n";
  }
  return text;
}

std::string keywordLines(const std::vector<KeywordEntry>& entries) {
  std::string text;
  for (const KeywordEntry& entry : entries) {
    text += utf8(entry.keyword) + " " + utf8(decimal(entry.before)) + " " +
            utf8(decimal(entry.after)) + "\n";
  }
  return text;
}

std::string count(std::int64_t n, std::string_view one, std::string_view many) {
  return utf8(decimal(n)) + " " + std::string(n == 1 ? one : many);
}

// The one-line reason a path is no preference file, or empty for a
// readable one. Natively in the system's words where it has some (as
// other tools there say them); the Windows tool keeps its own.
std::string pathProblem(const UpdateReport& report) {
  switch (report.pathState) {
    case PathState::Missing:
#ifdef _WIN32
      return "no such file";
#else
      return utf8(platform::systemErrorText(ENOENT));
#endif
    case PathState::Folder:
#ifdef _WIN32
      return "is a folder, not a preference file";
#else
      return utf8(platform::systemErrorText(EISDIR));
#endif
    case PathState::Empty:
      return "is empty, not a preference file";
    case PathState::NotAFile:
      return "is not a regular file (a device or a pipe), not a preference file";
    case PathState::Unopenable:
      return report.problem.empty() ? "cannot be opened or read"
                                    : "cannot be opened: " + utf8(report.problem);
    case PathState::TooLarge:
    case PathState::Busy:
    case PathState::Readable:
      break;
  }
  return {};
}

std::string listProblem(const MergeOutcome& outcome) {
  if (outcome.result == MergeResult::NoKeywords) {
    return "no keyword list found (\"NbKeywords\" in group \"Indentation\" is missing or below "
           "1); the file was not changed";
  }
  return "the keyword list is damaged at keyword " + utf8(decimal(outcome.failingIndex)) +
         " (empty, or a level missing or below -990); the file was not changed";
}

// Why the copy asked for could not be made, naming where it was to go.
std::string backupProblem(const BackupCopy& backup) {
  return "no backup copy could be made at " + shownPath(backup.path) +
         (backup.problem.empty() ? std::string() : ": " + utf8(backup.problem)) +
         "; nothing was changed";
}

// `line` with "{reason}" as ": " and `reason` (without the full stop
// Windows ends it with, as more of the line follows), or as nothing.
std::string withReason(std::string_view line, std::u16string_view reason) {
  std::string text(line);
  const std::size_t at = text.find("{reason}");
  if (reason.ends_with(u'.')) {
    reason.remove_suffix(1);
  }
  if (at != std::string::npos) {
    text.replace(at, 8, reason.empty() ? std::string() : ": " + utf8(reason));
  }
  return text;
}

// The line of a file that could be opened only for reading, in a real
// run or (`dryRun`) a dry one. Another program's hold is named only where
// it was the reason: natively the file's own refusal is the system's
// reason alone; the Windows tool cannot tell the two apart and keeps its
// line, which names both.
std::string readOnlyLine(const UpdateReport& report, bool dryRun) {
  const std::string_view outcome =
      dryRun ? "; a real run would fail; nothing was changed" : "; nothing was changed";
  if (report.plan == WritePlan::HeldReadOnly) {
    return "is held open by another program, which has kept it for more than " KWU_WAIT_SECONDS_TEXT
           " seconds; it can only be read" +
           std::string(outcome);
  }
#ifdef _WIN32
  const FileOutcome row = app::readOnlyOutcome();
  return withReason(dryRun ? row.dryRunLine : row.line, report.problem);
#else
  return withReason("can only be opened for reading{reason}", report.problem) +
         std::string(outcome);
#endif
}

std::string dryRunSummary(const UpdateReport& report) {
  if (report.plan == WritePlan::UpToDate) {
    return "Dry run: the file is already up to date; a real run would write nothing.\n";
  }
  if (report.merge.added == 0) {
    return "Dry run: a real run would add no keywords but rewrite the file in normal form; "
           "nothing was written.\n";
  }
  return "Dry run: a real run would add " + count(report.merge.added, "keyword", "keywords") +
         " (keyword before after); nothing was written.\n" +
         keywordLines(report.merge.addedKeywords);
}

}  // namespace

int exitCodeOf(const UpdateReport& report) {
  if (report.pathState != PathState::Readable) {
    const std::optional<FileOutcome> outcome = app::openOutcome(report.pathState);
    return outcome ? outcome->exitCode : app::kExitBadPath;
  }
  if (report.merge.result != MergeResult::Success) {
    return app::kExitBadList;
  }
  if (report.plan == WritePlan::ReadOnly || report.plan == WritePlan::HeldReadOnly) {
    return app::readOnlyOutcome().exitCode;
  }
  if (report.stoppedBeforeWriting) {
    return app::stoppedBeforeWritingOutcome().exitCode;
  }
  return report.closed ? app::closeOutcome(*report.closed).exitCode : app::kExitUpdated;
}

ConsoleText consoleText(const UpdateReport& report, RunMode mode,
                        const std::optional<BackupCopy>& backup) {
  ConsoleText text;
  const std::string prefix = "keyword-updater: " + shownPath(report.path) + ": ";
  if (report.pathState != PathState::Readable) {
    const std::optional<FileOutcome> outcome = app::openOutcome(report.pathState);
    text.err = prefix +
               (outcome ? app::withSize(outcome->line, report.fileSize) : pathProblem(report)) +
               "\n";
    return text;
  }
  if (report.merge.result != MergeResult::Success) {
    text.err = prefix + listProblem(report.merge) + "\n" + lines(app::mergeMessage(report.merge));
    return text;
  }
  if (mode == RunMode::ListOnly) {
    text.out = keywordLines(report.storedKeywords);
    return text;
  }
  if (report.plan == WritePlan::ReadOnly || report.plan == WritePlan::HeldReadOnly) {
    // A dry run still shows what a real run would add, were the file
    // writable.
    if (mode == RunMode::DryRun && report.merge.added > 0) {
      text.out = dryRunSummary(report);
    }
    text.err = prefix + readOnlyLine(report, mode == RunMode::DryRun) + "\n";
    return text;
  }
  if (mode == RunMode::DryRun) {
    text.out = dryRunSummary(report);
    return text;
  }
  if (report.stoppedBeforeWriting) {
    text.err =
        prefix +
        (backup ? backupProblem(*backup) : std::string(app::stoppedBeforeWritingOutcome().line)) +
        "\n";
    return text;
  }
  if (report.closed) {
    const FileOutcome outcome = app::closeOutcome(*report.closed);
    if (!outcome.line.empty()) {
      text.err = prefix + std::string(outcome.line) + "\n";
      return text;
    }
  }
  text.out = lines(app::mergeMessage(report.merge));
  if (report.plan == WritePlan::UpToDate) {
    text.out += "The file is already up to date; nothing was written.\n";
  }
  if (backup && backup->made) {
    text.out += "The original was kept in " + shownPath(backup->path) + ".\n";
  }
  return text;
}

std::string outputIntoTheFile(std::u16string_view path) {
  return "keyword-updater: " + shownPath(path) +
         ": the output would be written into the file itself\n";
}

}  // namespace cli
