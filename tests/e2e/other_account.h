// Steps run as another local account (or as another process of this one),
// in a forked child, for the tests of what such an account can do to the
// program's files.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/testing/account_reach.h"
#include "fake/process.h"

namespace morvelin::e2e {

// The program as the account `pw` runs it: the build's where the account
// reaches it, else a copy the account reaches (a build below a home of mode
// 0700), laid out in `folder` as an install is: the program and beside it
// the lib folder of its modules, root's as the build's files are.
inline std::string ProgramReachableBy(const passwd& pw, const std::string& folder) {
  namespace fs = std::filesystem;
  if (test_env::ReachableBy(pw, fs::path(fake::MorvelinBinary()).parent_path() / ".")) return fake::MorvelinBinary();
  const fs::path build = fs::canonical(fake::MorvelinBinary()).parent_path().parent_path().parent_path();
  const fs::path install = fs::path(folder) / "install";
  fs::create_directories(install / "bin");
  fs::copy(build / "lib", install / "lib", fs::copy_options::recursive);
  fs::copy_file(fake::MorvelinBinary(), install / "bin" / "morvelin");
  return (install / "bin" / "morvelin").string();
}

// In a forked child: takes the account `pw` (its group, no supplementary
// groups), or stays this account when `pw` is null. False when that failed.
inline bool BecomeAccount(const passwd* pw) {
  return pw == nullptr ||
         (::setgroups(0, nullptr) == 0 && ::setgid(pw->pw_gid) == 0 && ::setuid(pw->pw_uid) == 0);
}

// Whether `step` returned true in a child running as the account `pw`
// (no supplementary groups).
inline bool AsAccount(const passwd* pw, const std::function<bool()>& step) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (!BecomeAccount(pw)) _exit(2);
    _exit(step() ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A child running as the account `pw` (null: this account) that runs `step`
// and then stays, keeping what the step opened, until the value ends.
// Ready() tells whether the step succeeded.
class HeldByAccount {
 public:
  HeldByAccount(const passwd* pw, const std::function<bool()>& step) {
    int ready[2], release[2];
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const char ok = BecomeAccount(pw) && step() ? '1' : '0';
      if (::write(ready[1], &ok, 1) != 1) _exit(1);
      char c;
      while (::read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = '0';
    ready_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
  }
  ~HeldByAccount() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  HeldByAccount(const HeldByAccount&) = delete;
  HeldByAccount& operator=(const HeldByAccount&) = delete;

  bool Ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool ready_ = false;
};

}  // namespace morvelin::e2e
