#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "core/testing/local_server.h"
#include "core/testing/mount_namespace.h"
#include "core/testing/skip.h"

namespace morvelin::local_server {
namespace {

// Ports for servers a test starts later stay out of the range the system
// hands out itself, are never given twice, and are held from other test
// processes by a lock another open of the same file cannot take.
TEST(FreePort, BelowTheSystemsRangeDistinctAndLocked) {
  const int low = detail::EphemeralLow();
  if (low < 12000) GTEST_SKIP() << "the system's own range starts at " << low;
  std::set<int> seen;
  for (int i = 0; i < 40; i++) {
    const int type = i % 2 == 0 ? SOCK_STREAM : SOCK_DGRAM;
    const int port = FreePort(type);
    ASSERT_GE(port, 10000);
    ASSERT_LT(port, low);
    ASSERT_TRUE(seen.insert(port).second) << port << " given twice";
    const std::string path = "/tmp/morvelin-test-ports/" + std::to_string(port);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "the lock on " << port << " is held";
    close(fd);
    // Bindable for its own kind of socket: a TCP port a finished test left
    // in TIME_WAIT is still free for UDP.
    EXPECT_TRUE(detail::Bindable(type, port));
  }
}

// Another account's folder of locks, or links and hard links planted in a
// trusted one, are never followed: the files they lead to keep their mode
// and their bytes, the lock is refused, and a free port comes from the
// system instead. Run in a /tmp of the child's own, as root, the test
// account being nobody (uid 65534).
TEST(PortLocks, AFolderOrLinksOfAnotherAccountLeaveTheirTargetsAsTheyWere) {
  // The suite runs as root (CI and scripts/test), and Debian's own range
  // starts at 32768.
  if (geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("needs root to act as another account");
  const int low = detail::EphemeralLow();
  if (low < 12000) MORVELIN_SKIP_UNLESS_CI("the system's own range starts at " + std::to_string(low));
  struct Case {
    const char* name;
    std::function<std::string(const std::string& target)> plant;  // "" when planted
  };
  const std::string folder = detail::kPortLockFolder;
  auto plantAll = [&](const std::function<int(const std::string&)>& one) {
    for (int port = 10000; port < low; port++)
      if (one(folder + "/" + std::to_string(port)) != 0) return std::string("cannot plant at ") + std::to_string(port);
    return std::string();
  };
  const Case cases[] = {
      {"a folder made by another account",
       [&](const std::string& target) {
         if (mkdir(folder.c_str(), 0777) != 0 || chmod(folder.c_str(), 01777) != 0 ||
             chown(folder.c_str(), 65534, 65534) != 0)
           return std::string("cannot make the folder");
         return plantAll([&](const std::string& at) { return symlink(target.c_str(), at.c_str()); });
       }},
      {"links planted in root's folder",
       [&](const std::string& target) {
         if (mkdir(folder.c_str(), 0777) != 0 || chmod(folder.c_str(), 01777) != 0)
           return std::string("cannot make the folder");
         return plantAll([&](const std::string& at) { return symlink(target.c_str(), at.c_str()); });
       }},
      {"hard links planted in root's folder",
       [&](const std::string& target) {
         if (mkdir(folder.c_str(), 0777) != 0 || chmod(folder.c_str(), 01777) != 0)
           return std::string("cannot make the folder");
         return plantAll([&](const std::string& at) { return link(target.c_str(), at.c_str()); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = test_env::InChildNamespaces([&] {
      if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return std::string("cannot mount /tmp");
      const std::string target = "/tmp/root-only";
      const int t = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (t < 0 || write(t, "kept", 4) != 4 || close(t) != 0) return std::string("cannot make the target");
      if (std::string why = c.plant(target); !why.empty()) return why;
      std::string report;
      const int port = FreePort();
      if (port < low) report += "a port from the folder: " + std::to_string(port) + "\n";
      const std::string turn = TakeFixedPortTurn(10001, std::chrono::seconds(0));
      if (turn.empty()) report += "the fixed port's turn was taken\n";
      if (turn.find("port 10001: ") != 0) report += "the refusal does not name the port: " + turn + "\n";
      struct stat st{};
      if (stat(target.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600 || st.st_size != 4)
        report += "the target was changed\n";
      return report.empty() ? std::string("kept") : report;
    });
    if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
    EXPECT_EQ(got, "kept");
  }
}

// A fixed port whose lock another process holds throughout is refused, the
// refusal naming that process; the turn is never taken meanwhile.
TEST(PortLocks, AFixedPortHeldThroughoutNamesItsHolder) {
  const std::string got = test_env::InChildNamespaces([] {
    if (mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return std::string("cannot mount /tmp");
    int ready[2];
    if (pipe(ready) != 0) return std::string("pipe");
    const pid_t holder = fork();
    if (holder == 0) {
      std::string why;
      const int fd = detail::TakePortLock(10002, std::chrono::milliseconds(0), &why);
      char c = fd >= 0 ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      pause();
      _exit(0);
    }
    char c = 0;
    (void)!read(ready[0], &c, 1);
    if (c != 'y') return std::string("the holder could not take the lock");
    const std::string turn = TakeFixedPortTurn(10002, std::chrono::seconds(1));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    const std::string named = "port 10002: the lock /tmp/morvelin-test-ports/10002 is held by process " +
                              std::to_string(holder) + " (";
    return turn.starts_with(named) ? std::string("named") : "not named: " + turn;
  });
  if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
  EXPECT_EQ(got, "named");
}

}  // namespace
}  // namespace morvelin::local_server
