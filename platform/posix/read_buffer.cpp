#include <sys/mman.h>

#include <cstdlib>

#include "platform/read_buffer.h"

namespace platform {

void FreeReadBuffer::operator()(char* bytes) const {
  std::free(bytes);
}
namespace {

constexpr std::size_t kHugePage = std::size_t{2} * 1024 * 1024;

}  // namespace

ReadBuffer allocateReadBuffer(std::size_t size) {
  if (size < kHugePage) {
    // malloc(0) may give null, which would read as "no memory".
    return ReadBuffer(static_cast<char*>(std::malloc(size == 0 ? 1 : size)));
  }
  // Filled by one read, a large buffer costs a page fault and a cleared page
  // for every 4 KiB: about a tenth of a run on a 100 MB file. Aligned to
  // 2 MiB and marked for huge pages, where the system gives them to those
  // who ask (Linux's transparent huge pages in "madvise" mode), it costs one
  // fault per 2 MiB instead. The mark is only a hint: where it is refused,
  // the buffer is ordinary memory.
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* const bytes = std::aligned_alloc(kHugePage, rounded);
  if (bytes == nullptr) {
    return ReadBuffer();
  }
#if defined(MADV_HUGEPAGE)
  madvise(bytes, rounded, MADV_HUGEPAGE);
#endif
  return ReadBuffer(static_cast<char*>(bytes));
}

}  // namespace platform
