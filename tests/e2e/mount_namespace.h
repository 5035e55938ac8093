// A mount namespace of a test's own: a process of the test's (through
// unshare -m, its mounts private) runs `setup` (shell commands: a bind
// mount, a small tmpfs) and then sleeps in it until the object ends, its
// mounts going with it. The program runs in it through nsenter, and the
// test reaches its files under /proc/<holder>/root.
//
//   std::string why;
//   auto ns = MountNamespace::Start(dir, "mount --bind " + a + " " + b, &why);
//   if (!ns) { ... MountNamespace::Unavailable(why) ... }
//   auto r = RunProcess(ns->Nsenter(), ns->Enter({"uid-rotate-token", ...}), opts);
//   ReadAll(ns->Seen(b));
//
// Mounting needs root: outside it there is none (the reason says so).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "fake/process.h"

namespace morvelin::e2e {

class MountNamespace {
 public:
  // `scratch`: a folder of the test's own, where the holder says it is
  // ready. None, with the reason, where it cannot be had.
  static std::unique_ptr<MountNamespace> Start(const std::string& scratch, const std::string& setup,
                                               std::string* why) {
    if (::geteuid() != 0) {
      *why = "mounting needs root";
      return nullptr;
    }
    const std::string ready = scratch + "/.mount-namespace-ready";
    std::filesystem::remove(ready);
    fake::ProcessOptions o;
    o.timeoutSeconds = 3600;
    auto ns = std::unique_ptr<MountNamespace>(new MountNamespace(fake::StartProcess(
        "/usr/bin/unshare",
        {"-m", "--propagation", "private", "/bin/sh", "-c",
         "set -e; " + setup + "; : > '" + ready + "'; exec sleep 3600"},
        o)));
    // The holder says it is ready, or ends (its set-up failed).
    for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) {
      if (::kill(ns->holder_.pid(), 0) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!std::filesystem::exists(ready)) {
      auto r = ns->holder_.Wait();
      *why = "the mount namespace could not be set up: " + r.err;
      return nullptr;
    }
    std::filesystem::remove(ready);
    return ns;
  }

  static std::string Nsenter() { return "/usr/bin/nsenter"; }
  // The program's arguments run in the namespace.
  std::vector<std::string> Enter(const std::vector<std::string>& args) const {
    std::vector<std::string> full{"-t", std::to_string(holder_.pid()), "-m", "--", fake::MorvelinBinary()};
    full.insert(full.end(), args.begin(), args.end());
    return full;
  }
  // A path as the namespace sees it.
  std::string Seen(const std::string& path) const { return "/proc/" + std::to_string(holder_.pid()) + "/root" + path; }

 private:
  explicit MountNamespace(fake::StartedProcess holder) : holder_(std::move(holder)) {}
  // Dropped, it is killed, and its mounts go with it.
  fake::StartedProcess holder_;
};

// Where no namespace can be had: a failure under CI, else a skip.
#define MORVELIN_NEEDS_MOUNT_NAMESPACE(ns, why) \
  if (!(ns)) MORVELIN_SKIP_UNLESS_CI(why)

}  // namespace morvelin::e2e
