#include "cli/console_text.h"

#include <vector>

#include "platform/native_path.h"
#include "platform/text.h"
#include "update/shell_quoting.h"
#include "update/update.h"

namespace cli {
namespace {

using update::Outcome;
using update::Report;
using update::Row;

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
  const bool preview = wording == Wording::Preview;
  const bool dryRun = wording == Wording::DryRun || preview;
  const std::string& line = dryRun                      ? row.dryRunLine
                            : wording == Wording::Check ? row.checkLine
                                                        : row.line;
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
      if (dryRun && !preview && report.merge.added > 0) {
        text.out = prefix + update::wouldAddLine(report.merge.added) + "\n" + added;
      }
      text.err = prefix + line + "\n";
      return text;
    case Outcome::Updated:
    case Outcome::WouldRewrite:
    case Outcome::UpToDate:
      // A preview's own lines are its diff, said by the caller.
      if (!preview) {
        text.out = prefix + line;
        if (report.outcome == Outcome::Updated && backup && backup->made) {
          text.out +=
              update::filledIn(update::kBackupKeptLine, "{backup}", shownPath(backup->path));
        }
        text.out += "\n";
        if (report.outcome == Outcome::WouldRewrite && dryRun) {
          text.out += added;
        }
      }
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
