/* A library a test preloads into the program (LD_PRELOAD) that counts the
 * threads of a sized stack the program starts for its walks of deep values:
 * it defines the program's hook, called once for each such thread, and
 * appends one byte to the file MORVELIN_TEST_SIZED_STACKS names for each
 * call, so that the file's size is the count. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((visibility("default"))) void morvelin_test_sized_stack_started(void) {
  const char* path = getenv("MORVELIN_TEST_SIZED_STACKS");
  if (path == NULL) return;
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, "+", 1);
  close(fd);
}
