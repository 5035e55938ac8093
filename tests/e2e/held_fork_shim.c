/* A library a test preloads into the program (LD_PRELOAD): every child the
 * program forks is held before it goes on, as a loaded machine holds a
 * child it has not run yet. MORVELIN_TEST_HOLD_FORKED_CHILD says how:
 *   <n>      n milliseconds;
 *   parent   until the process that forked it has ended (at most 60 s);
 *   stay     for 120 s, whatever its parent does, its standard input,
 *            output and error let go (on /dev/null), so that the program's
 *            end is seen: a child that outlives the program (a fault the
 *            test must tell).
 * Unset, or anything else, holds nothing. The hold runs in the child
 * right after fork returns there, before the program's own first line. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum hold { kNone, kMilliseconds, kUntilParentEnded, kStay };

static enum hold how = kNone;
static long milliseconds;
static pid_t forker;

static void sleep_ms(long ms) {
  struct timespec left = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

static void before_fork(void) { forker = getpid(); }

static void in_child(void) {
  const int saved = errno;
  switch (how) {
    case kMilliseconds:
      sleep_ms(milliseconds);
      break;
    case kUntilParentEnded:
      for (int i = 0; i < 60000 && getppid() == forker; ++i) sleep_ms(1);
      break;
    case kStay: {
      const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        for (int fd = 0; fd <= 2; ++fd) (void)dup2(null, fd);
        close(null);
      }
      sleep_ms(120000);
      break;
    }
    case kNone:
      break;
  }
  errno = saved;
}

__attribute__((constructor)) static void held_fork_init(void) {
  const char* v = getenv("MORVELIN_TEST_HOLD_FORKED_CHILD");
  if (v == NULL || *v == '\0') return;
  if (strcmp(v, "parent") == 0) {
    how = kUntilParentEnded;
  } else if (strcmp(v, "stay") == 0) {
    how = kStay;
  } else {
    char* end = NULL;
    const long ms = strtol(v, &end, 10);
    if (end == NULL || *end != '\0' || ms <= 0 || ms > 60000) return;
    how = kMilliseconds;
    milliseconds = ms;
  }
  (void)pthread_atfork(before_fork, NULL, in_child);
}
