/*
 * Stateless tests of the operation alone: each answers true to refuse it and leaves the byte count
 * untouched.
 */
#include "tests/support/fault_hooks.h"

namespace testing_support {

using platform::FileOp;

bool refuseReadWrite(FileOp op, std::size_t&) {
  return op == FileOp::OpenReadWrite;
}

bool refuseOpening(FileOp op, std::size_t&) {
  return op == FileOp::OpenReadWrite || op == FileOp::OpenRead;
}

bool failFlush(FileOp op, std::size_t&) {
  return op == FileOp::Flush;
}

}  // namespace testing_support
