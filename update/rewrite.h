// Makes a file that holds some bytes hold others, touching as little as it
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
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "document/byte_range.h"
#include "platform/file_io.h"
#include "update/outcome.h"

namespace update {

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

}  // namespace update
