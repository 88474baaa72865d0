// A seam for tests: lets a test make any file operation of the platform
// layer fail, or make a write come up short, to show that nothing is lost
// when the disk misbehaves. Unset (the default) it costs one pointer test.
#pragma once

#include <cstddef>

namespace platform {

enum class FileOp { OpenReadWrite, OpenRead, Create, Size, Read, Seek, Write, SetSize, Flush };

// Called before each operation. Return true to make the operation fail.
// For Read and Write, `bytes` may be lowered to make the call move fewer
// bytes than asked (it is then carried out, not failed).
using FaultHook = bool (*)(FileOp op, std::size_t& bytes);

void setFaultHook(FaultHook hook);

// Used by the implementations.
bool faultInjected(FileOp op, std::size_t& bytes);
bool faultInjected(FileOp op);

}  // namespace platform
