#include "cli/console_text.h"

#include <vector>

#include "platform/native_path.h"
#include "platform/text.h"
#include "update/outcome_texts.h"
#include "update/shell_quoting.h"

namespace cli {
namespace {

using update::Outcome;
using update::Report;
using update::Row;
using update::RunMode;

std::string utf8(std::u16string_view text) {
  return platform::utf16ToUtf8(text);
}

// A name's bytes as the user gave them: natively its own bytes (a name
// that is not valid UTF-8 stays as typed); on Windows its UTF-8 form.
std::string nameBytes(std::u16string_view name) {
#ifdef _WIN32
  return update::textBytes(name);
#else
  return platform::nativePathBytes(name);
#endif
}

}  // namespace

std::string shownPath(std::u16string_view path) {
  return update::shellQuoted(nameBytes(path), update::Quoting::Shell);
}

std::string shownArgument(std::u16string_view argument) {
  return update::shellQuoted(nameBytes(argument), update::Quoting::Always);
}

namespace {

// Why the copy asked for could not be made, naming where it was to go.
std::string backupProblem(const BackupCopy& backup) {
  return update::filledIn(update::kNoBackupLine, "{backup}", shownPath(backup.path)) +
         (backup.problem.empty() ? std::string() : ": " + utf8(backup.problem)) +
         "; nothing was changed";
}

}  // namespace

int exitCodeOf(const Report& report) {
  return update::rowOf(report).exitCode;
}

ConsoleText consoleText(const Report& report, RunMode mode,
                        const std::optional<BackupCopy>& backup) {
  ConsoleText text;
  const std::string prefix = "keyword-updater: " + shownPath(report.path) + ": ";
  const Row row = update::rowOf(report);
  // A preview's lines are its diff, which the caller has.
  const bool preview = mode == RunMode::Preview;
  const bool dryRun = mode == RunMode::DryRun || preview;
  switch (report.outcome) {
    case Outcome::Updated:
    case Outcome::UpToDate:
    case Outcome::WouldRewrite:
      if (preview) {
        return text;
      }
      if (dryRun) {
        text.out = update::dryRunSummary(report);
        return text;
      }
      text.out = update::messageLines(update::mergeMessage(report.merge));
      if (report.outcome == Outcome::UpToDate) {
        text.out += update::kUpToDateLine;
      }
      if (backup && backup->made) {
        text.out += update::filledIn(update::kBackupKeptLine, "{backup}", shownPath(backup->path));
      }
      return text;
    case Outcome::Listed:
      text.out = update::keywordLines(report.merge.stored);
      return text;
    case Outcome::NoList:
    case Outcome::DamagedList:
      text.err =
          prefix + row.line + "\n" + update::messageLines(update::mergeMessage(report.merge));
      return text;
    case Outcome::ReadOnly:
      // A dry run still shows what a real run would add, were the file
      // writable.
      if (dryRun && !preview && report.merge.added > 0) {
        text.out = update::dryRunSummary(report);
      }
      text.err = prefix + (dryRun ? row.dryRunLine : row.line) + "\n";
      return text;
    case Outcome::NoBackup:
      text.err = prefix + (backup ? backupProblem(*backup) : row.line) + "\n";
      return text;
    case Outcome::Missing:
    case Outcome::Folder:
    case Outcome::NotAFile:
    case Outcome::Empty:
    case Outcome::Unreadable:
    case Outcome::TooLarge:
    case Outcome::Held:
    case Outcome::ChangedOnDisk:
    case Outcome::NoSpace:
    case Outcome::WriteFailed:
    case Outcome::RestoreUnflushed:
    case Outcome::RestoreFailed:
    case Outcome::ChangedWhileWriting:
      break;
  }
  text.err = prefix + row.line + "\n";
  return text;
}

std::string outputIntoTheFile(std::u16string_view path) {
  return "keyword-updater: " + shownPath(path) + ": " +
         std::string(update::kOutputIntoTheFileLine) + "\n";
}

}  // namespace cli
