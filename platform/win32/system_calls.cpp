// The table's real calls, on Windows.
#include "platform/system_calls.h"

#include <windows.h>

namespace platform {

// Constant: set before any code runs, so that no start-up code finds it
// empty, and a test can keep a copy of the real calls from any start-up.
constinit SystemCalls systemCalls{
    .CreateFileW = &::CreateFileW,
    .ReadFile = &::ReadFile,
    .WriteFile = &::WriteFile,
    .SetFilePointerEx = &::SetFilePointerEx,
    .SetEndOfFile = &::SetEndOfFile,
    .FlushFileBuffers = &::FlushFileBuffers,
    .LockFileEx = &::LockFileEx,
    .GetFileSizeEx = &::GetFileSizeEx,
    .GetFileInformationByHandle = &::GetFileInformationByHandle,
    .GetDiskFreeSpaceExW = &::GetDiskFreeSpaceExW,
    .SetFileInformationByHandle = &::SetFileInformationByHandle,
    .pauseAt = [](Moment) {},
};

}  // namespace platform
