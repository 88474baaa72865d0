// A seam for tests: lets a test make any file operation of the platform
// layer fail, or make a write come up short, to show that nothing is lost
// when the disk misbehaves. It is also the pause point where a test plays
// "another program" at an exact moment: a hook may change, replace or
// delete the file before it returns (at CheckPath: just before the
// rewrite looks at the path; at Write: mid-rewrite; and at the pause
// points below), so the window such a
// test needs is certain, not a matter of timing. Unset (the default) it
// costs one pointer test.
#pragma once

#include <cstddef>

namespace platform {

enum class FileOp {
  OpenReadWrite,
  OpenRead,
  Create,
  Size,
  Read,
  Seek,
  Write,
  SetSize,
  Flush,
  Lock,       // the advisory lock of a read-write open: failing it means "held by another instance"
  CheckPath,  // pathStillNames, before it looks
  SpaceQuery,  // diskSpaceOf; `bytes` is the free space found (capped to size_t)
  Reserve,     // reserveSpace: failing it means "no space"
  ReadBack,    // readAt: the rewrite's checks of what the file holds
  // Pause points of a rewrite, where a test plays another program; what
  // the hook returns is ignored.
  RewriteLocked,  // the rewrite lock (and lease, where granted) just taken
  PathChecked,    // the path, size and time just found as read
  BytesChecked,   // the bytes to replace just found as read, the first write next
  BelowOldEnd,    // the blocks below the old end written, the growth (if any) next
  BeforeCut,      // the new bytes written, the cut (if any) next
  Cut,            // cut to the new, smaller size, the flush next
  Flushed,        // flushed to the device, the last checks next
  // A failed write's restore: the old bytes written back, its look at the
  // size and its cut (if any) next.
  RestoreWritten,
  // Windows, on the console handler's thread: a Ctrl-C, Ctrl-Break or
  // close came while the file is being written, and waits until it is whole.
  EndHeld,
};

// Called before each operation. Return true to make the operation fail.
// For Read and Write, `bytes` may be lowered to make the call move fewer
// bytes than asked (it is then carried out, not failed). For SpaceQuery,
// it is called after the query with the free space found, and lowering it
// makes the disk look fuller.
using FaultHook = bool (*)(FileOp op, std::size_t& bytes);

void setFaultHook(FaultHook hook);

// Used by the implementations.
bool faultInjected(FileOp op, std::size_t& bytes);
bool faultInjected(FileOp op);

}  // namespace platform
