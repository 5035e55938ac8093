// Preloaded into the program: the file MV_FILL_AFTER_LOOK names, which is
// not there when the program first looks at it (stat), is made right after
// that look with the text MV_FILL_WITH, before the program goes on. A
// stand-in for another program winning the race between a look and a later
// open by the same name.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int filled;

static void fillAfterLook(const char* path, int rc, int err) {
  const char* target = getenv("MV_FILL_AFTER_LOOK");
  if (filled || rc == 0 || err != ENOENT || target == NULL || strcmp(path, target) != 0) return;
  filled = 1;
  const char* text = getenv("MV_FILL_WITH");
  const int fd = open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (text != NULL && write(fd, text, strlen(text)) < 0) {
  }
  close(fd);
}

int stat(const char* path, struct stat* st) {
  static int (*real)(const char*, struct stat*);
  if (real == NULL) real = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "stat");
  const int rc = real(path, st);
  const int err = errno;
  fillAfterLook(path, rc, err);
  errno = err;
  return rc;
}
