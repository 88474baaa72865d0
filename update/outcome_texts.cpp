#include "update/update.h"

#include <cerrno>

#include "document/keywords.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "update/shell_quoting.h"

namespace update {
namespace {

using document::decimal;

constexpr std::u16string_view kErrorTitle = u"ERROR";

std::string utf8(std::u16string_view text) {
  return platform::utf16ToUtf8(text);
}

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

// `before` and the system's words for `code`, or nothing when it gave
// none; without the full stop Windows ends them with where more of the
// line follows (`midLine`).
std::string reasonOf(int code, std::string_view before, bool midLine = true) {
  if (code == 0) {
    return {};
  }
  std::u16string words = platform::systemErrorText(static_cast<unsigned long>(code));
  if (midLine && words.ends_with(u'.')) {
    words.pop_back();
  }
  return words.empty() ? std::string() : std::string(before) + utf8(words);
}

std::string count(std::int64_t n, std::string_view one, std::string_view many) {
  return utf8(decimal(n)) + " " + std::string(n == 1 ? one : many);
}

// An error shown in a box at the end, and said in one line, the same in
// every mode.
Row errorRow(std::u16string_view problem, std::u16string_view result, const std::string& line,
             int exitCode) {
  return {std::u16string(kErrorTitle),
          std::u16string(problem),
          std::u16string(result),
          line,
          line,
          line,
          exitCode};
}

// A line and no box at the end: a path that is no preference file, a
// list that stops the run (its box is the merge's, shown before writing),
// and the ends that went well.
Row lineRow(const std::string& line, int exitCode) {
  return {{}, {}, {}, line, line, line, exitCode};
}

Row pathRow(const std::string& line) {
  return lineRow(line, kExitBadPath);
}

std::string keywords(std::int64_t n) {
  return count(n, "keyword", "keywords");
}

// A line's "(line 17)", for a key that has one.
std::string lineOf(const document::ListFault& fault) {
  return fault.line == 0 ? std::string() : " (line " + std::to_string(fault.line) + ")";
}

// What is wrong with the list, naming the key that failed and its line.
std::string listLine(const document::MergeOutcome& merge) {
  const document::ListFault& fault = merge.fault;
  const std::string key = utf8(fault.key);
  const std::string group = "[" + utf8(document::kListGroup) + "]";
  const std::string value = utf8(decimal(fault.value));
  if (!document::hasList(merge)) {
    const std::string none = "no keyword list: ";
    switch (fault.problem) {
      case document::KeyProblem::NoGroup:
        return none + "there is no " + group + " group";
      case document::KeyProblem::Missing:
        return none + key + " is missing in " + group;
      case document::KeyProblem::NoNumber:
        return none + key + " holds no number" + lineOf(fault);
      case document::KeyProblem::TooLow:
        return none + key + " is " + value + ", below " + utf8(decimal(document::kLeastCount)) +
               lineOf(fault);
      case document::KeyProblem::None:
      case document::KeyProblem::Empty:
        break;
    }
    return "no keyword list";
  }
  const std::string damaged = "damaged list: ";
  switch (fault.problem) {
    case document::KeyProblem::Missing:
      return damaged + key + " is missing";
    case document::KeyProblem::Empty:
      return damaged + key + " is empty" + lineOf(fault);
    case document::KeyProblem::TooLow:
      return damaged + key + " is " + value + ", below " + utf8(decimal(document::kLowestLevel)) +
             lineOf(fault);
    case document::KeyProblem::None:
    case document::KeyProblem::NoGroup:
    case document::KeyProblem::NoNumber:
      break;
  }
  return damaged + "keyword " + utf8(decimal(merge.failingIndex)) + " is not sound";
}

// What a run that went well did, or would do.
std::string addedLine(std::int64_t added) {
  return added == 0 ? "rewritten in normal form, no keywords added" : "added " + keywords(added);
}

}  // namespace

std::string filledIn(std::string_view text, std::string_view marker, std::string_view value) {
  std::string out(text);
  const std::size_t at = out.find(marker);
  if (at != std::string::npos) {
    out.replace(at, marker.size(), value);
  }
  return out;
}

// One row per outcome; with no default, the compiler asks for the row of
// every outcome there is.
Row rowOf(const Report& report) {
  const std::string size = utf8(decimal(report.size)) + " bytes";
  const std::int64_t added = report.merge.added;
  switch (report.outcome) {
    case Outcome::Updated:
      return lineRow(addedLine(added), kExitUpdated);
    case Outcome::UpToDate:
      return lineRow("already up to date", kExitUpdated);
    case Outcome::WouldRewrite: {
      // A real run that ends here gave the bytes it planned (PATH "-").
      Row row = lineRow(addedLine(added), kExitUpdated);
      row.dryRunLine = wouldAddLine(added);
      row.checkLine = added == 0 ? "would be rewritten in normal form, no keywords to add"
                                 : "would be rewritten to add " + keywords(added);
      return row;
    }
    case Outcome::Listed:
      return {};
    // Natively a path that is no file is said in the system's words, as
    // other tools there say it; the Windows tool keeps its own.
    case Outcome::Missing:
#ifdef _WIN32
      return pathRow("no such file");
#else
      return pathRow(reasonOf(ENOENT, "", false));
#endif
    case Outcome::Folder:
#ifdef _WIN32
      return pathRow("is a folder, not a preference file");
#else
      return pathRow(reasonOf(EISDIR, "", false));
#endif
    case Outcome::NotAFile:
      return pathRow("is not a regular file (a device or a pipe), not a preference file");
    case Outcome::Empty:
      return pathRow("is empty, not a preference file");
    case Outcome::Unreadable:
      return pathRow(report.code == 0 ? "cannot be opened or read"
                                      : "cannot be opened" + reasonOf(report.code, ": ", false));
    case Outcome::TooLarge:
      // Also a file whose UTF-8 form, or whose merge, would not fit: the
      // size is the file's.
      return errorRow(u"The Preference-File is too large to be read (" + decimal(report.size) +
                          u" bytes, more than this program can hold in memory).",
                      u"Nothing was changed.",
                      "is too large to be read (" + size +
                          ", more than this program can hold in memory); nothing was changed",
                      kExitBadPath);
    case Outcome::Held:
      return errorRow(
          u"The Preference-File is held by another program, which has kept it for "
          u"more than " KWU_WAIT_SECONDS_TEXT " seconds.",
          u"Nothing was changed.",
          "is held by another program, which has kept it for more than " KWU_WAIT_SECONDS_TEXT
          " seconds; nothing was changed",
          kExitNotWritten);
    case Outcome::NoList:
    case Outcome::DamagedList:
      return lineRow(listLine(report.merge), kExitBadList);
    case Outcome::ReadOnly: {
      // Telling the user the keys were added would be a lie: nothing will
      // be written. The Windows box is shown before writing, in place of
      // the merge's. Natively the file's own refusal is the system's
      // reason alone; the Windows tool cannot tell a refusal from another
      // program's sharing mode, and names both.
      const std::string reason = reasonOf(report.code, ": ");
#ifdef _WIN32
      const std::string readOnly =
          "can only be opened for reading (write-protected, or held open by another program such "
          "as the IDE)" +
          reason;
#else
      const std::string readOnly = "can only be opened for reading" + reason;
#endif
      Row row = errorRow(
          u"The Preference-File could not be changed: it is write-protected or held open by "
          u"another program (such as the IDE).",
          u"Nothing was changed.", readOnly + "; nothing was changed", kExitNotWritten);
      row.dryRunLine = readOnly + "; a real run would fail; nothing was changed";
      row.checkLine = row.dryRunLine;
      return row;
    }
    case Outcome::NoBackup:
      // The console tool names the copy and the reason.
      return errorRow(u"No backup copy of the Preference-File could be made.",
                      u"Nothing was changed.", "no backup copy could be made; nothing was changed",
                      kExitNotWritten);
    case Outcome::ChangedOnDisk:
      return errorRow(
          u"The Preference-File was changed by another program while it was being updated.",
          u"Nothing was written.",
          "was changed by another program while it was being updated; nothing was written",
          kExitNotWritten);
    case Outcome::NoSpace:
      return errorRow(u"The Preference-File could not be written: there is not enough free space.",
                      u"Nothing was written.",
                      "could not be written: not enough free space; nothing was written",
                      kExitNotWritten);
    case Outcome::WriteFailed:
      return errorRow(u"The Preference-File could not be written.", u"Nothing was changed.",
                      "could not be written; nothing was changed", kExitNotWritten);
    case Outcome::RestoreUnflushed:
      return errorRow(
          u"The Preference-File could not be written. Its old content was written back, but "
          u"flushing it to the disk failed.",
          u"The file may be damaged if the computer stops before the disk has caught up.",
          "could not be written; its original content was written back, but flushing it to the "
          "device failed",
          kExitNotWritten);
    case Outcome::RestoreFailed:
      return errorRow(
          u"The Preference-File could not be written, and putting its old content "
          u"back failed too.",
          u"The file may be damaged.",
          "could not be written, and restoring its original content failed too", kExitNotWritten);
    case Outcome::ChangedWhileWriting:
      return errorRow(u"Another program wrote the Preference-File while it was being updated.",
                      u"Please check the file.",
                      "another program wrote the file while it was being updated; check the file",
                      kExitNotWritten);
  }
  return {};
}

Message mergeMessage(const document::MergeOutcome& merge) {
  if (!document::hasList(merge)) {
    return noKeywordsFound();
  }
  if (!document::listIsSound(merge)) {
    return suspiciousData(merge.failingIndex);
  }
  return updated(merge.added);
}

std::string wouldAddLine(std::int64_t added) {
  return added == 0 ? "would add no keywords, only rewrite it in normal form"
                    : "would add " + keywords(added);
}

std::string keywordLines(const std::vector<document::KeywordEntry>& entries) {
  std::string text;
  for (const document::KeywordEntry& entry : entries) {
    // Quoted as a name is, so that a keyword with a blank stays one word
    // and one with a control character cannot act on the terminal.
    text += shellQuoted(textBytes(entry.keyword), Quoting::Shell) + " " +
            utf8(decimal(entry.before)) + " " + utf8(decimal(entry.after)) + "\n";
  }
  return text;
}

}  // namespace update
