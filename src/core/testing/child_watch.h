// Whether a child process of this one ran since the watch was made: a child
// reaped since then took page faults of its own, which the reaped
// children's usage counts; one not reaped yet (left to end by itself, or
// still running) is among this process's children, and was not when the
// watch was made. For a test (or fuzz target) that runs one thing at a time.
#pragma once

#include <dirent.h>
#include <sys/resource.h>

#include <fstream>
#include <set>
#include <string>

namespace morvelin::test_env {

class ChildWatch {
 public:
  ChildWatch() : before_(ChildFaults()), children_(Children()) {}
  bool AChildRan() const {
    if (ChildFaults() != before_) return true;
    for (const std::string& pid : Children())
      if (!children_.contains(pid)) return true;
    return false;
  }

 private:
  static long ChildFaults() {
    struct rusage u {};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return u.ru_minflt + u.ru_majflt;
  }
  // The pids of the children of every thread of this process, reaped ones
  // aside.
  static std::set<std::string> Children() {
    std::set<std::string> pids;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return pids;
    while (const struct dirent* e = ::readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
      for (std::string pid; in >> pid;) pids.insert(pid);
    }
    ::closedir(tasks);
    return pids;
  }
  long before_;
  std::set<std::string> children_;
};

}  // namespace morvelin::test_env
