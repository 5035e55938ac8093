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
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/account_home.h"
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
// the home, a clone in ~/src, stays there for the tests; the shell's
// start-up files are left out), read-only but for
// the entries that hold the program, its working folder or the temporary
// folder it was given, which it writes as before; the per-user folder,
// `.morvelin`, is the program's own and is removed before each test. What
// the program under test keeps for the account whatever its HOME (its
// locks, its records of kept tokens) lands there, never in the machine's
// home. The mount's point is the home folder, which no change of the
// account database (another run's useradd) removes. Where that home cannot
// be made whole, nothing of it is left in place and the reason is kept
// (AccountHomeRefusal, core/testing/account_home.h): the tests that need it
// say so and fail or skip with it.
class AccountHomeOfItsOwn : public ::testing::EmptyTestEventListener {
 public:
  // Makes the home; why it could not, "" where it did.
  static std::string Start(const std::string& givenTmpdir) {
    if (::geteuid() != 0)
      return "the program runs as uid " + std::to_string(::geteuid()) + ", not as root, which alone may make one";
    const struct passwd* pw = ::getpwuid(0);
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/')
      return "the account database names no home for root";
    std::string home = pw->pw_dir;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home == "/") return "root's home is /, which no file system of the program's own may cover";
    // The home as this namespace sees it, held before the new file system
    // hides it: what is bound comes from this namespace's own mounts.
    if (::unshare(CLONE_NEWNS) != 0)
      return Why("no mount namespace of its own (unshare", "; making one takes CAP_SYS_ADMIN)");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return Why("its mounts cannot be made its own (mount of / private", ")");
    const int held = ::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) return Why("root's home " + home + " cannot be opened (open", ")");
    std::string why = Make(home, held, Writable(home, givenTmpdir));
    ::close(held);
    // A home not made whole is the machine's again: no test sees half of it.
    if (!why.empty()) {
      (void)::umount2(home.c_str(), MNT_DETACH);
      return why;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new AccountHomeOfItsOwn(home));
    return "";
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

  static std::string Why(const std::string& what, const std::string& after) {
    return what + ": " + std::strerror(errno) + after;
  }

  // The shell's start-up files, which the home of the program's own leaves
  // out: a login the tests make (a command run through sshd) starts root's
  // shell, whose start-up files may run the machine's tools, writing their
  // caches in the machine's home (read-only here) and telling on standard
  // error that they could not; the tests' shells start as a new account's.
  static bool IsShellStartup(const std::string& name) {
    static const char* const kStartup[] = {".bashrc", ".bash_profile", ".bash_login", ".profile", ".bash_logout"};
    return std::find_if(std::begin(kStartup), std::end(kStartup), [&](const char* s) { return name == s; }) !=
           std::end(kStartup);
  }

  // The names at the top of `home` whose entries hold what the program
  // writes: itself (its build tree), its working folder and the temporary
  // folder it was given.
  static std::vector<std::string> Writable(const std::string& home, const std::string& givenTmpdir) {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string paths[] = {std::filesystem::read_symlink("/proc/self/exe", ec).string(),
                                 std::filesystem::current_path(ec).string(), givenTmpdir};
    for (const std::string& p : paths) {
      if (p.size() <= home.size() + 1 || !p.starts_with(home + "/")) continue;
      const std::string rest = p.substr(home.size() + 1);
      names.push_back(rest.substr(0, rest.find('/')));
    }
    return names;
  }

  // The file system over `home` (held open as `held`), with each entry of
  // the machine's home bound at its name; why it could not be made whole.
  static std::string Make(const std::string& home, int held, const std::vector<std::string>& writable) {
    struct stat was {};
    if (::fstat(held, &was) != 0) return Why("root's home " + home + " cannot be read (fstat", ")");
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home, ec)) {
      const std::string name = e.path().filename().string();
      if (name != kOwnFolder && !IsShellStartup(name)) names.push_back(name);
    }
    if (ec) return "root's home " + home + " cannot be listed: " + ec.message();
    const std::string from = "/proc/self/fd/" + std::to_string(held) + "/";
    if (::mount("morvelin-test-home", home.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700,size=256m") != 0)
      return Why("no file system of its own over root's home " + home + " (mount of a tmpfs", ")");
    if (::chown(home.c_str(), was.st_uid, was.st_gid) != 0 || ::chmod(home.c_str(), was.st_mode & 07777) != 0)
      return Why("its own root's home " + home + " cannot take the machine's owner and mode (chown", ")");
    for (const std::string& name : names) {
      const std::string source = from + name, target = home + "/" + name;
      struct stat st {};
      if (::lstat(source.c_str(), &st) != 0) continue;  // gone meanwhile
      if (S_ISLNK(st.st_mode)) {
        std::string link(st.st_size + 1, '\0');
        const ssize_t n = ::readlink(source.c_str(), link.data(), link.size());
        if (n < 0 || ::symlink(link.substr(0, static_cast<size_t>(n)).c_str(), target.c_str()) != 0)
          return Why("the link " + target + " of root's home cannot be copied (symlink", ")");
        continue;
      }
      int made = -1;
      if (S_ISDIR(st.st_mode)) {
        made = ::mkdir(target.c_str(), 0700);
      } else if (const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
        made = ::close(fd);
      }
      if (made != 0) return Why("no place for " + target + " of root's home (create", ")");
      if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return Why("the bind of root's home's " + name + " at its name was refused (mount", ")");
      if (std::find(writable.begin(), writable.end(), name) != writable.end()) continue;
      // Read-only, keeping the flags the machine's mount of it has.
      struct statvfs fs {};
      const unsigned long kept =
          ::statvfs(target.c_str(), &fs) == 0
              ? fs.f_flag & (ST_NOSUID | ST_NODEV | ST_NOEXEC | ST_NOATIME | ST_NODIRATIME | ST_RELATIME)
              : 0;
      if (::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY | kept, nullptr) != 0)
        return Why("the bind of root's home's " + name + " cannot be made read-only (mount", ")");
    }
    return "";
  }

  std::string home_;
};

// Where the program has no home of its own, the per-user folder of the
// machine's home the account database names for the running account is
// watched: a test that changed it (made, changed or removed an entry) fails,
// named with the reason there is no home of its own, for it wrote what no
// test may and did not say it needs the program's own home
// (MORVELIN_NEEDS_OWN_ACCOUNT_HOME, core/testing/account_home.h).
class MachineHomeWatch : public ::testing::EmptyTestEventListener {
 public:
  static void Start(const std::string& why) {
    const struct passwd* pw = ::getpwuid(::geteuid());
    if (pw == nullptr || pw->pw_dir == nullptr || pw->pw_dir[0] != '/') return;
    std::string home = pw->pw_dir;
    while (!home.empty() && home.back() == '/') home.pop_back();
    ::testing::UnitTest::GetInstance()->listeners().Append(new MachineHomeWatch(home + "/.morvelin", why));
  }
  void OnTestStart(const ::testing::TestInfo&) override { before_ = Look(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (Look() == before_) return;
    ADD_FAILURE() << "the test changed " << folder_
                  << ", the machine's, which no test may: it needs the test program's own home for its account "
                     "(MORVELIN_NEEDS_OWN_ACCOUNT_HOME), and there is none: "
                  << why_;
  }

 private:
  MachineHomeWatch(std::string folder, std::string why) : folder_(std::move(folder)), why_(std::move(why)) {}
  // Each entry below the folder (the folder itself first): its path, kind,
  // size and time of change.
  std::vector<std::string> Look() const {
    std::vector<std::string> seen;
    const auto add = [&seen](const std::string& path) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) return seen.push_back(path + " -"), false;
      seen.push_back(path + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                     std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                     std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec));
      return S_ISDIR(st.st_mode);
    };
    if (!add(folder_)) return seen;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             folder_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator() && seen.size() < 20000; it.increment(ec))
      (void)add(it->path().string());
    std::sort(seen.begin(), seen.end());
    return seen;
  }
  std::string folder_, why_;
  std::vector<std::string> before_;
};

// Where the program's home of its own stands, for the runs of the program
// its tests start (a death test's, a fresh run's), which make none: the
// reason, or kMadeHome.
constexpr const char* kHomeState = "MORVELIN_TEST_PROGRAM_HOME";
constexpr const char* kMadeHome = "made";

std::string& HomeRefusal() {
  static std::string why = [] {
    const char* state = std::getenv(kHomeState);
    if (state == nullptr) return std::string("the test program's environment has not been set up");
    return std::string_view(state) == kMadeHome ? std::string() : std::string(state);
  }();
  return why;
}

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
    HomeRefusal() = AccountHomeOfItsOwn::Start(saved_[0].second.value_or(""));
    ::setenv(kHomeState, HomeRefusal().empty() ? kMadeHome : HomeRefusal().c_str(), 1);
    if (!HomeRefusal().empty()) MachineHomeWatch::Start(HomeRefusal());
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
    ::unsetenv(kHomeState);
    dir_.clear();
  }

 private:
  std::string dir_;
  std::pair<const char*, std::optional<std::string>> saved_[2] = {{"TMPDIR", {}}, {"TEST_TMPDIR", {}}};
};

::testing::Environment* const kProgramTmpdir = ::testing::AddGlobalTestEnvironment(new ProgramTmpdir);

}  // namespace

const std::string& AccountHomeRefusal() { return HomeRefusal(); }
}  // namespace morvelin::test_env
