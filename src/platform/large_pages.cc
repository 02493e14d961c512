/*
 * Turns the request into one madvise() call, or nothing without MADV_HUGEPAGE.
 */
#include "platform/large_pages.h"

#include <sys/mman.h>

namespace vexlor {

void preferLargePages(void* data, std::size_t n) {
#ifdef MADV_HUGEPAGE
  madvise(data, n, MADV_HUGEPAGE);
#else
  (void)data;
  (void)n;
#endif
}

}  // namespace vexlor
