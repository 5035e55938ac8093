// A run that makes no request keeps no module: the commands that only
// change the per-user folder (configure with an access key, set-default-
// profile, unconfigure) leave their own files there and no module, and a
// command refused by its command line or its checks leaves the home as it
// was (no ~/.morvelin where there was none); the first run that makes a
// request keeps the HTTP module the program carries, once.
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>

#include "road.h"

namespace morvelin::e2e {
namespace {

namespace fs = std::filesystem;

// Every entry below `dir`, by its path there; folders end in "/".
std::set<std::string> EntriesUnder(const std::string& dir) {
  std::set<std::string> out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_directory() && !e.is_symlink()) rel += "/";
    out.insert(rel);
  }
  return out;
}

// The kept files of the modules folder: "modules/lib<name>-<32 hex>.so" and
// its record "<that>.checked".
std::set<std::string> KeptModules(const std::string& morvelinDir) {
  std::set<std::string> out;
  static const std::regex kKept(R"(^modules/lib[a-z_]+-[0-9a-f]{32}\.so(\.checked)?$)");
  for (const auto& e : EntriesUnder(morvelinDir))
    if (e.starts_with("modules/") && e != "modules/")
      out.insert(std::regex_match(e, kKept) ? e : "unexpected: " + e);
  return out;
}

class NoRequestNoModule : public MainRoad {
 protected:
  // The options of a new account: a home of its own with nothing in it.
  ProcessOptions NewAccount(const TempDir& home) const {
    ProcessOptions o = Options();
    o.home = home.path();
    return o;
  }
};

TEST_F(NoRequestNoModule, CommandsThatMakeNoRequestKeepNoModule) {
  TempDir home;
  const ProcessOptions o = NewAccount(home);
  const std::string dir = home.path() + "/.morvelin";
  auto r = RunMorvelin({"configure", "--access-id", "p-abc123", "--access-key", "xyz", "--profile", "ci"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/profiles/ci.toml"));
  r = RunMorvelin({"set-default-profile", "--profile", "ci"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir + "/settings"));
  r = RunMorvelin({"configure", "--access-id", "p-abc123", "--access-key", "xyz", "--profile", "other"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunMorvelin({"unconfigure", "--profile", "other"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir + "/profiles/other.toml"));
  EXPECT_EQ(KeptModules(dir), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(dir + "/modules"));
}

// Each refusal, on a new account and on one configured, exits 1 and leaves
// the home as it was.
TEST_F(NoRequestNoModule, ARefusedCommandLeavesTheHomeAsItWas) {
  const std::vector<std::vector<std::string>> refused = {
      {"get-secret-value", "--no-such-flag"},
      {"get-secret-value"},
      {"set-default-profile", "--name", ""},
      {"set-default-profile", "--profile", "../x"},
      {"configure", "--access-id", "p-abc123", "--access-key", "xyz", "--profile", "../x"},
      {"unconfigure", "--profile", "missing"},
      {"uid-auto-rotate", "init", "-r", "7", "--uid-token", "t"},
      // A jq expression (whose child runs the jq module) on a command line
      // refused, and a command whose profile is refused before its first
      // request.
      {"get-secret-value", "--no-such-flag", "--jq-expression", ".a | length"},
      {"get-secret-value", "--jq-expression", ".a | length"},
      {"list-items", "--profile", "../escape"},
      {"list-items", "--jq-expression", ".a | length", "--profile", "../escape"},
  };
  for (const auto& args : refused) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    TempDir fresh;
    auto r = RunMorvelin(args, NewAccount(fresh));
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(EntriesUnder(fresh.path()), std::set<std::string>{});
    const auto before = EntriesUnder(home_.path());
    r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(EntriesUnder(home_.path()), before);
  }
}

// The first request keeps the module, its file and the record of its
// check; later runs load that file as it is.
TEST_F(NoRequestNoModule, ARequestKeepsTheModuleOnce) {
  const std::string dir = home_.path() + "/.morvelin";
  ASSERT_EQ(KeptModules(dir), std::set<std::string>{}) << "after configure";
  Put("/folder/db", "value-Qm7Zt2");
  auto r = Run({"get-secret-value", "--name", "/folder/db"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "value-Qm7Zt2\n");
  const auto kept = KeptModules(dir);
  ASSERT_EQ(kept.size(), 2u);
  const std::string module = dir + "/" + *kept.begin();
  struct stat first {};
  ASSERT_EQ(::stat(module.c_str(), &first), 0);
  r = Run({"get-secret-value", "--name", "/folder/db"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(KeptModules(dir), kept);
  struct stat second {};
  ASSERT_EQ(::stat(module.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
}

}  // namespace
}  // namespace morvelin::e2e
