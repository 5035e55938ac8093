// What runs leave in an account's home where the account database says
// something other than the common case: under sudo, whatever a run leaves in
// the home of the account SUDO_USER names is that account's, and a refused
// run leaves no lock; an account the database does not know, or whose home
// is not there, uninstalls its rotation where nothing is installed. Each
// test runs the program in a mount namespace of its own, with a copy of the
// account database bound over /etc/passwd (and the system told to read
// accounts from that file alone) that holds a throwaway account no file of
// the machine's belongs to.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/testing/account_database.h"
#include "core/testing/mount_namespace.h"
#include "core/testing/skip.h"
#include "process.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;

using test_env::kThrowawayUid;
using test_env::kThrowawayGid;
constexpr const char* kThrowaway = test_env::kThrowawayAccount;

// Every entry below `dir` (and `dir` itself) but `except` that is not owned
// by `uid`:`gid`, one a line with its owner; empty where there is none.
std::string NotOwnedBy(const std::string& dir, uid_t uid, gid_t gid, const std::string& except = "") {
  std::string out;
  auto judge = [&](const fs::path& p) {
    struct stat st {};
    if (p == except) {
    } else if (::lstat(p.c_str(), &st) != 0) {
      out += p.string() + ": " + std::strerror(errno) + "\n";
    } else if (st.st_uid != uid || st.st_gid != gid) {
      out += p.string() + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + "\n";
    }
  };
  judge(dir);
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) judge(e.path());
  if (ec) out += dir + ": " + ec.message() + "\n";
  return out;
}

// Every entry below `dir`, by its path.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Under sudo (root, SUDO_USER naming the account), a read of the settings
// without a profile (list-roles) and rotations refused (of the user's file,
// which holds no token; of a third account's file in the user's home) leave
// in the user's home nothing the user does not own: no folder made by a
// look-up, the lock beside the user's file the user's, no lock beside the
// file refused by its owner; on a home with nothing of the program's and on
// one with settings alike.
TEST(AccountFilesUnderSudo, NothingInTheUsersHomeIsAnotherAccounts) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("a run under sudo takes root");
  TempDir scratch, rootHome;
  const std::string database = scratch.path() + "/passwd";
  const struct Case {
    std::string what;
    bool settings;
  } cases[] = {{"a home with nothing of the program's", false}, {"a home with settings", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string home = scratch.path() + "/home-" + std::to_string(c.settings);
    ASSERT_TRUE(fs::create_directory(home));
    if (c.settings) {
      fs::create_directories(home + "/.morvelin");
      std::ofstream(home + "/.morvelin/settings") << "dns = \"127.0.0.1\"\nprotocol = \"http\"\nport = \"1\"\n";
    }
    std::ofstream(home + "/tok") << "u-not-a-token\n";
    ASSERT_EQ(::chmod((home + "/tok").c_str(), 0600), 0);
    const std::string third = home + "/third-tok";
    std::ofstream(third) << "u-not-a-token\n";
    for (const auto& e : fs::recursive_directory_iterator(home))
      ASSERT_EQ(::lchown(e.path().c_str(), kThrowawayUid, kThrowawayGid), 0);
    ASSERT_EQ(::chown(third.c_str(), kThrowawayUid + 1, kThrowawayGid + 1), 0);
    ASSERT_EQ(::chmod(third.c_str(), 0600), 0);
    ASSERT_EQ(::chown(home.c_str(), kThrowawayUid, kThrowawayGid), 0);
    ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
    test_env::WriteAccountDatabase(database, -1,
                                   std::string(kThrowaway) + ":x:" + std::to_string(kThrowawayUid) + ":" +
                                       std::to_string(kThrowawayGid) + "::" + home + ":/bin/sh");
    ProcessOptions o;
    o.home = rootHome.path();
    o.env["SUDO_USER"] = kThrowaway;
    o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    o.timeoutSeconds = 30;
    const std::string got = test_env::WithAccountDatabase(database, [&] {
      std::string report;
      auto r = RunMorvelin({"list-roles"}, o);
      report += "list-roles " + std::to_string(r.exitCode != 0) + "\n";
      r = RunMorvelin({"uid-rotate-token", "-i", home + "/tok", "-o", home + "/tok"}, o);
      report += "uid-rotate-token " + std::to_string(r.exitCode) + "\n";
      r = RunMorvelin({"uid-rotate-token", "-i", third, "-o", third}, o);
      report += "uid-rotate-token of a third account's " + std::to_string(r.exitCode) + ": " + r.err;
      return report;
    });
    if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
    EXPECT_EQ(got, "list-roles 1\nuid-rotate-token 1\nuid-rotate-token of a third account's 1: failed to write "
                   "universal identity child token to file: cannot lock the token file " +
                       third + ": open " + third + ": refused, another account can change it: the file " + third +
                       " belongs to uid " + std::to_string(kThrowawayUid + 1) + "; fix: chown " + kThrowaway + " " +
                       third + " && chmod 600 " + third + "\n");
    EXPECT_EQ(NotOwnedBy(home, kThrowawayUid, kThrowawayGid, third), "");
    EXPECT_FALSE(fs::exists(third + ".lock"));
    EXPECT_FALSE(fs::exists(home + "/.morvelin/profiles"));
    EXPECT_EQ(fs::file_size(home + "/tok"), 14u);
    EXPECT_EQ(fs::file_size(third), 14u);
  }
}

// Where nothing is installed, `uid-auto-rotate uninstall` succeeds for an
// account the database does not know (a container run as an arbitrary
// uid) and for one whose home is not there, says where it looked, and makes
// no home; `init` for such an account fails naming the uid and why, before
// it writes anything. No scheduler of the machine's is seen (no crontab or
// systemctl on PATH, the system's cron and units folders empty).
TEST(AccountFilesUninstall, NothingInstalledSucceedsWithoutAHome) {
  if (::geteuid() != 0) MORVELIN_SKIP_UNLESS_CI("binding a copy of the account database takes root");
  TempDir scratch, home;
  const std::string database = scratch.path() + "/passwd";
  const std::string missing = scratch.path() + "/no-home";
  fs::create_directories(scratch.path() + "/bin");
  const struct Case {
    std::string what, entry, why;
  } cases[] = {
      {"an unknown uid", "", "user: unknown userid 0"},
      {"a home that is not there", "root:x:0:0:root:" + missing + ":/bin/sh",
       "user: the home " + missing + " the account database names for uid 0 cannot be used: no such file or "
                                     "directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_env::WriteAccountDatabase(database, 0, c.entry);
    ProcessOptions o;
    o.home = home.path();
    o.env["PATH"] = scratch.path() + "/bin";
    o.env["XDG_CONFIG_HOME"] = home.path() + "/xdg";
    o.env["MORVELIN_CLI_NON_INTERACTIVE"] = "true";
    o.timeoutSeconds = 30;
    const std::string got = test_env::WithAccountDatabase(
        database,
        [&] {
          auto r = RunMorvelin({"uid-auto-rotate", "uninstall", "-i", home.path() + "/tok"}, o);
          std::string report = std::to_string(r.exitCode) + "\n" + r.err;
          const auto before = Entries(home.path());
          r = RunMorvelin({"uid-auto-rotate", "init", "--uid-token", "u-t", "-r", "60", "-i", home.path() + "/tok",
                           "--cron-mode", "system"},
                          o);
          report += "init " + std::to_string(r.exitCode) + ": " + r.err;
          if (Entries(home.path()) != before) report += "init wrote in the home\n";
          return report;
        },
        {"/etc/cron.d", "/etc/systemd/system"});
    if (got.starts_with(test_env::kNoNamespace)) MORVELIN_SKIP_UNLESS_CI(got);
    EXPECT_TRUE(got.starts_with("0\n")) << got;
    EXPECT_NE(got.find("warning: cannot lock the rotation schedulers: " + c.why), std::string::npos) << got;
    EXPECT_NE(got.find("no rotation job of this account was found in its crontab, the system's cron folder, its "
                       "systemd user units"),
              std::string::npos)
        << got;
    EXPECT_TRUE(got.ends_with("init 1: cannot lock the rotation schedulers: " + c.why + "\n")) << got;
    EXPECT_FALSE(fs::exists(missing));
  }
}

}  // namespace
}  // namespace morvelin::e2e
