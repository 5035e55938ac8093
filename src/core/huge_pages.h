// Buffers of megabytes that are about to be written whole.
#pragma once

#include <cstddef>

namespace morvelin {

// Asks the kernel to back the whole 2 MiB stretches of [p, p + n) with huge
// pages where it can (transparent huge pages in "madvise" mode): a fresh
// buffer of megabytes then costs a few page faults instead of one per 4 KiB.
// Call it before the memory is first written. Does nothing for buffers under
// 4 MiB, or where the kernel does not offer it.
void AdviseHugePages(void* p, size_t n);

}  // namespace morvelin
