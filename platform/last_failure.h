// Kept by the implementations: why the last failed call failed, for
// lastFailure() and lastSystemError() in platform/file_io.h.
#pragma once

#include "platform/file_io.h"

namespace platform {

void recordFailure(FailureKind kind, int systemError);

}  // namespace platform
