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
#include "gateway_road.h"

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

// The options of a run killed where it renames a temporary onto `name`.
ProcessOptions KilledAtRenameTo(ProcessOptions o, const std::string& name) {
  o.env["LD_PRELOAD"] = fake::PreloadAfterSanitizerRuntime(MORVELIN_E2E_KILL_AT_RENAME_SHIM);
  o.env["MORVELIN_TEST_KILL_AT_RENAME_TO"] = name;
  return o;
}

// Another account to plant a file of; none where the test cannot give one.
const passwd* OtherAccount() {
  const passwd* other = ::getpwnam("nobody");
  return ::geteuid() == 0 && other != nullptr && other->pw_uid != 0 ? other : nullptr;
}

// Beside `stale` (a temporary a killed run left), a younger one of the same
// write and an hour-old one of another account's, with the program's own
// marked names: what a sweep must leave.
std::vector<std::string> PlantKept(const std::string& folder, const std::string& head, const passwd& other) {
  const std::string young = folder + head + "Yng123", theirs = folder + head + "Thr456";
  std::ofstream(young) << "y";
  std::ofstream(theirs) << "t";
  EXPECT_EQ(::chown(theirs.c_str(), other.pw_uid, other.pw_gid), 0);
  Age(theirs, 3600);
  return {young, theirs};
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
    const auto left = NamesStartingWith(c.folder, "." + c.file + ".morvelin-tmp-");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(ReadAll(left[0]).find(c.secret), std::string::npos);
    EXPECT_EQ(fs::status(left[0]).permissions() & fs::perms::all, c.mode);
    // A minute later; beside it a younger one and another account's.
    Age(left[0], 61);
    const std::string young = c.folder + "." + c.file + ".morvelin-tmp-Yng123";
    const std::string theirs = c.folder + "." + c.file + ".morvelin-tmp-Thr456";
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
  const std::string stale = folder + ".default-p-1.morvelin-tmp-St4le9", young = folder + ".default-p-1.morvelin-tmp-Yng123";
  // The folder of an earlier login (configure with an access key saves no
  // credentials, and makes no folder for them).
  ASSERT_TRUE(fs::create_directories(folder));
  fs::permissions(folder, fs::perms::owner_all);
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

// A run that only reads the profiles and the settings (reads take no lock)
// removes what a killed write left in their folders: an access key in a
// profile's temporary goes with the next run, not the next profile write.
TEST_F(CutShortWrites, ARunThatReadsTheFoldersRemovesWhatAKilledWriteLeft) {
  const passwd* other = OtherAccount();
  if (other == nullptr) MORVELIN_SKIP_UNLESS_CI("planting another account's temporary takes root");
  Put("/road/db", "kept");
  const std::string dir = home_.path() + "/.morvelin/";
  const std::string key = platform_->Access().accessKey;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string folder, file, secret;
  } cases[] = {
      {"a profile",
       {"configure", "--profile", "ci", "--access-id", platform_->Access().accessId, "--access-key", key},
       dir + "profiles/", "ci.toml", key},
      {"the settings", {"set-default-profile", "--profile", "default"}, dir, "settings", "default_profile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = RunMorvelin(c.args, KilledAtRenameTo(Options(), c.file));
    ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
    const auto left = NamesStartingWith(c.folder, "." + c.file + ".morvelin-tmp-");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(ReadAll(left[0]).find(c.secret), std::string::npos);
    Age(left[0], 120);
    const auto kept = PlantKept(c.folder, "." + c.file + ".morvelin-tmp-", *other);

    r = Run({"get-secret-value", "--name", "/road/db"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "kept\n");
    EXPECT_FALSE(fs::exists(left[0]));
    for (const auto& k : kept) EXPECT_TRUE(fs::exists(k)) << k;
    for (const auto& k : kept) fs::remove(k);
  }
}

// A run killed where it writes the record of a kept module file's check
// leaves that write's temporary in the modules folder; the next run that
// writes the record again removes it (it compares the file, since no
// record answers), and leaves a younger one and another account's.
TEST_F(CutShortWrites, TheNextRecordOfAKeptModulesCheckRemovesWhatAKilledOneLeft) {
  const passwd* other = OtherAccount();
  if (other == nullptr) MORVELIN_SKIP_UNLESS_CI("planting another account's temporary takes root");
  Put("/road/db", "kept");
  // The first request keeps the HTTP module.
  ASSERT_EQ(Run({"get-secret-value", "--name", "/road/db"}).exitCode, 0);
  const std::string folder = home_.path() + "/.morvelin/modules/";
  std::string module;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().starts_with("libmorvelin_http-") && e.path().extension() == ".so")
      module = e.path().filename().string();
  ASSERT_FALSE(module.empty()) << "the request kept the HTTP module";
  const std::string record = module + ".checked";
  struct stat kept {};
  ASSERT_EQ(::stat((folder + module).c_str(), &kept), 0);
  fs::remove(folder + record);

  auto r = RunMorvelin({"get-secret-value", "--name", "/road/db"}, KilledAtRenameTo(Options(), record));
  ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
  const auto left = NamesStartingWith(folder, "." + record + ".morvelin-tmp-");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(ReadAll(left[0]).find(" " + std::to_string(kept.st_ino) + " "), std::string::npos);
  EXPECT_FALSE(fs::exists(folder + record));
  Age(left[0], 120);
  const auto planted = PlantKept(folder, "." + record + ".morvelin-tmp-", *other);

  r = Run({"get-secret-value", "--name", "/road/db"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "kept\n");
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_TRUE(fs::exists(folder + record));
  for (const auto& k : planted) EXPECT_TRUE(fs::exists(k)) << k;
  for (const auto& k : planted) fs::remove(k);
}

// A first load of the HTTP module killed where its file is written leaves
// that write's temporary in the modules folder; the next run, soon after,
// writes the file and leaves the young temporary; once it is old, the next
// run, which writes nothing (the file kept and its record answering),
// removes it as the program's marked temporaries go.
TEST_F(CutShortWrites, AKilledFirstWriteOfAModuleIsRemovedByALaterRunOnceItIsOld) {
  Put("/road/db", "kept");
  const std::string folder = home_.path() + "/.morvelin/modules/";
  ASSERT_FALSE(fs::exists(folder)) << "no request was made yet";
  // The file is named for the build: a first request tells its name, and
  // the folder goes again.
  auto r = Run({"get-secret-value", "--name", "/road/db"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string module;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".so") module = e.path().filename().string();
  ASSERT_TRUE(module.starts_with("libmorvelin_http-")) << module;
  fs::remove_all(folder);
  r = RunMorvelin({"get-secret-value", "--name", "/road/db"}, KilledAtRenameTo(Options(), module));
  ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
  const auto left = NamesStartingWith(folder, "." + module + ".morvelin-tmp-");
  ASSERT_EQ(left.size(), 1u);
  r = Run({"get-secret-value", "--name", "/road/db"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(left[0])) << "a young temporary may be another run's write";
  Age(left[0], 120);
  r = Run({"get-secret-value", "--name", "/road/db"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "kept\n");
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_TRUE(NamesStartingWith(folder, ".").empty());
}

// Beside a token file the user keeps files of their own ("<file>.tmp.backup"
// and ".tmp.before", two hours old): no rotation takes them for its
// temporaries. A rotation killed while it writes the token it keeps beside
// the file (a new file, written through a temporary; the token file itself
// is there and is written in place) leaves that write's temporary, holding
// a token: the next rotation of the file removes it, and leaves a younger
// one and another account's.
TEST_F(CutShortWrites, ARotationRemovesOnlyItsOwnStaleTemporariesBesideTheTokenFile) {
  const passwd* other = OtherAccount();
  if (other == nullptr) MORVELIN_SKIP_UNLESS_CI("planting another account's temporary takes root");
  const auto root = platform_->Uid().NewRoot(60, "2099-01-01 00:00:00 UTC");
  const std::string folder = home_.path() + "/tokens/";
  fs::create_directories(folder);
  const std::string file = folder + "uid-token";
  std::ofstream(file) << root.token;
  const std::vector<std::string> users = {file + ".tmp.backup", file + ".tmp.before"};
  for (const auto& u : users) {
    std::ofstream(u) << "the user's own file " << u;
    Age(u, 7200);
  }
  const struct {
    const char* what;
    std::vector<std::string> args;
  } commands[] = {
      {"uid-auto-rotate-rotate", {"uid-auto-rotate-rotate", "-i", file}},
      {"uid-rotate-token -o", {"uid-rotate-token", "-i", file, "-o", file}},
  };
  for (const auto& c : commands) {
    for (const std::string written : {".uid-token.morvelin-kept-token"}) {
      SCOPED_TRACE(std::string(c.what) + ", killed writing " + written);
      auto r = RunMorvelin(c.args, KilledAtRenameTo(Options(), written));
      ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
      const auto killedAt = NamesStartingWith(folder, written + ".morvelin-tmp-");
      ASSERT_EQ(killedAt.size(), 1u);
      EXPECT_TRUE(ReadAll(killedAt[0]).starts_with("u-")) << "the temporary holds a token";
      // Killed before the new token came: whatever else the run made ready
      // beside the token file goes too.
      auto left = NamesStartingWith(folder, "uid-token.morvelin-tmp-");
      left.push_back(killedAt[0]);
      for (const auto& l : left) Age(l, 120);
      const auto kept = PlantKept(folder, written + ".morvelin-tmp-", *other);

      r = RunMorvelin(c.args, Options());
      ASSERT_EQ(r.exitCode, 0) << r.err;
      for (const auto& l : left) EXPECT_FALSE(fs::exists(l)) << l;
      for (const auto& k : kept) EXPECT_TRUE(fs::exists(k)) << k;
      for (const auto& u : users) EXPECT_EQ(ReadAll(u), "the user's own file " + u);
      EXPECT_EQ(platform_->Uid().RootToken(root.accessId), ReadAll(file));
      for (const auto& k : kept) fs::remove(k);
    }
  }
}

using CutShortFragmentWrites = GatewayConfig;

// A download of the customer fragments killed at its rename leaves its
// temporary, holding the fragments; the next download into the folder
// removes it and a stale one of a rewrap's there, and leaves a younger one,
// another account's and the user's "customer_fragments.json.tmp.backup".
TEST_F(CutShortFragmentWrites, TheNextDownloadRemovesWhatAKilledWriteLeftInItsFolder) {
  const passwd* other = OtherAccount();
  if (other == nullptr) MORVELIN_SKIP_UNLESS_CI("planting another account's temporary takes root");
  gw_->SetPart("/config/cf", R"({"customer_fragments":[{"id":"cf-1","value":"s3cr-Fr4g"}]})");
  const std::string folder = home_.path() + "/cf/";
  fs::create_directories(folder);
  const std::vector<std::string> args = {"gateway-download-customer-fragments", "-f", folder, "--gateway-url",
                                         gw_->BaseUrl()};
  auto r = RunMorvelin(args, KilledAtRenameTo(Options(), "customer_fragments.json"));
  ASSERT_EQ(r.exitCode, 128 + SIGKILL) << r.err;
  const auto left = NamesStartingWith(folder, ".customer_fragments.json.morvelin-tmp-");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(ReadAll(left[0]).find("s3cr-Fr4g"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder + "customer_fragments.json"));
  Age(left[0], 120);
  // A rewrap's, of the name it gives its temporaries (a kill at its write
  // is shown by the rewrap's own test).
  const std::string rewraps = folder + "customer_fragments-morvelin-tmp-Rw4p99.tmp";
  std::ofstream(rewraps) << "s3cr-Fr4g";
  Age(rewraps, 120);
  auto kept = PlantKept(folder, ".customer_fragments.json.morvelin-tmp-", *other);
  const std::string users = folder + "customer_fragments.json.tmp.backup";
  std::ofstream(users) << "the user's";
  Age(users, 7200);
  kept.push_back(users);

  r = Run(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(ReadAll(folder + "customer_fragments.json").find("s3cr-Fr4g"), std::string::npos);
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_FALSE(fs::exists(rewraps));
  for (const auto& k : kept) EXPECT_TRUE(fs::exists(k)) << k;
}

}  // namespace
}  // namespace morvelin::e2e
