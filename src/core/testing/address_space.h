// Running some of a test's work in a forked child whose address space may
// grow by at most a given size past what it starts with, as a program run
// under such a limit: a bound the work loses then ends in an allocation
// failure in the child ("out of memory"), never in the machine's memory
// running out. The child reports back in text; the test compares it.
//
//   std::string got = test_env::InChildWithin(size_t{2} << 30, [] { return Run(); });
//
// The rules of test_env::InChildNamespaces hold: the child has only the
// forking thread and ends with _exit once `body` returns. Not for the
// sanitizers' trees: their programs map terabytes of shadow memory.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "core/testing/mount_namespace.h"

namespace morvelin::test_env {

inline std::string InChildWithin(size_t growth, const std::function<std::string()>& body) {
  return detail::inForkedChild([&] {
    rlim_t pages = 0;  // the size of the address space now
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t most = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + static_cast<rlim_t>(growth);
    const rlimit as{most, most};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &as) != 0)
      return std::string("cannot limit the address space: ") + std::strerror(errno);
    try {
      return body();
    } catch (const std::bad_alloc&) {
      return std::string("out of memory");
    }
  });
}

}  // namespace morvelin::test_env
