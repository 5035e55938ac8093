// opened_folder_probe PARENT PREFIX MODE: makes a folder as NewOpenedFolder
// does, under PARENT, and prints its path, or the reason none was made (on
// standard error, exit 2). MORVELIN_TEST_FOLDER_SEAM names a program run
// with the path between the folder's making and the setting of its mode,
// as for scripts/untouched_home.py's "folder", the twin this one is held
// to by one table of cases (tests/tree_checks/scratch_folder_twins_test.sh).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/testing/scratch_dir.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: opened_folder_probe PARENT PREFIX MODE\n");
    return 2;
  }
  ::setenv("TMPDIR", argv[1], 1);
  const mode_t mode = static_cast<mode_t>(std::strtoul(argv[3], nullptr, 8));
  const char* seam = std::getenv("MORVELIN_TEST_FOLDER_SEAM");
  auto between = [seam](const std::string& made) {
    if (seam == nullptr || *seam == '\0') return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(seam, seam, made.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
  };
  const morvelin::test_env::OpenedFolder made = morvelin::test_env::NewOpenedFolder(argv[2], mode, between);
  if (!made.error.empty()) {
    std::fprintf(stderr, "%s\n", made.error.c_str());
    return 2;
  }
  std::printf("%s\n", made.path.c_str());
  return 0;
}
