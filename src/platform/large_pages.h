// Memory that the system may back with large pages (transparent huge pages
// on Linux): a buffer that a device reads directly has its pages pinned and
// mapped one by one for every read, and one large page stands for 512 small
// ones there.  A hint only; the memory works the same without it.
#ifndef VEXLOR_PLATFORM_LARGE_PAGES_H_
#define VEXLOR_PLATFORM_LARGE_PAGES_H_

#include <cstddef>

namespace vexlor {

// The size and the alignment of a large page.
inline constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;

// Asks that the memory [data, data + n), aligned to kLargePageBytes, be
// backed by large pages from its first touch on; nothing happens where the
// system has none or refuses.
void preferLargePages(void* data, std::size_t n);

}  // namespace vexlor

#endif  // VEXLOR_PLATFORM_LARGE_PAGES_H_
