/* A library a test preloads into the program (LD_PRELOAD): memfd_create as
 * a system with vm.memfd_noexec=2 answers it, refusing every memory file
 * asked to be executable (MFD_EXEC) with EACCES; any other is made. */
#define _GNU_SOURCE
#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

int memfd_create(const char* name, unsigned int flags) {
  if ((flags & 0x0010U) != 0) { /* MFD_EXEC */
    errno = EACCES;
    return -1;
  }
  return (int)syscall(SYS_memfd_create, name, flags);
}
