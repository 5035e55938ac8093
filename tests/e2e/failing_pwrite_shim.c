// Preloaded into the program: every positioned write (pwrite, pwrite64)
// fails with EIO, as on a storage device that gives out. The program writes
// by position only into a token file that is there (in place), so this is a
// write in place that fails, and whose putting back of the old bytes fails
// too.
#define _GNU_SOURCE
#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  (void)fd;
  (void)buf;
  (void)count;
  (void)offset;
  errno = EIO;
  return -1;
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) { return pwrite(fd, buf, count, offset); }
