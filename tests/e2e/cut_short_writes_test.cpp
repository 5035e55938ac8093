// A write of the program's own files cut short between its temporary and
// the rename (the program killed there) leaves the temporary, with what it
// held; the next run that takes the folder's lock removes it, and leaves a
// younger one (another run's write may be under way) and another account's.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "core/testing/skip.h"
#include "road.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;

using CutShortWrites = MainRoad;

// The names in `folder` that begin with `head`.
std::vector<std::string> NamesStartingWith(const std::string& folder, const std::string& head) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with(head)) out.push_back(e.path().string());
  return out;
}

void Age(const std::string& path, int seconds) {
  const struct timespec when[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Another account's temporary is planted only where the test may give a
// file to another account (root, and the accounts of scripts/test-accounts);
// the rest runs for anyone.
TEST_F(CutShortWrites, TheNextRunRemovesWhatAKilledWriteLeft) {
  const passwd* const other = ::geteuid() == 0 ? ::getpwnam("morvelin-inv-alice") : nullptr;
  const std::string dir = home_.path() + "/.morvelin/";
  const std::string key = platform_->Access().accessKey;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string folder, file, secret;
    fs::perms mode;
  } cases[] = {
      {"a profile",
       {"configure", "--profile", "ci", "--access-id", platform_->Access().accessId, "--access-key", key},
       dir + "profiles/", "ci.toml", key, fs::perms::owner_read | fs::perms::owner_write},
      // The settings file keeps its mode (0644: it holds no secret).
      {"the settings", {"set-default-profile", "--profile", "ci"}, dir, "settings", "default_profile",
       fs::status(dir + "settings").permissions() & fs::perms::all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions killed = Options();
    killed.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_KILL_AT_RENAME_SHIM);
    killed.env["MORVELIN_TEST_KILL_AT_RENAME_TO"] = c.file;
    auto r = RunMorvelin(c.args, killed);
    ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
    // What the write left: its temporary, with what it was to hold.
    const auto left = NamesStartingWith(c.folder, "." + c.file + ".tmp-");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(ReadAll(left[0]).find(c.secret), std::string::npos);
    EXPECT_EQ(fs::status(left[0]).permissions() & fs::perms::all, c.mode);
    // A minute later; beside it a younger one and another account's.
    Age(left[0], 61);
    const std::string young = c.folder + "." + c.file + ".tmp-Yng123";
    const std::string theirs = c.folder + "." + c.file + ".tmp-Thr456";
    std::ofstream(young) << "y";
    if (other != nullptr) {
      std::ofstream(theirs) << "t";
      ASSERT_EQ(::chown(theirs.c_str(), other->pw_uid, other->pw_gid), 0);
      Age(theirs, 3600);
    }

    r = Run(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(left[0]));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_EQ(fs::exists(theirs), other != nullptr);
    EXPECT_NE(ReadAll(c.folder + c.file).find(c.secret), std::string::npos);
    fs::remove(young);
    fs::remove(theirs);
  }
  if (other == nullptr)
    MORVELIN_SKIP_UNLESS_CI("another account's temporary was not planted: that takes root and scripts/test-accounts");
}

// The credentials folder's writes take no lock: a login that saves its
// credentials first removes what a write cut short left there.
TEST_F(CutShortWrites, ALoginRemovesAStaleTemporaryOfTheCredentialsFolder) {
  Put("/road/db", "kept");
  const std::string folder = home_.path() + "/.morvelin/.tmp_creds/";
  const std::string stale = folder + ".default-p-1.tmp-St4le9", young = folder + ".default-p-1.tmp-Yng123";
  std::ofstream(stale) << "{\"token\":\"t-left\"}";
  std::ofstream(young) << "{}";
  Age(stale, 120);
  fs::remove(CredsFile());  // the run logs in and saves its credentials
  auto r = Run({"get-secret-value", "--name", "/road/db"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "kept\n");
  EXPECT_TRUE(fs::exists(CredsFile()));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(young));
}

}  // namespace
}  // namespace morvelin::e2e
