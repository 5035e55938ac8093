#include "client/commands/items/update_secret_val.h"

#include <gtest/gtest.h>

#include "client/commands/common/items_write_test_support.h"

namespace morvelin::commands {
namespace {

using UpdateSecretValTest = testing::ItemWriteTest;

TEST_F(UpdateSecretValTest, PlainUpdate) {
  auto r = Run({"update-secret-val", "--name", "s", "--value", "v"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "The value of secret s was successfully updated\n");
  ASSERT_EQ(platform->valueUpdates.size(), 1u);
  const auto& in = platform->valueUpdates[0];
  EXPECT_EQ(in.SecretName, "s");
  EXPECT_EQ(in.NewSecretValue, "v");
  EXPECT_EQ(in.Format, types::StaticSecretFormat("text"));
  EXPECT_FALSE(in.CreateNewVersion.has_value());
  EXPECT_EQ(in.ProtectionKey, "");
  EXPECT_EQ(in.LastVersionNumber, 0);
}

TEST_F(UpdateSecretValTest, NewVersionChoice) {
  struct Case {
    std::vector<std::string> flags;
    std::optional<bool> sent;
  };
  const std::vector<Case> cases = {
      {{"--keep-prev-version", "false"}, false},
      {{"--new-version"}, true},
      {{"--new-version", "--keep-prev-version", "false"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"update-secret-val", "-n", "s", "-v", "v", "--last-version", "4"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(platform->valueUpdates.back().CreateNewVersion, c.sent);
    EXPECT_EQ(platform->valueUpdates.back().LastVersionNumber, 4);
  }
}

TEST_F(UpdateSecretValTest, PasswordKindRebuildsTheValue) {
  auto r = Run({"update-secret-val", "-n", "s", "-p", "new"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(platform->valueUpdates.at(0).NewSecretValue, R"({"password":"new"})");
  EXPECT_EQ(platform->valueUpdates.at(0).DisplayMetadata, "");
}

TEST_F(UpdateSecretValTest, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-n", "s", "-v", "v", "--keep-prev-version", "maybe"}, "invalid keep-prev-version. Valid options [true, false]"},
      {{"-n", "s"}, "Missing required parameter - secret value can't be empty"},
      {{"-n", "s", "-u", "alice"}, "Missing required parameter for corvane - password can't be empty"},
      {{"-n", "s", "-v", "{", "--format", "json"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"update-secret-val"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    ASSERT_TRUE(r.err);
    if (!c.message.empty()) {
      EXPECT_EQ(r.err->Message(), c.message);
    }
  }
  EXPECT_TRUE(platform->valueUpdates.empty());

  platform->updateErr = Errorf("item not found");
  auto r = Run({"update-secret-val", "-n", "s", "-v", "v"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to update secret value: item not found");
}

using RollbackSecretTest = testing::ItemWriteTest;

TEST_F(RollbackSecretTest, RollsBackAndReports) {
  auto r = Run({"rollback-secret", "-n", "s", "-v", "2", "--accessibility", "personal"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "Secret s was successfully rolled back to version 2\n");
  ASSERT_EQ(platform->rollbacks.size(), 1u);
  EXPECT_EQ(platform->rollbacks[0].ItemName, "s");
  EXPECT_EQ(platform->rollbacks[0].OldSecretVersion, 2);
  EXPECT_EQ(platform->rollbacks[0].ItemAccessibility, types::ItemAccessibility(1));

  r = Run({"rollback-secret", "-n", "s", "-v", "2", "--json"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"name\": \"s\",\n  \"version\": 2\n}\n");

  platform->rollbackErr = Errorf("no such version");
  r = Run({"rollback-secret", "-n", "s", "-v", "9"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to rollback secret: no such version");
}

}  // namespace
}  // namespace morvelin::commands
