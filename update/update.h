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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "document/format.h"
#include "document/keywords.h"
#include "platform/file_io.h"
#include "platform/path_query.h"
#include "update/outcome.h"

namespace update {

// ---- Makes a file that holds some bytes hold others, touching as little as it
// can, and never losing the old bytes to a disk that fills up or a write
// that fails: same handle, so the file keeps its identity, links, owner and
// mode.
// - Bytes equal all through: nothing at all is done, so the file's
//   modification time stays (Updated).
// - Before the first byte: the disk must have room for the rewrite and for
//   putting the old bytes back (on a copy-on-write file system twice the
//   bytes to write, plus a margin), and the growth is reserved; else
//   NoSpace, and nothing is written.
// - It writes from the first byte that differs, in 4 KiB blocks aligned to
//   the file's offsets, skipping every block the file already holds (so the
//   holes of a sparse file stay where their bytes do not change); the
//   growth goes at the end the file has when it is written, behind any
//   line another program appended meanwhile, and such a line is moved
//   behind the update; an update shorter than the original cuts the file,
//   only after a look that nobody appended (else the original goes back,
//   ChangedOnDisk); then it flushes the file to the device.
// - On a failure it puts back what it may have touched, keeping what
//   another program appended behind the original, and says what is true:
//   WriteFailed (back and flushed), RestoreUnflushed (back, but the flush
//   failed), RestoreFailed (not back).
// Another instance reading the file waits until the rewrite is through
// (platform::beginRewrite on the held file); a rewrite that cannot have
// that lock in time writes nothing (Held).
//
// Another program may write the file meanwhile (natively, where the write
// lease is refused or broken, or the file lies beneath an overlay or FUSE
// layer; or a native program under Wine). The rewrite says success only
// when the change is at the path: once the lock is held, the path must
// still name the file as read (size and time too), and the bytes to
// replace must be as read, else ChangedOnDisk and nothing is written;
// after the flush the path must still name the file and the file hold the
// bytes written (read back, always: a lease kept nobody out that the
// kernel broke, or that lay on a layer above the file). Else
// ChangedWhileWriting: the whole update was written, and nothing of it is
// undone, as the file now holds the other program's bytes on it. The one
// window left: bytes changed in place between the last look and their
// write are written over (docs/reliability.md).

using document::ByteRange;

// The path the file was opened by, and what it was when read.
struct RewriteGuard {
  const platform::NativePath& path;
  platform::FileState asRead;
};

// Where a file that holds `before` must change to hold `after`.
struct ChangedBlocks {
  // In whole blocks (the first from the first byte that differs), adjacent
  // ones joined, in file order.
  std::vector<ByteRange> ranges;
  std::size_t afterSize = 0;
};

// The plan's two answers, worked out once by whoever plans the write
// (update::planWrite), for `after` given as pieces laid end to end (a piece
// that is a view of `before` at its own offset is known to be equal
// without comparing it):
// the offset of the first byte where `after` differs from `before` (its
// size, when it is `before` cut short); none when they are the same bytes.
std::optional<std::size_t> firstDifference(std::string_view before,
                                           std::span<const std::string_view> after);
// From that first byte on, the blocks that differ.
ChangedBlocks changedBlocks(std::string_view before, std::span<const std::string_view> after,
                            std::size_t firstChange);

// `file` (open read-write, its path and state as read in the record)
// holds `before` and is to hold `after` by rewriting `blocks`
// (changedBlocks' answer for them). Updated, Held, ChangedOnDisk,
// NoSpace, WriteFailed, RestoreUnflushed, RestoreFailed or
// ChangedWhileWriting; TooLarge when memory ran out before the first byte
// (nothing written; after it, the old bytes go back). The rewrite byte is taken and released here
// (platform::beginRewrite, endRewrite), the file's waits telling its notice.
Outcome writeChangedFrom(platform::HeldFile& file, std::string_view before,
                         std::span<const std::string_view> after, const ChangedBlocks& blocks);

// ---- The update and its steps.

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

// ---- Every text a run is told by, for both front ends: the merge's own
// message, and one row per outcome for the file (the Windows program's box
// and the console tool's line and exit code side by side, so that neither
// can drift from the other), and the console tool's own texts beside
// them. Texts are kept as lines; each front end joins them its own way
// (gui/box_texts, cli/console_text).

struct Message {
  std::u16string title;
  std::vector<std::u16string> lines;
};

// One outcome as every front end tells it, with the report's numbers and
// the system's words for its code already in.
struct Row {
  // The Windows program's box at the end of the run; none (an empty
  // title) when the box shown before writing stands, or the run ends
  // without a word.
  std::u16string boxTitle;
  std::u16string boxProblem;  // its first line
  std::u16string boxResult;   // its last line, after an empty one
  // The console's one line after "keyword-updater: PATH: ", on stdout for
  // exit code 0, else on stderr: as a real run says it, a dry run (-n)
  // and a check (--check alone). Empty: nothing (the list of --list is
  // the run's own text).
  std::string line;
  std::string dryRunLine;
  std::string checkLine;
  int exitCode = kExitUpdated;
};

Row rowOf(const Report& report);

// The merge's own message, the box shown before writing: one of the two
// list errors, or the count added.
Message mergeMessage(const document::MergeOutcome& merge);

// The console tool's own texts: keywords one "keyword before after" line
// each (--list, and after a dry run's line), and what follows a line.
std::string keywordLines(const std::vector<document::KeywordEntry>& entries);
// A dry run's line for a file whose plan adds `added` keywords, also one
// that could not be written.
std::string wouldAddLine(std::int64_t added);
// "{backup}" is where the copy's name goes.
// After a file's line, where a copy made for the run is there: the success
// line's, and a failure's (above all where the file may be damaged and the
// copy is the only whole form of the original).
constexpr std::string_view kBackupKeptLine = "; the original is kept in {backup}";
constexpr std::string_view kNoBackupLine = "no backup copy could be made at {backup}";
constexpr std::string_view kOutputIntoTheFileLine =
    "the output would be written into the file itself";

// `text` with its first `marker` replaced by `value`.
std::string filledIn(std::string_view text, std::string_view marker, std::string_view value);

}  // namespace update
