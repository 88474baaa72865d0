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

Message errorBox(std::u16string_view first, std::u16string_view second) {
  return {std::u16string(kErrorTitle), {std::u16string(first), u"", std::u16string(second)}};
}

// Seen only when the file could be read but not written: whatever the
// merge found, the file keeps its bytes.
Message writeProtected() {
  return errorBox(
      u"The Preference-File could not be changed: it is write-protected or held open by another "
      u"program (such as the IDE).",
      u"Nothing was changed.");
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

constexpr std::string_view kReadOnly =
    "can only be opened for reading (write-protected, or held open by another program such as "
    "the IDE)";

std::string closeProblem(FileFate fate) {
  switch (fate) {
    case FileFate::ReadOnly:
      return "can only be opened for reading; nothing was changed";
    case FileFate::ChangedOnDisk:
      return "was changed by another program while it was being updated; nothing was written";
    case FileFate::NoSpace:
      return "could not be written: not enough free space; nothing was written";
    case FileFate::WriteFailed:
      return "could not be written; the file is unchanged";
    case FileFate::RestoreUnflushed:
      return "could not be written; its original content was written back, but flushing it to "
             "the device failed";
    case FileFate::RestoreFailed:
      return "could not be written, and restoring its original content failed too";
    case FileFate::NotWritten:
    case FileFate::Written:
      break;
  }
  return {};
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
    // Telling the user the keys were added would be a lie: nothing will be
    // written.
    return writeProtected();
  }
  return mergeMessage(report.merge);
}

std::optional<Message> boxAfterWriting(const UpdateReport& report) {
  switch (report.fate) {
    case FileFate::NotWritten:
    case FileFate::Written:
      return std::nullopt;
    case FileFate::ReadOnly:
      // The success box is up already; it must not stand unanswered.
      return writeProtected();
    case FileFate::ChangedOnDisk:
      return errorBox(
          u"The Preference-File was changed by another program while it was being updated.",
          u"Nothing was written.");
    case FileFate::NoSpace:
      return errorBox(u"The Preference-File could not be written: there is not enough free space.",
                      u"Nothing was written.");
    case FileFate::WriteFailed:
      return errorBox(u"The Preference-File could not be written.", u"It is unchanged.");
    case FileFate::RestoreUnflushed:
      return errorBox(
          u"The Preference-File could not be written. Its old content was written back, but "
          u"flushing it to the disk failed.",
          u"The file may be damaged if the computer stops before the disk has caught up.");
    case FileFate::RestoreFailed:
      return errorBox(
          u"The Preference-File could not be written, and putting its old content back failed "
          u"too.",
          u"The file may be damaged.");
  }
  return std::nullopt;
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
    text.err = prefix + pathProblem(report) + "\n";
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
    text.err = prefix + std::string(kReadOnly) +
               (mode == RunMode::DryRun ? "; a real run would fail; nothing was changed\n"
                                        : "; nothing was changed\n");
    return text;
  }
  if (mode == RunMode::DryRun) {
    text.out = dryRunSummary(report);
    return text;
  }
  const std::string problem = closeProblem(report.fate);
  if (!problem.empty()) {
    text.err = prefix + problem + "\n";
    return text;
  }
  text.out = lines(mergeMessage(report.merge));
  if (report.plan == WritePlan::UpToDate) {
    text.out += "The file is already up to date; nothing was written.\n";
  }
  return text;
}

std::string outputIntoTheFile(std::u16string_view path) {
  return "keyword-updater: " + shownPath(path) +
         ": the output would be written into the file itself\n";
}

}  // namespace app
