#include "cli/console_text.h"

#include <vector>

#include "app/decimal.h"
#include "app/outcome_texts.h"
#include "platform/native_path.h"
#include "platform/text.h"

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

// The path as the user gave it: natively its own bytes, so that a name
// that is not valid UTF-8 is shown as typed, not with replacement marks.
std::string shownPath(std::u16string_view path) {
#ifdef _WIN32
  return utf8(path);
#else
  return platform::nativePathBytes(path);
#endif
}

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
// readable one.
std::string pathProblem(const UpdateReport& report) {
  switch (report.pathState) {
    case PathState::Missing:
      return "no such file";
    case PathState::Folder:
      return "is a folder, not a preference file";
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
    const FileOutcome outcome = app::readOnlyOutcome();
    // A dry run still shows what a real run would add, were the file
    // writable.
    if (mode == RunMode::DryRun && report.merge.added > 0) {
      text.out = dryRunSummary(report);
    }
    text.err =
        prefix +
        withReason(mode == RunMode::DryRun ? outcome.dryRunLine : outcome.line, report.problem) +
        "\n";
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
