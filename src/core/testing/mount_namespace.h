// Running some of a test's work in a forked child that has a mount namespace of
// its own (and, when asked, a network namespace of its own with only its
// loopback up), so that it can bind-mount files over system files or bind
// privileged ports without touching this process or the machine. The child
// reports back in text; the test compares that text.
//
//   std::string got = test_env::InChildNamespaces([] {
//     if (::mount(src, "/etc/x", nullptr, MS_BIND, nullptr) != 0) return std::string("bind failed");
//     return Run();
//   });
//   if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
//
// The child ends with _exit once `body` returns: no destructor of the
// process runs there, and threads the body left running end with it. Fork
// from a test that runs no thread of its own: the child has only the
// forking thread, and locks other threads held stay held in it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/testing/scratch_dir.h"

namespace morvelin::test_env {

// How a report starts when the namespaces cannot be made (no right to).
inline constexpr const char* kNoNamespace = "no mount namespace: ";

struct ChildNamespaces {
  bool network = false;  // a network namespace too, its loopback up
};

namespace detail {

// Brings the child's loopback interface up; an error text, empty on success.
inline std::string loopbackUp() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return std::string("socket: ") + std::strerror(errno);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  std::string err;
  if (::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) {
    err = std::string("loopback flags: ") + std::strerror(errno);
  } else {
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) err = std::string("loopback up: ") + std::strerror(errno);
  }
  ::close(s);
  return err;
}

// Writes `text` whole to `fd` (as far as it takes it).
inline void writeReport(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// What child `pid` wrote to `fd` until its end, and `unclean` after it when
// the child did not exit with status 0; closes `fd`.
inline std::string readReport(int fd, pid_t pid, const char* unclean) {
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) got += unclean;
  return got;
}

// What `child` returned in a forked child, which then ends with _exit, or
// why there was none.
inline std::string inForkedChild(const std::function<std::string()>& child) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return std::string("fork: ") + std::strerror(errno);
  }
  if (pid == 0) {
    ::close(report[0]);
    writeReport(report[1], child());
    _exit(0);
  }
  ::close(report[1]);
  return readReport(report[0], pid, "\n(the child did not exit cleanly)");
}

}  // namespace detail

// What `body` returned in the child, or kNoNamespace and the reason.
inline std::string InChildNamespaces(const std::function<std::string()>& body, ChildNamespaces opts = {}) {
  return detail::inForkedChild([&] {
    const int flags = CLONE_NEWNS | (opts.network ? CLONE_NEWNET : 0);
    if (::unshare(flags) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string(kNoNamespace) + std::strerror(errno);
    if (std::string err = opts.network ? detail::loopbackUp() : ""; !err.empty())
      return std::string(kNoNamespace) + err;
    return body();
  });
}

namespace detail {

// What `run` returned in a process of its own: the test program is run
// again for the calling test alone, and there the same call runs `run` and
// hands its report back. A fork of this process would carry what earlier
// tests of it left (the workers of a process-wide pool, which the child
// does not have, while the pool counts them as there; a value made once a
// process); that run carries nothing of them. The calling test's steps
// before the call run there too, so they must be ones that can run twice
// and make nothing the other run needs. Its standard output is dropped,
// its standard error kept. Its TMPDIR is a folder of its own, removed once
// it ended: it ends with _exit in the middle of the test, before the test
// and the program's environments remove what they made there.
inline std::string inFreshRun(const std::function<std::string()>& run) {
  constexpr const char* kReportFd = "MORVELIN_FRESH_CHILD_REPORT_FD";
  if (const char* fd = std::getenv(kReportFd); fd != nullptr) {
    writeReport(std::atoi(fd), run());
    _exit(0);
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return "a fresh run: no test is running";
  std::error_code ec;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return "/proc/self/exe: " + ec.message();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  // Made before the fork: the child only points its descriptors and runs it.
  std::vector<std::string> args = {
      self, "--gtest_filter=" + std::string(test->test_suite_name()) + "." + test->name()};
  // Other accounts a test runs steps as pass through it to their files.
  const OpenedFolder made = NewOpenedFolder("morvelin-fresh-run", 0711);
  if (!made.error.empty()) {
    ::close(report[0]);
    ::close(report[1]);
    return "a temporary folder for the fresh run: " + made.error;
  }
  const std::string tmp = made.path;
  const auto removeTmp = [&tmp] {
    std::error_code gone;
    std::filesystem::remove_all(tmp, gone);
  };
  std::vector<std::string> env = {std::string(kReportFd) + "=" + std::to_string(report[1]), "TMPDIR=" + tmp,
                                  "TEST_TMPDIR=" + tmp};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    // Not this process's report, results file, share of the tests or
    // temporary folder.
    if (v.starts_with(kReportFd) || v.starts_with("GTEST_OUTPUT=") || v.starts_with("GTEST_SHARD_") ||
        v.starts_with("GTEST_TOTAL_SHARDS=") || v.starts_with("TMPDIR=") || v.starts_with("TEST_TMPDIR="))
      continue;
    env.emplace_back(v);
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const std::string why = std::string("fork: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    if (devnull >= 0) ::close(devnull);
    removeTmp();
    return why;
  }
  if (pid == 0) {
    if (devnull >= 0) ::dup2(devnull, STDOUT_FILENO);
    ::fcntl(report[1], F_SETFD, 0);  // kept across the exec
    ::execve(self.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  ::close(report[1]);
  if (devnull >= 0) ::close(devnull);
  std::string got = readReport(report[0], pid, "\n(the test program's own run did not exit cleanly)");
  removeTmp();
  return got;
}

}  // namespace detail

// InChildNamespaces in a process of its own (detail::inFreshRun).
inline std::string InFreshChildNamespaces(const std::function<std::string()>& body, ChildNamespaces opts = {}) {
  return detail::inFreshRun([&] { return InChildNamespaces(body, opts); });
}

// In such a child: points the system's resolver at a DNS server on
// 127.0.0.1:53, through files mounted over /etc/resolv.conf and
// /etc/nsswitch.conf (whose hosts line is `hosts`); a question unanswered
// is waited for 30 s. An error text, empty on success.
inline std::string ResolverAtLoopback(const std::string& hosts = "files dns") {
  const std::string folder = NewScratchFolder("resolver");
  if (folder.empty()) return std::string("mkdtemp: ") + std::strerror(errno);
  struct File {
    const char* system;
    std::string text;
  } files[] = {{"/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n"},
               {"/etc/nsswitch.conf", "hosts: " + hosts + "\n"}};
  std::string err;
  for (const auto& f : files) {
    const std::string source = folder + "/" + std::filesystem::path(f.system).filename().string();
    std::ofstream(source) << f.text;
    if (::mount(source.c_str(), f.system, nullptr, MS_BIND, nullptr) != 0)
      err += std::string(f.system) + ": bind: " + std::strerror(errno) + "\n";
    ::unlink(source.c_str());  // the mount keeps the file
  }
  ::rmdir(folder.c_str());
  return err;
}

}  // namespace morvelin::test_env
