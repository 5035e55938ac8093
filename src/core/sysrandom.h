// Bytes from the kernel's cryptographic random source.
#pragma once

#include <cstddef>

namespace morvelin {

// Fills buf with size bytes from getrandom(2), which blocks only until the
// source is first seeded; interrupted or short reads are resumed. False when
// the source cannot be read (buf is then partly filled).
bool ReadKernelRandom(unsigned char* buf, size_t size);

}  // namespace morvelin
