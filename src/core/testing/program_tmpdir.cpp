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
#include <pwd.h>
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
// the home the account database names for root is a small file system of
// the program's own: each entry the machine's home held as the program
// started is bound at its own name in it (a checkout or build tree below
// the home, a clone in ~/src, stays there for the tests, and what is
// written through them is the home's as before) but the per-user folder,
// `.morvelin`, which is the program's own and is removed before each test.
// What the program under test keeps for the account whatever its HOME (its
// locks, its records of kept tokens) lands there, never in the machine's
// home. The mount's point is the home folder, which no change of the
// account database (another run's useradd) removes. Elsewhere (not root,
// no namespace to be had) nothing changes.
class AccountHomeOfItsOwn : public ::testing::EmptyTestEventListener {
 public:
  static void Start() {
    if (::geteuid() != 0) return;
    const struct passwd* pw = ::getpwuid(0);
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/') return;
    std::string home = pw->pw_dir;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/") return;
    // The home as this namespace sees it, held before the new file system
    // hides it: what is bound comes from this namespace's own mounts.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const int held = ::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) return;
    struct stat was {};
    std::vector<std::string> names;
    if (::fstat(held, &was) == 0) {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(home, ec)) {
        const std::string name = e.path().filename().string();
        if (name != kOwnFolder) names.push_back(name);
      }
      if (ec) names.clear(), was.st_ino = 0;
    }
    const std::string from = "/proc/self/fd/" + std::to_string(held) + "/";
    bool made = was.st_ino != 0 &&
                ::mount("morvelin-test-home", home.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700,size=256m") == 0;
    if (made) {
      made = ::chown(home.c_str(), was.st_uid, was.st_gid) == 0 && ::chmod(home.c_str(), was.st_mode & 07777) == 0;
      for (size_t i = 0; made && i < names.size(); ++i) {
        const std::string source = from + names[i], target = home + "/" + names[i];
        struct stat st {};
        if (::lstat(source.c_str(), &st) != 0) continue;  // gone meanwhile
        if (S_ISLNK(st.st_mode)) {
          std::string link(st.st_size + 1, '\0');
          const ssize_t n = ::readlink(source.c_str(), link.data(), link.size());
          made = n >= 0 && ::symlink(link.substr(0, static_cast<size_t>(n)).c_str(), target.c_str()) == 0;
          continue;
        }
        if (S_ISDIR(st.st_mode)) {
          made = ::mkdir(target.c_str(), 0700) == 0;
        } else {
          const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          made = fd >= 0 && ::close(fd) == 0;
        }
        made = made && ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
      }
      // A home not made whole is the machine's again: no test sees half of it.
      if (!made) ::umount2(home.c_str(), MNT_DETACH);
    }
    ::close(held);
    if (made) ::testing::UnitTest::GetInstance()->listeners().Append(new AccountHomeOfItsOwn(home));
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    // Only the program's own folder, on the home's own file system.
    const std::string own = home_ + "/" + kOwnFolder;
    struct stat top {}, st {};
    if (::stat(home_.c_str(), &top) != 0 || ::lstat(own.c_str(), &st) != 0 || st.st_dev != top.st_dev) return;
    std::error_code ec;
    std::filesystem::remove_all(own, ec);
  }

 private:
  static constexpr const char* kOwnFolder = ".morvelin";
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
    AccountHomeOfItsOwn::Start();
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
