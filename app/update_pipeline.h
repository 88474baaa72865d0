// The one road of a run, shared by the Windows program and the console
// tool, in two steps the front end takes in turn: prepareUpdate looks at
// the path, opens the file, merges the keywords and decides what writing
// would do; finishUpdate writes (or not) and closes. Between the two the
// front end does what it must before the file changes (the Windows program
// shows its box, the console tool makes its backup copy). What the front
// end learned of the path comes down as data; the one call that goes back
// up is the wait's notice (UpdateOptions::onWait). The report of everything that happened is what
// the front ends turn into message boxes or lines and exit codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/keyword_merge.h"
#include "platform/path_query.h"
#include "platform/read_buffer.h"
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
  TooLarge,    // a file too large to be read (or merged) in memory: see UpdateReport::fileSize
  Busy,        // a file another instance kept rewriting for all of the wait
  Readable,    // open and read: the merge (or the listing) ran
};

// What the merge left for the file, decided before anything is written.
enum class WritePlan : std::uint8_t {
  None,          // nothing was merged: unusable path, missing or damaged list, or ListOnly
  ReadOnly,      // merged, but the file could be opened only for reading
  HeldReadOnly,  // merged, but another program held the file for writing for all of the wait; it
                 // could be read only
  UpToDate,      // merged, and the file already holds exactly these bytes
  Rewrite,       // merged; writing changes the file
};

struct UpdateReport {
  std::u16string path;
  PathState pathState = PathState::Missing;
  // Unopenable, or a plan of ReadOnly: why the file could not be opened
  // (for writing), in the system's words; empty when it gave none.
  std::u16string problem;
  // TooLarge: the file's size in bytes.
  std::int64_t fileSize = -1;
  // Readable: the merge's outcome (ListOnly: the result of reading the list).
  MergeOutcome merge;
  // ListOnly with a sound list: the list as stored.
  std::vector<KeywordEntry> storedKeywords;
  WritePlan plan = WritePlan::None;
  // What closing the store did; none when nothing was written on purpose
  // (nothing merged, a dry run, a read-only or an up-to-date file), or when
  // the front end stopped before writing.
  std::optional<prefs::CloseStatus> closed;
  // The front end stopped the write before closing (the console tool, when
  // no backup copy could be made): nothing was written.
  bool stoppedBeforeWriting = false;
};

struct UpdateOptions {
  RunMode mode = RunMode::Update;
  // Told when the open or the write starts to wait for another program to
  // let go of the file (the console tool says so on stderr).
  platform::WaitNotice onWait;
};

// A run between its two steps: the report so far, and the store, which
// prepareUpdate leaves open only when there is a write to do.
struct PreparedUpdate {
  UpdateReport report;
  RunMode mode = RunMode::Update;
  prefs::PreferenceStore store;
};

// The first step: everything up to the write plan. `run` must be fresh;
// `info` is what the front end learned of the path before (the console
// tool: platform::queryPath; the Windows program: the shell's size).
void prepareUpdate(PreparedUpdate& run, std::u16string_view path, const platform::PathInfo& info,
                   const UpdateOptions& options);

// Whether finishUpdate will write: an update whose plan changes the file.
bool writesFile(const PreparedUpdate& run);

// What the file held when it was read, and the open file, while
// writesFile(run) (the console tool copies them for its backup).
std::string_view bytesAsRead(const PreparedUpdate& run);
platform::FileHandle openFileOf(const PreparedUpdate& run);

// The second step: writes the planned bytes when writesFile(run), and
// closes; report.closed says what became of a write.
void finishUpdate(PreparedUpdate& run);

// Instead of finishUpdate: closes without writing, the front end having
// stopped the write for its own reason (report.stoppedBeforeWriting).
void stopBeforeWriting(PreparedUpdate& run);

// The first step for bytes read elsewhere (standard input), with no file
// behind them: `bytes` (`size` of them, from platform::allocateReadBuffer)
// are taken over, not copied. Nothing is ever written: finishUpdate only
// closes.
void prepareBytes(PreparedUpdate& run, platform::ReadBuffer bytes, std::size_t size,
                  const UpdateOptions& options);

// After prepareBytes, in an update that went well: the bytes a real run
// would leave in a file holding them (the bytes given, when it would
// write nothing), as pieces laid end to end that view the store until
// finishUpdate. Empty otherwise.
std::span<const std::string_view> bytesToGive(const PreparedUpdate& run);

}  // namespace app
