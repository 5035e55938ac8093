/*
 * Calls getrandom until size bytes have arrived, carrying the offset across short reads; a size of
 * zero succeeds without a call.
 */
#include "core/sysrandom.h"

#include <sys/random.h>

#include <cerrno>

namespace morvelin {

bool ReadKernelRandom(unsigned char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = getrandom(buf + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace morvelin
