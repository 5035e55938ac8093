/* A library a test preloads into the program (LD_PRELOAD): a rename onto a
 * file of the name MORVELIN_TEST_KILL_AT_RENAME_TO (the last component of
 * the new path) kills the program with SIGKILL instead, as a power cut or
 * an out-of-memory kill ends a write between its temporary and the rename.
 * With MORVELIN_TEST_KILL_AT_RENAME_SIGNAL (a signal's number) that signal
 * is raised instead, and the rename goes on where the program survives it
 * (a signal it holds back). Every other rename goes on as it would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void kill_if_named(const char* to) {
  const char* name = getenv("MORVELIN_TEST_KILL_AT_RENAME_TO");
  if (name == NULL || to == NULL) return;
  const char* slash = strrchr(to, '/');
  if (strcmp(slash != NULL ? slash + 1 : to, name) != 0) return;
  const char* number = getenv("MORVELIN_TEST_KILL_AT_RENAME_SIGNAL");
  raise(number != NULL ? atoi(number) : SIGKILL);
}

typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned int);

int rename(const char* from, const char* to) {
  kill_if_named(to);
  static rename_fn next;
  if (next == NULL) next = (rename_fn)dlsym(RTLD_NEXT, "rename");
  return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  kill_if_named(to);
  static renameat_fn next;
  if (next == NULL) next = (renameat_fn)dlsym(RTLD_NEXT, "renameat");
  return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  kill_if_named(to);
  static renameat2_fn next;
  if (next == NULL) next = (renameat2_fn)dlsym(RTLD_NEXT, "renameat2");
  return next(fromDir, from, toDir, to, flags);
}
