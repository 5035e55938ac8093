// Runs a program that can make no thread, as on a system out of threads:
// the filter of core/testing/refused_syscalls.h (RefuseThreads) is kept
// across the exec, so pthread_create fails with EAGAIN throughout the run.
//
//   no_threads_exec PROGRAM [ARG...]
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/testing/refused_syscalls.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: no_threads_exec PROGRAM [ARG...]\n");
    return 2;
  }
  if (const std::string err = morvelin::test_env::RefuseThreads(); !err.empty()) {
    std::fprintf(stderr, "no_threads_exec: %s\n", err.c_str());
    return 125;
  }
  ::execv(argv[1], argv + 1);
  std::perror("no_threads_exec: execv");
  return 127;
}
