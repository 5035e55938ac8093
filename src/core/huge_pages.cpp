/*
 * Narrows a buffer to its whole 2 MiB stretches and advises the kernel to use huge pages there.
 */
#include "core/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace morvelin {

void AdviseHugePages(void* p, size_t n) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (p == nullptr || n < 2 * kHuge) return;
  // The start rounds up and the end down, so memory beside the buffer is never advised.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace morvelin
