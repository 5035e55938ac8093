// Headless chromium as the user's browser in the end-to-end tests: the
// program opens a login link through `xdg-open`, which the fixture puts
// first on the PATH of the run; the browser loads the fake platform's login
// page, whose form posts the code back to the program's loopback listener.
//
//   HeadlessBrowser browser;
//   o.env["PATH"] = browser.Path();
//   ... RunMorvelin(args, o) ...
//   browser.Stop();
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"

namespace morvelin::e2e {

inline std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = dir + "/" + program;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Headless chromium behind an `xdg-open` of the test's own, in a session of
// its own so that the test can end it with every process it started.
class HeadlessBrowser {
 public:
  HeadlessBrowser() {
    // Chromium outlives the opener that starts it: as the subreaper this
    // process gets its processes back to reap them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::filesystem::create_directories(dir_.path() + "/bin");
    std::filesystem::create_directories(dir_.path() + "/profile");
    const std::string d = dir_.path();
    const std::string script = dir_.path() + "/bin/xdg-open";
    // Each start appends the link to "opened" and the new session's id to
    // "groups". A watcher in the session ends it should this test process
    // die before its TearDown (a crash, a time-out of the test runner).
    std::ofstream(script)
        << "#!/bin/sh\n"
        << "echo \"$1\" >> '" << d << "/opened'\n"
        << "echo $$ >> '" << d << "/openers'\n"
        << "setsid sh -c 'echo $$ >> \"$0/groups\"; "
        << "(while kill -0 " << getpid() << " 2>/dev/null; do sleep 1; done; kill -9 -$$) & "
        << "exec env TMPDIR=\"" << tmp_.path() << "\" chromium --headless --no-sandbox --disable-gpu --disable-quic "
           "--no-first-run --disable-background-networking --disable-component-update --disable-sync "
           "--user-data-dir=\"$0/profile\" \"$1\"' '"
        << d << "' \"$1\" >> '" << d << "/chromium.log' 2>&1 < /dev/null &\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  ~HeadlessBrowser() {
    Stop();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // The PATH under which the program finds this browser's `xdg-open`.
  std::string Path() const {
    const char* path = std::getenv("PATH");
    return dir_.path() + "/bin:" + (path != nullptr ? path : "");
  }

  // The links opened, one a line.
  std::string Opened() const { return ReadAll(dir_.path() + "/opened"); }
  std::string Log() const { return ReadAll(dir_.path() + "/chromium.log"); }

  // Ends every chromium started so far, with its children, and reaps them.
  void Stop() {
    const size_t opened = Lines(Opened()).size();
    // An opener returns at once; the session it starts may still be on its
    // way.
    std::vector<std::string> groups = Lines(ReadAll(dir_.path() + "/groups"));
    for (int i = 0; i < 100 && groups.size() < opened; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      groups = Lines(ReadAll(dir_.path() + "/groups"));
    }
    for (size_t i = stopped_; i < groups.size(); ++i) {
      // Only a session the opener made: never init's group, nor this
      // process's own, whatever the line holds.
      const pid_t group = Pid(groups[i]);
      if (group <= 1 || group == getpgrp()) continue;
      kill(-group, SIGKILL);
      // Orphans of the group have come to this process (the subreaper).
      while (waitpid(-group, nullptr, 0) > 0) {
      }
      for (int n = 0; n < 100 && kill(-group, 0) == 0; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (kill(-group, 0) == 0) left_ = true;
    }
    stopped_ = groups.size();
    // The openers themselves, when the program did not reap them; no
    // other child of this process is reaped here, since whoever started it
    // may still signal or wait for it by its id.
    for (const std::string& line : Lines(ReadAll(dir_.path() + "/openers"))) {
      const pid_t opener = Pid(line);
      if (opener > 1) waitpid(opener, nullptr, WNOHANG);
    }
  }

  // Whether a process of the browser's group was still there after Stop.
  bool Left() const { return left_; }

 private:
  // The process id a line of the opener's holds; 0 when it holds none.
  static pid_t Pid(const std::string& line) {
    char* end = nullptr;
    const long v = std::strtol(line.c_str(), &end, 10);
    return end != line.c_str() && *end == '\0' && v > 0 && v < (1L << 22) ? static_cast<pid_t>(v) : 0;
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  TempDir dir_;
  // The browser's own temporary files (the folder of its lock's socket,
  // profiles it makes beside the one named), removed with it. A folder of
  // its own under TMPDIR, with a short name: the socket's path must fit in
  // the 108 bytes of a socket address.
  test_env::ScratchDir tmp_{"web"};
  size_t stopped_ = 0;
  bool left_ = false;
};

}  // namespace morvelin::e2e
