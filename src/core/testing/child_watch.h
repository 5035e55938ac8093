// Whether a child process of this one ran, and was reaped, since the watch
// was made: each child takes page faults of its own, which the reaped
// children's usage counts. For a test (or fuzz target) that runs one thing
// at a time.
#pragma once

#include <sys/resource.h>

namespace morvelin::test_env {

class ChildWatch {
 public:
  ChildWatch() : before_(ChildFaults()) {}
  bool AChildRan() const { return ChildFaults() != before_; }

 private:
  static long ChildFaults() {
    struct rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_minflt + u.ru_majflt;
  }
  long before_;
};

}  // namespace morvelin::test_env
