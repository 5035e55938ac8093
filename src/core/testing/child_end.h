// What a forked child wrote on a pipe until it ended, and how it ended: the
// pipe's read end is read to its end and closed, then the child reaped. For
// a test whose child ends by a signal after its last words.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace morvelin::test_env {

struct ChildEnd {
  std::string out;
  pid_t reaped = -1;  // the child's pid once reaped, else -1
  int status = 0;
};

inline ChildEnd ReadUntilChildEnds(pid_t pid, int readEnd) {
  ChildEnd end;
  char buf[256];
  for (ssize_t n; (n = ::read(readEnd, buf, sizeof buf)) > 0;) end.out.append(buf, static_cast<size_t>(n));
  ::close(readEnd);
  end.reaped = ::waitpid(pid, &end.status, 0);
  return end;
}

}  // namespace morvelin::test_env
