// How a run ended for one file: one value for every end a user can tell
// apart, carried up with the system's code and the few numbers its text
// needs. The system's code becomes an Outcome once, where the update
// meets the system layer (update/update.cpp); each Outcome has one row of
// texts and its exit code (update/outcome_texts.cpp).
#pragma once

#include <cstdint>

namespace update {

// ---- The ends.

enum class Outcome : std::uint8_t {
  // The file is as it should be.
  Updated,       // merged and written; for a bare commit, the file holds the document
  UpToDate,      // merged, and the file already holds exactly those bytes: nothing written
  WouldRewrite,  // merged and planned, not (yet) written: before the commit, or a dry run
  Listed,        // the list was read and found sound, and merged nothing (--list)
  // The path is no preference file; nothing was read.
  Missing,
  Folder,
  NotAFile,  // a device, pipe or socket
  Empty,
  Unreadable,  // it could not be opened or read: `code`, when the system gave one
  TooLarge,    // its bytes, or the work on them, do not fit in memory: `size`
  Held,        // another program or instance held it for all of the wait, so that it could not
               // even be read (or, at the write, not written); nothing written
  // The keyword list; nothing was put.
  NoList,       // "NbKeywords" missing or below 1
  DamagedList,  // the entry at `merge.failingIndex` failed the checks
  // The write; in each the file keeps its bytes as read unless the value says otherwise.
  ReadOnly,             // it could be opened only for reading: `code` says why (the file's own
                        // refusal, or a hold that outlasted the wait)
  NoBackup,             // the front end stopped before writing: its backup copy failed
  ChangedOnDisk,        // another program changed, replaced or deleted it after it was read
  NoSpace,              // not enough free space for the write and a full restore
  WriteFailed,          // writing failed part way; the original bytes were put back and flushed
  RestoreUnflushed,     // writing failed; the original was written back, its flush failed
  RestoreFailed,        // writing failed and putting the original back failed too
  ChangedWhileWriting,  // the update is in, but another program wrote the file meanwhile
};

// ---- The console tool's exit codes: what a script learns of a run.

enum ExitCode : int {
  kExitUpdated = 0,      // merged and written, already up to date, or only reported
  kExitBadList = 1,      // the keyword list is missing or damaged; file untouched
  kExitBadPath = 2,      // wrong arguments, or a path that is no usable file
  kExitNotWritten = 3,   // read-only, changed meanwhile, or the write failed
  kExitReportLost = 4,   // all else went well, but stdout or stderr could not be written
  kExitWouldChange = 5,  // --check: a real run would change the file
};

}  // namespace update
