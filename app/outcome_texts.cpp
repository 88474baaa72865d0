#include "app/outcome_texts.h"

#include "app/decimal.h"
#include "platform/wait.h"

namespace app {
namespace {

// Also works as a switch: a row with a title asks for its own box, one without leaves the earlier
// box standing.
constexpr std::u16string_view kErrorTitle = u"ERROR";

// The digits "10" and "1010" inside the two list errors are meant: they
// are part of the texts users of the IDE know, not line breaks gone wrong.
Message noKeywordsFound() {
  return {std::u16string(kErrorTitle),
          {u"No Keywords found.10Maybe wrong Preference-File Version."}};
}

// The index counts from 0, as in the file's key names, and runs straight into the digits after it:
// a bad Keyword_3 gives "Keyword:31010Maybe wrong".
Message suspiciousData(std::int64_t index) {
  return {std::u16string(kErrorTitle),
          {u"Suspicious Data found while trying to read Keyword:" + decimal(index) +
           u"1010Maybe wrong Preference-File Version."}};
}

// A count of 0 uses the same sentence, "0 Indentation-Keys have been added". The empty string in
// the middle is a blank line between the two paragraphs.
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

}  // namespace

// One row per status; with no default, the compiler asks for the row of
// every status there is.
FileOutcome closeOutcome(prefs::CloseStatus status) {
  using prefs::CloseStatus;
  switch (status) {
    case CloseStatus::Written:
      return {};
    case CloseStatus::ChangedOnDisk:
      return {kErrorTitle,
              u"The Preference-File was changed by another program while it was being updated.",
              u"Nothing was written.",
              "was changed by another program while it was being updated; nothing was written",
              {},
              kExitNotWritten};
    case CloseStatus::HeldElsewhere:
      // Also the open's, which waited as long (openOutcome): one row.
      return {kErrorTitle,
              u"The Preference-File is held by another program, which has kept it for more "
              u"than " KWU_WAIT_SECONDS_TEXT " seconds.",
              u"Nothing was changed.",
              "is held by another program, which has kept it for more than " KWU_WAIT_SECONDS_TEXT
              " seconds; nothing was changed",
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

FileOutcome stoppedBeforeWritingOutcome() {
  // The console tool names the copy and the reason (backupProblem).
  return {kErrorTitle,
          u"No backup copy of the Preference-File could be made.",
          u"Nothing was changed.",
          "no backup copy could be made; nothing was changed",
          {},
          kExitNotWritten};
}

// This is found before writing, so it is the one row with a dry-run line: the same facts, plus the
// news that a real run would fail. Both console lines carry "{reason}", and it must stay directly
// before the semicolon, since its replacement brings its own ": ".
FileOutcome readOnlyOutcome() {
  // Telling the user the keys were added would be a lie: nothing will be
  // written.
  return {kErrorTitle,
          kWriteProtected,
          u"Nothing was changed.",
          "can only be opened for reading (write-protected, or held open by another program such "
          "as the IDE){reason}; nothing was changed",
          "can only be opened for reading (write-protected, or held open by another program such "
          "as the IDE){reason}; a real run would fail; nothing was changed",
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
      return closeOutcome(prefs::CloseStatus::HeldElsewhere);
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

Message mergeMessage(const MergeOutcome& outcome) {
  switch (outcome.result) {
    case MergeResult::NoKeywords:
      return noKeywordsFound();
    case MergeResult::SuspiciousData:
      return suspiciousData(outcome.failingIndex);
    case MergeResult::OutOfMemory:
      // Never a readable file's outcome: the pipeline tells it as a file
      // too large to be read (openOutcome), with the file's size.
    case MergeResult::Success:
      break;
  }
  return updated(outcome.added);
}

}  // namespace app
