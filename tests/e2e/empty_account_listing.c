/* Preloaded into the program (LD_PRELOAD): a listing of accounts that
 * shows nobody, as a directory service with enumeration off, or one whose
 * listing ends early, leaves accounts out. Lookups by name or number are
 * the C library's own. */
#include <errno.h>
#include <pwd.h>
#include <stddef.h>

void setpwent(void) {}

void endpwent(void) {}

struct passwd* getpwent(void) { return NULL; }

int getpwent_r(struct passwd* entry, char* buf, size_t size, struct passwd** result) {
  (void)entry;
  (void)buf;
  (void)size;
  *result = NULL;
  return ENOENT;
}
