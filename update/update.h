// One update of one preference file, from the path to the bytes on disk,
// in the steps the front ends take: prepareUpdate opens the file, holds
// it, reads it, merges the keywords and plans the write; commitUpdate
// checks, writes, verifies and, where the write failed, restores;
// abandonUpdate lets go without writing. Between prepare and commit the
// front end does its own part (the Windows program shows its box, the
// console tool makes its backup copy). What the front end learned of the
// path comes down as data; the one call that goes back up is the wait's
// notice (UpdateOptions::onWait). The report is what the front ends turn
// into boxes, lines and exit codes.
//
// Memory that runs out anywhere in a step is caught here, at the step's
// boundary: the file is let go untouched and the outcome is TooLarge.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/keyword_merge.h"
#include "document/line_changes.h"
#include "document/preference_document.h"
#include "platform/file_io.h"
#include "platform/path_query.h"
#include "update/outcome.h"
#include "update/rewrite.h"

namespace update {

enum class RunMode : std::uint8_t {
  Update,    // merge and write
  DryRun,    // merge and say what writing would do; write nothing
  Preview,   // merge, plan and keep which line becomes which (previewOf); write nothing
  ListOnly,  // read and check the stored list; merge nothing, write nothing
};

struct Report {
  std::u16string path;
  Outcome outcome = Outcome::Missing;
  // Unreadable, ReadOnly: the system's code for why (errno, GetLastError;
  // 0 when it gave none).
  int code = 0;
  // TooLarge: the file's size in bytes (-1: unknown).
  std::int64_t size = -1;
  // Once the list was read: what the merge (or the listing) found.
  document::MergeOutcome merge;
};

struct UpdateOptions {
  RunMode mode = RunMode::Update;
  // Told when the open or the write starts to wait for another program to
  // let go of the file (the console tool says so on stderr).
  platform::WaitNotice onWait;
};

// What a commit would write, worked out once: the bytes in normal form as
// pieces, where they first differ from what the file holds, and the
// blocks that differ from there on; made at the document's put count
// `puts`, and stale after another put.
struct PlannedWrite {
  document::WrittenSections output;
  std::optional<std::size_t> firstChange;  // none when every byte is what the file holds
  ChangedBlocks blocks;                    // none when nothing differs
  std::uint64_t puts = 0;
};

// One update. The front ends read `report` and call the procedures below;
// the rest is the update's own.
struct Update {
  Report report;
  RunMode mode = RunMode::Update;
  // The file while it is held (read-write or read only, its path and
  // state as read): a write goes ahead only while its path still names
  // that file, as it was when it was read.
  platform::HeldFile file;
  // The bytes exactly as read, kept to put them back if a write fails;
  // what the document views.
  platform::ReadBuffer bytes;
  std::size_t size = 0;
  document::Document document;
  std::optional<PlannedWrite> plan;
  // A preview's lines, which view the bytes and the plan.
  std::optional<document::LineChanges> preview;
};

// The first step: everything up to the write plan. `run` must be fresh;
// `info` is what the front end learned of the path before (the console
// tool: platform::queryPath; the Windows program: the shell's size). The
// file stays held only when there is a write to do (writesFile).
void prepareUpdate(Update& run, std::u16string_view path, const platform::PathInfo& info,
                   const UpdateOptions& options);

// The first step for bytes read elsewhere (standard input), with no file
// behind them: `bytes` (`size` of them, from platform::allocateReadBuffer)
// are taken over, not copied. Nothing is ever written.
void prepareBytes(Update& run, platform::ReadBuffer bytes, std::size_t size,
                  const UpdateOptions& options);

// Whether commitUpdate will write: an update whose plan changes the file.
bool writesFile(const Update& run);

// What the file held when it was read, and the open file, while
// writesFile(run) (the console tool copies them for its backup).
std::string_view bytesAsRead(const Update& run);
platform::FileHandle openFileOf(const Update& run);

// The second step: writes the planned bytes when writesFile(run), then
// lets go of everything; report.outcome says what became of the file.
void commitUpdate(Update& run);

// Instead of commitUpdate: lets go of everything, writing nothing.
void abandonUpdate(Update& run);

// After prepareUpdate or prepareBytes in a preview that planned a write
// (also of a file that can only be read): which line read becomes which
// line written; it views the update until it is let go. Null otherwise.
// The file itself is no longer held.
const document::LineChanges* previewOf(const Update& run);

// After prepareBytes, in an update that went well: the bytes a real run
// would leave in a file holding them (the bytes given, when it would
// write nothing), as pieces laid end to end that view the update until
// it is let go. Empty otherwise.
std::span<const std::string_view> bytesToGive(const Update& run);

// The steps below the merge, for whoever changes a document of its own
// (the tests, the benchmark): opens and reads `path` into `run` (false,
// with report.outcome and its code or size, when it could not), then the
// caller's gets and puts on run.document, then commitFile writes what
// they changed and lets go: Updated when the file now holds the document
// (untouched where it held those bytes already, or nothing was put),
// WriteFailed for a file held read only that a put changed, else the
// write's own end.
bool openFile(Update& run, std::u16string_view path, platform::WaitNotice notice = {});
// The same for bytes read elsewhere (`size` of them, from
// platform::allocateReadBuffer, taken over): read only, nothing is ever
// written. False when memory ran out (report.outcome TooLarge).
bool openBytes(Update& run, platform::ReadBuffer bytes, std::size_t size);
Outcome commitFile(Update& run);

// The plan of the document as it is now, made once per put count; null
// when memory ran out (or nothing is read).
const PlannedWrite* planWrite(Update& run);

// Whether a commit would change any byte of the file (for a file held
// read only: whether it would if it could be written).
bool wouldRewrite(Update& run);

// Whether the file is held for reading and writing.
bool isReadWrite(const Update& run);

}  // namespace update
