// Linked into every test program (morvelin_test): the program's tests run
// with TMPDIR (and TEST_TMPDIR, which the test framework reads first) in a
// folder of its own under the TMPDIR it was given, removed once its tests
// ended. What a run of the program that ends without tearing down leaves
// there goes with it: a death test's own run of the program (the
// threadsafe style), which ends inside the test, before its fixture and
// the program's statics remove what they made. Such a run, and a fresh run
// of the program for one test (detail::inFreshRun), keeps the folder (or
// the one given) of the run that started it. The folder is made and opened
// to other accounts through a descriptor of what was made (NewOpenedFolder),
// and a TMPDIR another account could change the entries of is refused.
// A program ended by a signal it cannot catch (a run's bound: ctest sends
// SIGKILL to a test past its TIMEOUT) leaves the folder to a watcher of its
// own, a process of its own session that is no descendant of the program:
// it holds a shared flock lock of the folder while it waits, and once the
// program (with every process forked from it without an exec) has ended,
// removes what is still there at that path (where it is the folder made)
// and lets the lock go. scripts/untouched-home waits for that lock before
// it judges what the run left.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/scratch_dir.h"

namespace morvelin::test_env {
namespace {

constexpr const char* kOwnFolder = "MORVELIN_TEST_PROGRAM_TMPDIR";

// Starts the watcher of `dir` (above). Nothing is reported: without one,
// the folder goes at the program's own end as before.
void WatchFolder(const std::string& dir) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t between = ::fork();
  if (between == 0) {
    // Only what is safe after a fork from here on, up to the exec.
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (folder < 0 || ::flock(folder, LOCK_SH) != 0 || ::setsid() < 0) ::_exit(1);
    const pid_t watcher = ::fork();
    if (watcher != 0) ::_exit(watcher > 0 ? 0 : 1);
    // Nothing of the program's but the two: a watcher that held its
    // output would keep whoever reads it waiting.
    const int quiet = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(quiet, fd);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != ends[0] && fd != folder) ::close(fd);
    ::close(ends[1]);
    for (char byte;;) {
      if (::read(ends[0], &byte, 1) < 0 && errno == EINTR) continue;
      break;
    }
    struct stat held {}, there {};
    if (::fstat(folder, &held) != 0 || ::lstat(dir.c_str(), &there) != 0 || held.st_dev != there.st_dev ||
        held.st_ino != there.st_ino)
      ::_exit(0);
    // rm keeps the lock (the folder's descriptor, without close-on-exec)
    // until it is done.
    const char* const argv[] = {"rm", "-rf", "--", dir.c_str(), nullptr};
    ::execv("/bin/rm", const_cast<char* const*>(argv));
    ::_exit(1);
  }
  ::close(ends[0]);
  if (between > 0) {
    int status = 0;
    while (::waitpid(between, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The write end stays open, unused, for as long as the program runs
  // (close-on-exec: the programs its tests start never hold it).
  if (between < 0) ::close(ends[1]);
}

// As root, the program runs in a mount namespace of its own (made before
// its tests start any thread; every process it starts is in it too), where
// the account database names a folder of the program's own as root's home:
// a copy of /etc/passwd, root's line alone changed, is bound over the
// system's there. What the program under test keeps for the account
// whatever its HOME (its locks, its records of kept tokens) lands in that
// folder, emptied before each test, never in the machine's home; and the
// machine's home stays as it is at its path, so that a checkout or build
// tree below it (a clone in ~/src) is still there for the tests. Elsewhere
// (not root, or no namespace to be had) nothing changes.
class AccountHomeOfItsOwn : public ::testing::EmptyTestEventListener {
 public:
  // `folder`: the program's folder, of which a sub-folder is taken.
  static void Start(const std::string& folder) {
    if (::geteuid() != 0) return;
    std::string passwd;
    {
      std::ifstream in("/etc/passwd", std::ios::binary);
      if (!in) return;
      passwd.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string own = folder + "/account-home";
    const std::string copy = folder + "/account-database";
    std::string changed;
    bool found = false;
    for (size_t at = 0; at < passwd.size();) {
      size_t end = passwd.find('\n', at);
      if (end == std::string::npos) end = passwd.size();
      std::string line = passwd.substr(at, end - at);
      at = end + 1;
      // name:password:uid:gid:comment:home:shell
      std::vector<size_t> colons;
      for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == ':') colons.push_back(i);
      if (!found && colons.size() == 6 && line.substr(colons[1] + 1, colons[2] - colons[1] - 1) == "0") {
        line = line.substr(0, colons[4] + 1) + own + line.substr(colons[5]);
        found = true;
      }
      changed += line + "\n";
    }
    if (!found) return;
    if (::mkdir(own.c_str(), 0700) != 0) return;
    {
      std::ofstream out(copy, std::ios::binary | std::ios::trunc);
      out << changed;
      if (!out.flush()) {
        ::rmdir(own.c_str());
        ::unlink(copy.c_str());
        return;
      }
    }
    ::chmod(copy.c_str(), 0644);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(copy.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
      ::rmdir(own.c_str());
      ::unlink(copy.c_str());
      return;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new AccountHomeOfItsOwn(own));
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home_, ec))
      std::filesystem::remove_all(e.path(), ec);
  }

 private:
  explicit AccountHomeOfItsOwn(std::string home) : home_(std::move(home)) {}
  std::string home_;
};

class ProgramTmpdir : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv(kOwnFolder) != nullptr) return;
    for (auto& [name, old] : saved_) {
      if (const char* v = std::getenv(name)) old = v;
    }
    // Other accounts a test runs steps as pass through it to their files.
    const OpenedFolder made = NewOpenedFolder(std::string("mv-") + program_invocation_short_name, 0711);
    ASSERT_TRUE(made.error.empty()) << "no temporary folder for the test program: " << made.error;
    dir_ = made.path;
    ::setenv("TMPDIR", dir_.c_str(), 1);
    ::setenv("TEST_TMPDIR", dir_.c_str(), 1);
    ::setenv(kOwnFolder, dir_.c_str(), 1);
    AccountHomeOfItsOwn::Start(dir_);
    WatchFolder(dir_);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    for (const auto& [name, old] : saved_) {
      if (old) {
        ::setenv(name, old->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
    ::unsetenv(kOwnFolder);
    dir_.clear();
  }

 private:
  std::string dir_;
  std::pair<const char*, std::optional<std::string>> saved_[2] = {{"TMPDIR", {}}, {"TEST_TMPDIR", {}}};
};

::testing::Environment* const kProgramTmpdir = ::testing::AddGlobalTestEnvironment(new ProgramTmpdir);

}  // namespace
}  // namespace morvelin::test_env
