// The one road of a run, shared by the Windows program and the console
// tool: look at the path, open the file, merge the keywords, decide what
// writing would do, let the front end see the outcome, then write (or not).
// It returns a report of everything that happened; the front ends turn it
// into message boxes or lines and exit codes (outcome_texts).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/backup_copy.h"
#include "app/keyword_merge.h"
#include "platform/path_query.h"
#include "prefs/preference_store.h"

namespace app {

enum class RunMode : std::uint8_t {
  Update,    // merge and write
  DryRun,    // merge and say what writing would do; write nothing
  ListOnly,  // read and check the stored list; merge nothing, write nothing
};

// What the path turned out to be.
enum class PathState : std::uint8_t {
  Missing,
  Folder,
  Empty,
  NotAFile,    // a device, pipe or socket
  Unopenable,  // see UpdateReport::problem
  TooLarge,    // a file too large to be read into memory: see UpdateReport::fileSize
  Busy,        // a file another instance kept rewriting for all of the wait
  Readable,    // open and read: the merge (or the listing) ran
};

// What the merge left for the file, decided before anything is written.
enum class WritePlan : std::uint8_t {
  None,      // nothing was merged: unusable path, missing or damaged list, or ListOnly
  ReadOnly,  // merged, but the file could be opened only for reading
  UpToDate,  // merged, and the file already holds exactly these bytes
  Rewrite,   // merged; writing changes the file
};

struct UpdateReport {
  std::u16string path;
  PathState pathState = PathState::Missing;
  // Unopenable: why, in the system's words; empty when it gave none.
  std::u16string problem;
  // TooLarge: the file's size in bytes.
  std::int64_t fileSize = -1;
  // Readable: the merge's outcome (ListOnly: the result of reading the list).
  MergeOutcome merge;
  // ListOnly with a sound list: the list as stored.
  std::vector<KeywordEntry> storedKeywords;
  WritePlan plan = WritePlan::None;
  // What closing the store did; none when nothing was written on purpose
  // (nothing merged, a dry run, a read-only or an up-to-date file).
  std::optional<prefs::CloseStatus> closed;
  // The copy asked for with UpdateOptions::backupSuffix, when one was
  // tried: right before the first byte was to change. A copy of a write
  // that then wrote nothing is deleted again, and none is reported.
  std::optional<BackupCopy> backup;
};

// How a front end looks at a path before it is opened.
using PathQuery = platform::PathInfo (*)(std::u16string_view path);

struct UpdateOptions {
  RunMode mode = RunMode::Update;
  PathQuery queryPath = platform::queryPath;
  // Called once the merge ran and the write plan is known, before anything
  // is written (the Windows program shows its box here, so that the file
  // changes only after the user has read it). May be empty.
  std::function<void(const UpdateReport&)> beforeWriting;
  // When set, a copy of the original bytes is made under the path plus
  // this suffix before the first byte changes (see backup_copy.h); a copy
  // that cannot be made stops the write.
  std::optional<std::u16string> backupSuffix;
};

UpdateReport updateFile(std::u16string_view path, const UpdateOptions& options);

// The same road for bytes read elsewhere (standard input), with no file
// behind them: nothing is written, and no copy made. In an update, `result`
// gets the bytes a real run would leave in the file (the bytes given,
// when it would write nothing); it stays empty when the run fails.
UpdateReport updateBytes(std::string_view bytes, const UpdateOptions& options, std::string& result);

}  // namespace app
