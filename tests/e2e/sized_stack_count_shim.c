/* A library a test preloads into the program (LD_PRELOAD) that counts the
 * threads of a sized stack the program starts for its walks of deep values,
 * and the tasks it hands to such stacks: it defines the program's hooks,
 * each called once for each such thread or task, and appends one byte to the
 * file MORVELIN_TEST_SIZED_STACKS (threads) or
 * MORVELIN_TEST_SIZED_STACK_HANDOVERS (tasks) names for each call, so that
 * the file's size is the count. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

static void count(const char* variable) {
  const char* path = getenv(variable);
  if (path == NULL) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, "+", 1);
  close(fd);
}

__attribute__((visibility("default"))) void morvelin_test_sized_stack_started(void) {
  count("MORVELIN_TEST_SIZED_STACKS");
}

__attribute__((visibility("default"))) void morvelin_test_sized_stack_handed_over(void) {
  count("MORVELIN_TEST_SIZED_STACK_HANDOVERS");
}
