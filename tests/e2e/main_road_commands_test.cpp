// The whole main road through the program's own commands: configure a
// profile, create a secret, read it, change it, roll it back, list, describe
// and delete it, against the fake platform.
#include "road.h"

namespace morvelin::e2e {
namespace {

class MainRoadCommands : public MainRoad {
 protected:
  // A HOME with the settings file only: the profile comes from configure.
  void SetUp() override {
    MainRoad::SetUp();
    std::filesystem::remove(home_.path() + "/.morvelin/profiles/default.toml");
  }

  ProcessResult Configure() {
    return Run({"configure", "--access-id", platform_->Access().accessId, "--access-key",
                platform_->Access().accessKey});
  }
};

TEST_F(MainRoadCommands, ConfigureWritesAnAccessKeyProfile) {
  auto r = Configure();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "[Warning] Using an api-key on the command line interface can be insecure\n"
            "Profile default successfully configured\n");
  const std::string profile = home_.path() + "/.morvelin/profiles/default.toml";
  EXPECT_EQ(Mode(profile), 0600);
  EXPECT_EQ(Mode(home_.path() + "/.morvelin/profiles"), 0700);
  const std::string text = ReadAll(profile);
  EXPECT_TRUE(text.starts_with("[\"default\"]\n")) << text;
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

  auto again = Run({"create-secret", "--name", "/road/db", "--value", "dup"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err, "");

  auto updated = Run({"update-secret-val", "--name", "/road/db", "--value", "two"});
  EXPECT_EQ(updated.exitCode, 0) << updated.err;
  EXPECT_EQ(updated.out, "The value of secret /road/db was successfully updated\n");
  EXPECT_EQ(Run({"get-secret-value", "--name", "/road/db"}).out, "two\n");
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
  std::set<std::string> names;
  for (const auto& it : *items) names.insert(*it.As<AnyMap>()->at("item_name").As<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"/road/db", "/road/api"}));

  auto described = Run({"describe-item", "--name", "/road/db"});
  EXPECT_EQ(described.exitCode, 0) << described.err;
  auto item = json::ParseAny(described.out);
  ASSERT_TRUE(item) << described.out;
  EXPECT_EQ(*item->As<AnyMap>()->at("item_name").As<std::string>(), "/road/db");
  EXPECT_EQ(*item->As<AnyMap>()->at("last_version").As<double>(), 3);

  auto deleted = Run({"delete-item", "--name", "/road/db"});
  EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
  EXPECT_EQ(deleted.out, "Item /road/db was successfully deleted\n");
  auto gone = Run({"get-secret-value", "--name", "/road/db"});
  EXPECT_EQ(gone.exitCode, 1);
  EXPECT_TRUE(gone.err.starts_with("failed to get the value of the requested secrets: ")) << gone.err;
}

}  // namespace
}  // namespace morvelin::e2e
