/* A module file another account puts beside a copy of the program: once
 * loaded, its constructor appends a line to the file named by
 * MORVELIN_TEST_PLANTED_MARKER, so a test can tell whether it ever ran. */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void planted(void) {
  const char* marker = getenv("MORVELIN_TEST_PLANTED_MARKER");
  if (marker == NULL) return;
  int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, "ran\n", 4) != 4) {
  }
  close(fd);
}
