// Linked into every program of the address checker's build (CMakeLists.txt):
// a program that a tracer holds (strace, a debugger) ends without the leak
// check. The leak checker stops the program's threads by tracing them
// itself, which a process already traced cannot do: the check would end
// the run with a fatal error of its own (exit status 134) instead of a
// report. The program's other checks stay; only the leak check is left out,
// and only in a run that is traced when it ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

// Whether /proc/self/status names a tracer (a "TracerPid:" other than 0).
// Runs as the program ends, inside the checker: no allocation, no library
// state, plain system calls.
bool traced() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  size_t size = 0;
  for (ssize_t n; size < sizeof buf - 1 && (n = ::read(fd, buf + size, sizeof buf - 1 - size)) != 0;) {
    if (n < 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  buf[size] = '\0';
  const char* at = std::strstr(buf, "\nTracerPid:");
  if (at == nullptr) return false;
  at += std::strlen("\nTracerPid:");
  while (*at == ' ' || *at == '\t') ++at;
  return *at >= '1' && *at <= '9';
}

}  // namespace

// Asked by the leak checker each time it would check: non-zero leaves the
// check out.
extern "C" __attribute__((visibility("default"), used)) int __lsan_is_turned_off() {
  return traced() ? 1 : 0;
}
