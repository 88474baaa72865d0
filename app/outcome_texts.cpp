#include "app/outcome_texts.h"

#include "app/decimal.h"
#include "platform/native_path.h"
#include "platform/text.h"

namespace app {
namespace {

constexpr std::u16string_view kErrorTitle = u"ERROR";

// The digits "10" and "1010" inside the two list errors are meant: they
// are part of the texts users of the IDE know, not line breaks gone wrong.
Message noKeywordsFound() {
  return {std::u16string(kErrorTitle),
          {u"No Keywords found.10Maybe wrong Preference-File Version."}};
}

Message suspiciousData(std::int64_t index) {
  return {std::u16string(kErrorTitle),
          {u"Suspicious Data found while trying to read Keyword:" + decimal(index) +
           u"1010Maybe wrong Preference-File Version."}};
}

Message updated(std::int64_t added) {
  return {u"PureBasic Preference-File Updated",
          {decimal(added) + u" Indentation-Keys have been added to your Preference-File.", u"",
           u"You have to close the IDE BEFORE you start this program to make these changes "
           u"permanent."}};
}

// Whatever the merge found, the file keeps its bytes.
constexpr std::u16string_view kWriteProtected =
    u"The Preference-File could not be changed: it is write-protected or held open by another "
    u"program (such as the IDE).";

// `text` with "{size}" as the size in bytes; unchanged when it has none.
template <typename Char>
std::basic_string<Char> withSize(std::basic_string_view<Char> text, std::int64_t size) {
  constexpr Char kMarker[] = {'{', 's', 'i', 'z', 'e', '}', 0};
  std::basic_string<Char> out(text);
  const std::size_t at = out.find(kMarker);
  if (at != std::basic_string<Char>::npos) {
    const std::u16string digits = decimal(size) + u" bytes";
    out.replace(at, 6, std::basic_string<Char>(digits.begin(), digits.end()));
  }
  return out;
}

std::optional<Message> boxOf(const FileOutcome& outcome, std::int64_t size = -1) {
  if (outcome.boxTitle.empty()) {
    return std::nullopt;
  }
  return Message{std::u16string(outcome.boxTitle),
                 {withSize(outcome.boxProblem, size), u"", std::u16string(outcome.boxResult)}};
}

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

// One row per status; with no default, the compiler asks for the row of
// every status there is.
FileOutcome closeOutcome(prefs::CloseStatus status) {
  using prefs::CloseStatus;
  switch (status) {
    case CloseStatus::NothingToWrite:
    case CloseStatus::Written:
      return {};
    case CloseStatus::ReadOnly:
      // The success box is up already; it must not stand unanswered.
      return {kErrorTitle,
              kWriteProtected,
              u"Nothing was changed.",
              "can only be opened for reading; nothing was changed",
              {},
              kExitNotWritten};
    case CloseStatus::ChangedOnDisk:
      return {kErrorTitle,
              u"The Preference-File was changed by another program while it was being updated.",
              u"Nothing was written.",
              "was changed by another program while it was being updated; nothing was written",
              {},
              kExitNotWritten};
    case CloseStatus::HeldElsewhere:
      return {kErrorTitle,
              u"The Preference-File is held by another program.",
              u"Nothing was written.",
              "is held by another program; nothing was written",
              {},
              kExitNotWritten};
    case CloseStatus::NoSpace:
      return {kErrorTitle,
              u"The Preference-File could not be written: there is not enough free space.",
              u"Nothing was written.",
              "could not be written: not enough free space; nothing was written",
              {},
              kExitNotWritten};
    case CloseStatus::WriteFailed:
      return {kErrorTitle,
              u"The Preference-File could not be written.",
              u"Nothing was changed.",
              "could not be written; nothing was changed",
              {},
              kExitNotWritten};
    case CloseStatus::RestoreUnflushed:
      return {kErrorTitle,
              u"The Preference-File could not be written. Its old content was written back, but "
              u"flushing it to the disk failed.",
              u"The file may be damaged if the computer stops before the disk has caught up.",
              "could not be written; its original content was written back, but flushing it to "
              "the device failed",
              {},
              kExitNotWritten};
    case CloseStatus::RestoreFailed:
      return {kErrorTitle,
              u"The Preference-File could not be written, and putting its old content back "
              u"failed too.",
              u"The file may be damaged.",
              "could not be written, and restoring its original content failed too",
              {},
              kExitNotWritten};
    case CloseStatus::StoppedBeforeWriting:
      // The console tool names the copy and the reason (backupProblem).
      return {kErrorTitle,
              u"No backup copy of the Preference-File could be made.",
              u"Nothing was changed.",
              "no backup copy could be made; nothing was changed",
              {},
              kExitNotWritten};
    case CloseStatus::ChangedWhileWriting:
      return {kErrorTitle,
              u"Another program wrote the Preference-File while it was being updated.",
              u"Please check the file.",
              "another program wrote the file while it was being updated; check the file",
              {},
              kExitNotWritten};
  }
  return {};
}

FileOutcome readOnlyOutcome() {
  // Telling the user the keys were added would be a lie: nothing will be
  // written.
  return {kErrorTitle,
          kWriteProtected,
          u"Nothing was changed.",
          "can only be opened for reading (write-protected, or held open by another program such "
          "as the IDE); nothing was changed",
          "can only be opened for reading (write-protected, or held open by another program such "
          "as the IDE); a real run would fail; nothing was changed",
          kExitNotWritten};
}

std::optional<FileOutcome> openOutcome(PathState state) {
  switch (state) {
    case PathState::TooLarge:
      // Also a file whose UTF-8 form would not fit: the size is the file's.
      return FileOutcome{kErrorTitle,
                         u"The Preference-File is too large to be read ({size}, more than this "
                         u"program can hold in memory).",
                         u"Nothing was changed.",
                         "is too large to be read ({size}, more than this program can hold in "
                         "memory); nothing was changed",
                         {},
                         kExitBadPath};
    case PathState::Busy:
      return FileOutcome{kErrorTitle,
                         u"The Preference-File is being rewritten by another copy of this "
                         u"program, which has held it for more than 10 seconds.",
                         u"Nothing was changed.",
                         "is being rewritten by another copy of this tool, which has held it for "
                         "more than 10 seconds; nothing was changed",
                         {},
                         kExitNotWritten};
    case PathState::Missing:
    case PathState::Folder:
    case PathState::Empty:
    case PathState::NotAFile:
    case PathState::Unopenable:
    case PathState::Readable:
      break;
  }
  return std::nullopt;
}

int exitCodeFor(const UpdateReport& report) {
  if (report.pathState != PathState::Readable) {
    const std::optional<FileOutcome> outcome = openOutcome(report.pathState);
    return outcome ? outcome->exitCode : kExitBadPath;
  }
  if (report.merge.result != MergeResult::Success) {
    return kExitBadList;
  }
  if (report.plan == WritePlan::ReadOnly) {
    return readOnlyOutcome().exitCode;
  }
  return report.closed ? closeOutcome(*report.closed).exitCode : kExitUpdated;
}

Message mergeMessage(const MergeOutcome& outcome) {
  switch (outcome.result) {
    case MergeResult::NoKeywords:
      return noKeywordsFound();
    case MergeResult::SuspiciousData:
      return suspiciousData(outcome.failingIndex);
    case MergeResult::Success:
      break;
  }
  return updated(outcome.added);
}

std::optional<Message> boxBeforeWriting(const UpdateReport& report) {
  if (report.pathState != PathState::Readable) {
    return std::nullopt;
  }
  if (report.plan == WritePlan::ReadOnly) {
    return boxOf(readOnlyOutcome());
  }
  return mergeMessage(report.merge);
}

std::optional<Message> boxAfterWriting(const UpdateReport& report) {
  if (const std::optional<FileOutcome> outcome = openOutcome(report.pathState)) {
    return boxOf(*outcome, report.fileSize);
  }
  if (!report.closed) {
    return std::nullopt;
  }
  return boxOf(closeOutcome(*report.closed));
}

std::u16string boxText(const Message& message) {
  std::u16string text;
  for (std::size_t i = 0; i < message.lines.size(); ++i) {
    text += (i == 0 ? u"" : u"\r\n") + message.lines[i];
  }
  return text;
}

ConsoleText consoleText(const UpdateReport& report, RunMode mode) {
  ConsoleText text;
  const std::string prefix = "keyword-updater: " + shownPath(report.path) + ": ";
  if (report.pathState != PathState::Readable) {
    const std::optional<FileOutcome> outcome = openOutcome(report.pathState);
    text.err =
        prefix + (outcome ? withSize(outcome->line, report.fileSize) : pathProblem(report)) + "\n";
    return text;
  }
  if (report.merge.result != MergeResult::Success) {
    text.err = prefix + listProblem(report.merge) + "\n" + lines(mergeMessage(report.merge));
    return text;
  }
  if (mode == RunMode::ListOnly) {
    text.out = keywordLines(report.storedKeywords);
    return text;
  }
  if (report.plan == WritePlan::ReadOnly) {
    const FileOutcome outcome = readOnlyOutcome();
    text.err =
        prefix + std::string(mode == RunMode::DryRun ? outcome.dryRunLine : outcome.line) + "\n";
    return text;
  }
  if (mode == RunMode::DryRun) {
    text.out = dryRunSummary(report);
    return text;
  }
  if (report.closed && report.closed == prefs::CloseStatus::StoppedBeforeWriting && report.backup) {
    text.err = prefix + backupProblem(*report.backup) + "\n";
    return text;
  }
  if (report.closed) {
    const FileOutcome outcome = closeOutcome(*report.closed);
    if (!outcome.line.empty()) {
      text.err = prefix + std::string(outcome.line) + "\n";
      return text;
    }
  }
  text.out = lines(mergeMessage(report.merge));
  if (report.plan == WritePlan::UpToDate) {
    text.out += "The file is already up to date; nothing was written.\n";
  }
  if (report.backup && report.backup->made) {
    text.out += "The original was kept in " + shownPath(report.backup->path) + ".\n";
  }
  return text;
}

std::string outputIntoTheFile(std::u16string_view path) {
  return "keyword-updater: " + shownPath(path) +
         ": the output would be written into the file itself\n";
}

}  // namespace app
