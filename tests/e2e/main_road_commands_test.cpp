// The whole main road through the program's own commands: configure a
// profile, create a secret, read it, change it, roll it back, list, describe
// and delete it, against the fake platform.
#include "road.h"

namespace morvelin::e2e {
namespace {

// Drives the program's commands one process at a time. State passes between them only through the
// profile in the test's HOME and the items held by the fake platform, so each test calls
// `Configure` before any other command.
class MainRoadCommands : public MainRoad {
 protected:
  // A HOME with the settings file only: the profile comes from configure.
  void SetUp() override {
    // The base must run first: a default profile it wrote afterwards would survive the removal.
    // Where there is no such file, `remove` returns false and does not throw, so the step holds
    // either way.
    MainRoad::SetUp();
    std::filesystem::remove(home_.path() + "/.morvelin/profiles/default.toml");
  }

  // Uses the fake platform's own access id and key, so the profile matches the account the later
  // commands reach. The result is returned unchecked; callers assert exit code 0 so that a failed
  // setup is not mistaken for a failure of the command under test.
  ProcessResult Configure() {
    return Run({"configure", "--access-id", platform_->Access().accessId, "--access-key",
                platform_->Access().accessKey});
  }
};

TEST_F(MainRoadCommands, ConfigureWritesAnAccessKeyProfile) {
  auto r = Configure();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The whole of standard output is compared, so the warning is expected here and not on standard
  // error, and any extra line fails the test.
  EXPECT_EQ(r.out,
            "[Warning] Using an api-key on the command line interface can be insecure\n"
            "Profile default successfully configured\n");
  const std::string profile = home_.path() + "/.morvelin/profiles/default.toml";
  // The profile holds the access key as plain text, as the checks below show, so file and folder
  // must be open to their owner alone.
  EXPECT_EQ(Mode(profile), 0600);
  EXPECT_EQ(Mode(home_.path() + "/.morvelin/profiles"), 0700);
  const std::string text = ReadAll(profile);
  EXPECT_TRUE(text.starts_with("[\"default\"]\n")) << text;
  // The two-space indent, the single quotes and the line end are part of each searched text. This
  // pins the exact form of the entry and rules out a value that merely begins with the expected
  // one.
  EXPECT_NE(text.find("  access_id = '" + platform_->Access().accessId + "'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  access_key = '" + platform_->Access().accessKey + "'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  access_type = 'access_key'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  legacy_signing_alg = 'false'\n"), std::string::npos) << text;
  // The settings file is left alone without --force-gateway-routing.
  EXPECT_EQ(ReadAll(home_.path() + "/.morvelin/settings").find("force_gateway_routing"), std::string::npos);
}

TEST_F(MainRoadCommands, CreateReadUpdateRollbackListDescribeDelete) {
  ASSERT_EQ(Configure().exitCode, 0);

  auto created = Run({"create-secret", "--name", "/road/db", "--value", "one"});
  EXPECT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(created.out, "A new secret named /road/db was successfully created\n");
  EXPECT_EQ(Run({"get-secret-value", "--name", "/road/db"}).out, "one\n");

  // A name already taken is refused. The wording is left open, only that something is said; the
  // later read of version 1 still giving "one" shows that "dup" did not replace it.
  auto again = Run({"create-secret", "--name", "/road/db", "--value", "dup"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err, "");

  auto updated = Run({"update-secret-val", "--name", "/road/db", "--value", "two"});
  EXPECT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_EQ(updated.out, "The value of secret /road/db was successfully updated\n");
  EXPECT_EQ(Run({"get-secret-value", "--name", "/road/db"}).out, "two\n");
  // An update adds a version and keeps the earlier one: "two" is now version 2, and version 1
  // still reads "one". The rollback below depends on this.
  EXPECT_EQ(Run({"get-secret-value", "--name", "/road/db", "--version", "1"}).out, "one\n");

  auto rolled = Run({"rollback-secret", "--name", "/road/db", "--old-version", "1"});
  EXPECT_EQ(rolled.exitCode, 0) << rolled.err;
  EXPECT_EQ(rolled.out, "Secret /road/db was successfully rolled back to version 1\n");
  EXPECT_EQ(Run({"get-secret-value", "--name", "/road/db"}).out, "one\n");

  ASSERT_EQ(Run({"create-secret", "--name", "/road/api", "--value", "k"}).exitCode, 0);
  auto listed = Run({"list-items", "--json"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  auto list = json::ParseAny(listed.out);
  ASSERT_TRUE(list) << listed.out;
  const auto* items = list->As<AnyMap>()->at("items").As<AnyList>();
  ASSERT_NE(items, nullptr) << listed.out;
  // A set, because the order of the listing is not what this test is about.
  std::set<std::string> names;
  for (const auto& it : *items) names.insert(*it.As<AnyMap>()->at("item_name").As<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"/road/db", "/road/api"}));

  auto described = Run({"describe-item", "--name", "/road/db"});
  EXPECT_EQ(described.exitCode, 0) << described.err;
  auto item = json::ParseAny(described.out);
  ASSERT_TRUE(item) << described.out;
  EXPECT_EQ(*item->As<AnyMap>()->at("item_name").As<std::string>(), "/road/db");
  // Rolling back adds a version instead of dropping the later ones: create makes 1, update makes
  // 2, and the rollback to 1 makes 3, which holds "one" again. JSON numbers are read as double.
  EXPECT_EQ(*item->As<AnyMap>()->at("last_version").As<double>(), 3);

  auto deleted = Run({"delete-item", "--name", "/road/db"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Item /road/db was successfully deleted\n");
  auto gone = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_TRUE(gone.err.starts_with("failed to get the value of the requested secrets: ")) << gone.err;
}

TEST_F(MainRoadCommands, DeleteItemVersionZeroIsTheLastVersion) {
  ASSERT_EQ(Configure().exitCode, 0);
  ASSERT_EQ(Run({"create-secret", "--name", "/road/db", "--value", "one"}).exitCode, 0);
  ASSERT_EQ(Run({"update-secret-val", "--name", "/road/db", "--value", "two"}).exitCode, 0);

  // Zero names no version of its own. With versions 1 and 2 stored, the message must give the
  // number it resolved to, 2, and the item itself must survive, unlike a delete without
  // `--version`.
  auto deleted = Run({"delete-item", "--name", "/road/db", "--version", "0"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Item /road/db version 2 was successfully deleted\n");
  // The item and its first version are still there.
  auto read = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  // With version 2 gone, a read that names no version falls back to version 1.
  EXPECT_EQ(read.out, "one\n");
}

TEST_F(MainRoadCommands, DeleteItemsWithAFailureReportsItAndFails) {
  ASSERT_EQ(Configure().exitCode, 0);
  ASSERT_EQ(Run({"create-secret", "--name", "/road/a", "--value", "1"}).exitCode, 0);

  // One name exists and one does not, so the run is a partial failure: the detail for the missing
  // item goes to standard output, the count "1 of 2" to standard error, and the exit code is 1
  // although one deletion worked.
  auto r = Run({"delete-items", "--item", "/road/a", "--item", "/road/missing"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.out.starts_with("Failed to delete item /road/missing with error: failed to delete item "
                                "/road/missing: "))
      << r.out;
  // After a partial failure no success is claimed, not even for /road/a, which was deleted.
  EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "failed to delete 1 of 2 items\n");
  // The item that could be deleted is gone all the same.
  EXPECT_EQ(Run({"get-secret-value", "--name", "/road/a"}).exitCode, 1);
}

// The refresh settings are reported on standard error: a script reading a
// value from standard output gets the value alone.
TEST_F(MainRoadCommands, RefreshSettingsDoNotReachStandardOutput) {
  ASSERT_EQ(Configure().exitCode, 0);
  ASSERT_EQ(Run({"create-secret", "--name", "/road/db", "--value", "v"}).exitCode, 0);
  auto o = Options();
  // "abc" is not a number, and the run is expected to go on with 10 seconds. The worker count, 2,
  // is valid and is reported as given.
  o.env["CACHE_UPDATE_TIMEFRAME"] = "abc";
  o.env["CACHE_SYNC_MAX_WORKERS"] = "2";
  auto r = RunMorvelin({"get-secret-value", "--name", "/road/db"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "v\n");
  // Compared in full, including the space before each line end, so a change in the wording or
  // order of these lines shows up here.
  EXPECT_EQ(r.err,
            "[cache-sync] cacheSyncTimeFrame = 10 seconds \n"
            "[cache-sync] cacheSyncMaxWorkers = 2 . prepare workers \n");
}

// Failures print their message on standard error only and exit with 1: an
// unknown item (the platform's refusal follows the command's words), and bad
// flag values, refused before anything is sent (the message alone).
TEST_F(MainRoadCommands, FailuresGoToStandardErrorOnly) {
  // With a working profile in place, the errors below come from the commands themselves and not
  // from missing credentials.
  ASSERT_EQ(Configure().exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
    bool whole;  // err is the whole of standard error, else its start
  };
  // The first six rows name an item that does not exist, so the platform's own text follows and
  // only the start is fixed. The remaining seven are refused for their flags, and their message
  // must be all that is printed.
  for (const auto& c : std::vector<Case>{
           {{"describe-item", "--name", "/nope"}, "failed to obtain item description: ", false},
           {{"delete-item", "--name", "/nope"}, "failed to delete item /nope: ", false},
           {{"update-secret-val", "--name", "/nope", "--value", "x"}, "failed to update secret value: ", false},
           {{"rollback-secret", "--name", "/nope", "--old-version", "1"}, "failed to rollback secret: ", false},
           {{"update-item", "--name", "/nope", "--description", "d"}, "failed to obtain the item: ", false},
           {{"get-tags", "--name", "/nope"}, "failed to obtain tags: ", false},
           {{"create-secret", "--name", "/x"}, "Missing required parameter - secret value can't be empty\n", true},
           {{"create-secret", "--name", "/x", "--value", "v", "--type", "blob"},
            "secret type of type blob, is not valid\n",
            true},
           {{"create-secret", "--name", "/x", "--value", "v", "--username", "u"},
            "username is for type password only\n",
            true},
           {{"get-secret-value", "--name", "/x", "--ignore-cache", "maybe"},
            "Invalid parameter value - ignore-cache should be true or false\n",
            true},
           {{"describe-item"}, "item-name or display-id or item-id must be supplied\n", true},
           {{"delete-items"}, "failed to delete items, path or items names must be specify\n", true},
           {{"list-items", "--type", "secret"},
            "invalid requested type 'secret'; valid options are: [key, static-secret, dynamic-secret, "
            "rotated-secret, ssh-cert-issuer, pki-cert-issuer, classic-key, oidc-app, certificate, wdx]\n",
            true},
       }) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    if (c.whole) {
      EXPECT_EQ(r.err, c.err) << c.args[0];
    } else {
      EXPECT_TRUE(r.err.starts_with(c.err)) << c.args[0] << ": " << r.err;
    }
  }
  // Nothing refused was created.
  auto listed = Run({"list-items", "--json"});
  // Must hold before the search below, since a failed listing with empty output would also contain
  // no "/x".
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // The quotes are part of the searched text, so only an item named exactly /x matches. That is
  // the name the three refused create-secret rows used.
  EXPECT_EQ(listed.out.find("\"/x\""), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace morvelin::e2e
