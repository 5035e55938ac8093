/* A library a test preloads into the program (LD_PRELOAD): the first open
 * of a file of the name MORVELIN_TEST_DELAY_OPEN_OF (the last component of
 * the path opened) waits MORVELIN_TEST_DELAY_SECONDS before it goes on, as
 * a home folder on a slow network file system, or an answer typed late,
 * holds a program up; once it waited it makes the file
 * MORVELIN_TEST_DELAY_DONE, so that the test knows the wait took place.
 * Every other open goes on at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static atomic_int waited;

static void wait_if_named(const char* path) {
  const char* name = getenv("MORVELIN_TEST_DELAY_OPEN_OF");
  if (name == NULL || path == NULL) return;
  const char* slash = strrchr(path, '/');
  if (strcmp(slash != NULL ? slash + 1 : path, name) != 0) return;
  if (atomic_exchange(&waited, 1) != 0) return;
  const int saved = errno;
  const char* seconds = getenv("MORVELIN_TEST_DELAY_SECONDS");
  struct timespec left = {seconds != NULL ? atoi(seconds) : 0, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  const char* done = getenv("MORVELIN_TEST_DELAY_DONE");
  if (done != NULL) {
    const int fd = creat(done, 0600);
    if (fd >= 0) close(fd);
  }
  errno = saved;
}

static mode_t mode_of(int flags, va_list ap) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

typedef int (*openat_fn)(int, const char*, int, ...);
typedef int (*open_fn)(const char*, int, ...);

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  wait_if_named(path);
  static openat_fn next;
  if (next == NULL) next = (openat_fn)dlsym(RTLD_NEXT, "openat");
  return next(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  wait_if_named(path);
  static openat_fn next;
  if (next == NULL) next = (openat_fn)dlsym(RTLD_NEXT, "openat64");
  return next(dir, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  wait_if_named(path);
  static open_fn next;
  if (next == NULL) next = (open_fn)dlsym(RTLD_NEXT, "open");
  return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  wait_if_named(path);
  static open_fn next;
  if (next == NULL) next = (open_fn)dlsym(RTLD_NEXT, "open64");
  return next(path, flags, mode);
}
