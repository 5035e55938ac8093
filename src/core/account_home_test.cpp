// The test program's own home for root (core/testing/account_home.h,
// core/testing/program_tmpdir.cpp): what a test of the program as root sees
// of root's home, and what a test that needs it meets where the program
// could not make one.
#include "core/testing/account_home.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/magic.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/mount_namespace.h"
#include "core/testing/skip.h"

namespace morvelin::test_env {
namespace {

namespace fs = std::filesystem;

std::string RootHome() {
  const struct passwd* pw = ::getpwuid(0);
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

// The mount at `path` in this namespace, as /proc/self/mountinfo gives it:
// "<source> <options>", "" where none is mounted there.
std::string MountAt(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string found;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string id, parent, dev, root, point, options;
    words >> id >> parent >> dev >> root >> point >> options;
    if (point != path) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    std::string type, source;
    tail >> type >> source;
    found = source + " " + options;  // the last one mounted there is the one seen
  }
  return found;
}

// As root, root's home is a file system of the program's own: what a test
// writes in its per-user folder lands there, and the entries of the
// machine's home are bound at their names, read-only but for the ones that
// hold the program, its working folder or its temporary folder.
TEST(AccountHomeOfItsOwn, RootsHomeIsTheProgramsOwnWithTheMachinesEntriesReadOnly) {
  MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  const std::string home = RootHome();
  ASSERT_FALSE(home.empty());
  EXPECT_TRUE(MountAt(home).starts_with("morvelin-test-home ")) << MountAt(home);
  struct statfs sf {};
  ASSERT_EQ(::statfs(home.c_str(), &sf), 0) << std::strerror(errno);
  EXPECT_EQ(sf.f_type, TMPFS_MAGIC);
  // The per-user folder is empty as each test starts; no shell start-up
  // file of the machine's runs in a shell the tests start.
  EXPECT_FALSE(fs::exists(home + "/.morvelin"));
  for (const char* startup : {".bashrc", ".profile", ".bash_profile"})
    EXPECT_FALSE(fs::exists(home + "/" + startup)) << startup;
  std::error_code ec;
  const std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
  for (const auto& e : fs::directory_iterator(home)) {
    if (e.is_symlink()) continue;
    const std::string path = e.path().string();
    const std::string mount = MountAt(path);
    const char* tmp = std::getenv("TMPDIR");
    bool holdsProgram = false;
    for (const std::string& p : {exe, fs::current_path().string(), std::string(tmp != nullptr ? tmp : "")})
      holdsProgram = holdsProgram || p.starts_with(path + "/");
    SCOPED_TRACE(path + ": " + mount);
    ASSERT_FALSE(mount.empty()) << "an entry of the program's own home that is no bind of the machine's";
    const std::string options = mount.substr(mount.find(' ') + 1);
    if (!holdsProgram) {
      EXPECT_NE(("," + options + ",").find(",ro,"), std::string::npos);
    }
  }
}

// Runs this test program again for the calling test alone, as root without
// CAP_SYS_ADMIN (dropped from the bounding set, which an exec as root takes
// its rights from), with `step` in MORVELIN_TEST_HOME_STEP and CI as `ci`
// ("" unset): its exit status and output.
std::string RunWithoutTheRightToMount(const std::string& step, const std::string& ci) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  std::vector<std::string> args = {self, "--gtest_filter=" + std::string(test->test_suite_name()) + "." + test->name()};
  std::vector<std::string> env = {"MORVELIN_TEST_HOME_STEP=" + step};
  if (!ci.empty()) env.push_back("CI=" + ci);
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view v(*e);
    // A run that makes its own environment, not one started by this one.
    if (v.starts_with("MORVELIN_TEST_PROGRAM_") || v.starts_with("MORVELIN_TEST_HOME_STEP=") ||
        v.starts_with("CI=") || v.starts_with("GTEST_"))
      continue;
    env.emplace_back(v);
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t pid = ::fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    if (::prctl(PR_CAPBSET_DROP, CAP_SYS_ADMIN, 0, 0, 0) != 0) ::_exit(120);
    ::execve(self.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + "\n" + got;
}

// The name at the top of `home` of the entry holding this program (a
// checkout below the home); "" where it lies elsewhere.
std::string EntryHoldingTheProgram(const std::string& home) {
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  if (!self.starts_with(home + "/")) return "";
  const std::string rest = self.substr(home.size() + 1);
  return rest.substr(0, rest.find('/'));
}

// What this program's steps write in root's home, run as the test below
// asks: a test that says it needs the program's own home, then writes in
// it, and one that writes there without saying so.
void HomeStep(const std::string& step) {
  if (step == "declared") {
    MORVELIN_NEEDS_OWN_ACCOUNT_HOME();
  } else if (step != "undeclared") {
    FAIL() << "no step " << step;
  }
  fs::create_directories(RootHome() + "/.morvelin/kept-tokens");
  std::ofstream(RootHome() + "/.morvelin/kept-tokens/written-by-the-step-Qx81") << "x";
}

// Run as root without the right to make a mount namespace (a container's
// default), in a namespace of this test's own where root's home is a
// folder of the test's: the test that needs the program's own home fails
// under CI naming why, and is skipped with those words elsewhere, having
// written nothing there; one that writes in the home without saying so
// fails, named with the same reason. The home is left as it was each time
// but for that last write.
TEST(AccountHomeOfItsOwn, WithoutTheRightToMountATestThatNeedsItFailsNamingWhy) {
  if (const char* step = std::getenv("MORVELIN_TEST_HOME_STEP")) return HomeStep(step);
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("dropping a right of root's takes root");
  const std::string home = RootHome();
  ASSERT_FALSE(home.empty() || home == "/") << "root's home: " << home;
  const std::string why =
      "this test writes in the home the account database names, and the test program has no home of its own for "
      "it: no mount namespace of its own (unshare: Operation not permitted; making one takes CAP_SYS_ADMIN)";
  struct Case {
    const char* step;
    const char* ci;
    std::string exit, line, left;
  };
  const std::vector<Case> cases = {
      {"declared", "true", "exit 1", why, ""},
      {"declared", "", "exit 0", why, ""},
      {"undeclared", "", "exit 1",
       "the test changed " + home + "/.morvelin, the machine's, which no test may: it needs the test program's own "
       "home for its account (MORVELIN_NEEDS_OWN_ACCOUNT_HOME), and there is none: no mount namespace of its own "
       "(unshare: Operation not permitted; making one takes CAP_SYS_ADMIN)",
       ".morvelin/kept-tokens/written-by-the-step-Qx81 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + ", CI=" + c.ci);
    // A checkout below the home stays where it is in the test's home (bound
    // at its name), so that the program run again finds itself, its
    // libraries and its working folder; it is not judged.
    const std::string checkout = EntryHoldingTheProgram(home);
    const std::string report = InChildNamespaces([&] {
      const int held = ::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (held < 0) return "open of " + home + ": " + std::strerror(errno);
      if (::mount("account-home-test", home.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0700") != 0) {
        ::close(held);
        return std::string(kNoNamespace) + "tmpfs over " + home + ": " + std::strerror(errno);
      }
      if (!checkout.empty()) {
        const std::string at = home + "/" + checkout;
        const std::string from = "/proc/self/fd/" + std::to_string(held) + "/" + checkout;
        if (::mkdir(at.c_str(), 0700) != 0 || ::mount(from.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
          ::close(held);
          return "the bind of " + at + ": " + std::strerror(errno);
        }
      }
      ::close(held);
      std::ofstream(home + "/as-it-was") << "kept";
      std::string out = RunWithoutTheRightToMount(c.step, c.ci) + "\nleft:";
      for (auto e = fs::recursive_directory_iterator(home); e != fs::recursive_directory_iterator(); ++e) {
        if (e.depth() == 0 && !checkout.empty() && e->path().filename() == checkout) {
          e.disable_recursion_pending();
          continue;
        }
        if (e->is_regular_file() && e->path().filename() != "as-it-was")
          out += " " + fs::relative(e->path(), home).string() + " ";
      }
      std::ifstream kept(home + "/as-it-was");
      out += std::string(std::istreambuf_iterator<char>(kept), {}) == "kept" ? "\nkept" : "\nchanged";
      return out;
    });
    if (report.starts_with(kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(report);
    EXPECT_TRUE(report.starts_with(c.exit + "\n")) << report;
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
    EXPECT_NE(report.find("\nleft:" + (c.left.empty() ? std::string() : " " + c.left) + "\nkept"), std::string::npos)
        << report;
  }
}

}  // namespace
}  // namespace morvelin::test_env
