#include "client/commands/access/role_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/context.h"
#include "client/commands/access/role_rules.h"

#include "client/commands/common/items_read_test_support.h"

namespace morvelin::commands {
namespace {

// One role kept in memory; the n-th role update and the delete can fail.
class RolePlatform : public client::testing::FakeClient {
 public:
  std::optional<types::Role> role;
  std::vector<std::string> calls;
  int failUpdateNumber = 0;  // 1-based; 0: none fails
  std::optional<std::string> deleteError;
  int updates = 0;

  Result<sdk::CreateRoleOutput> CreateRole(const types::CreateRoleInput& in) override {
    calls.push_back("create");
    role = types::Role{};
    role->RoleName = in.Name;
    role->Comment = in.Comment;
    return sdk::CreateRoleOutput{};
  }
  Result<types::GetRoleOutput> GetRole(const types::GetRoleInput&) override {
    calls.push_back("get");
    if (!role) return Fail("404 role not found");
    types::GetRoleOutput out;
    out.Role = role;
    return out;
  }
  Result<sdk::UpdateRoleOutput> UpdateRole(const types::UpdateRoleInput& in) override {
    calls.push_back("update");
    if (++updates == failUpdateNumber) return Fail("update refused");
    role->Rules = in.Rules;
    return sdk::UpdateRoleOutput{};
  }
  Result<sdk::DeleteRoleOutput> DeleteRole(const types::DeleteRoleInput&) override {
    calls.push_back("delete");
    if (deleteError) return Fail(Error(*deleteError));
    role.reset();
    return sdk::DeleteRoleOutput{};
  }
};

using CreateRoleTest = testing::ItemCommandTest<RolePlatform, RegisterAccessCommands>;

const std::vector<std::string> kThreeSteps = {"create-role", "-n",         "/r",          "--audit-access", "all",
                                              "--analytics-access", "own", "--tvx-reports-access", "scoped"};

TEST_F(CreateRoleTest, AFailingRuleStepDeletesTheRoleAgain) {
  struct Case {
    std::string name;
    std::optional<std::string> deleteError;
    std::string err;
    bool roleLeft;
  } cases[] = {
      {"delete succeeds", std::nullopt,
       "failed to create role: failed to create role: failed to set the requested rule to the role '/r': update "
       "refused",
       false},
      {"the delete answers 404", "404 role not found",
       "failed to create role: failed to create role: failed to set the requested rule to the role '/r': update "
       "refused",
       true},
      {"delete fails", "service unavailable", "failed to create role: an error occurred: service unavailable", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform->role.reset();
    platform->calls.clear();
    platform->updates = 0;
    platform->failUpdateNumber = 3;
    platform->deleteError = c.deleteError;
    auto r = Run(kThreeSteps);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->Message(), c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(platform->calls, (std::vector<std::string>{"create", "get", "update", "get", "update", "get", "update",
                                                         "delete"}));
    EXPECT_EQ(platform->role.has_value(), c.roleLeft);
  }
}

TEST_F(CreateRoleTest, AFailingForwarderNamesStepKeepsItsOwnCause) {
  platform->failUpdateNumber = 1;
  platform->deleteError = "service unavailable";
  auto r = Run({"create-role", "-n", "/r", "--event-forwarders-name", "a,b"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(),
            "failed to create role: an error occurred: failed to create role: failed to set the requested rule to "
            "the role '/r': update refused");
}

TEST_F(CreateRoleTest, AllStepsWrittenGiveOneRulePerFlagInOrder) {
  auto r = Run(kThreeSteps);
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "A new role named /r was successfully created\n");
  ASSERT_EQ(platform->role->Rules.PathRules.size(), 3u);
  const auto& rules = platform->role->Rules.PathRules;
  EXPECT_EQ(rules[0].Type.str() + " " + rules[0].Path, "search-rule /*");
  EXPECT_EQ(rules[1].Type.str() + " " + rules[1].Path, "reports-rule /self");
  EXPECT_EQ(rules[2].Type.str() + " " + rules[2].Path, "tvx-reports-rule /scoped");
}

TEST_F(CreateRoleTest, AProtectedRoleNamesTheServiceReason) {
  platform->role = types::Role{};
  platform->deleteError =
      "RoleProtectedDeletion: failed to delete role: This role is protected from deletion, unset it first";
  auto r = Run({"delete-role", "-n", "/r"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to delete role /r. This role is protected from deletion, unset it first");

  platform->deleteError = "This role is protected from deletion";
  r = Run({"delete-role", "-n", "/r"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to delete role '/r': This role is protected from deletion");
}

}  // namespace
}  // namespace morvelin::commands

namespace morvelin::commands {
namespace {

// A gateway running a command for a caller never reads the caller's files.
TEST(SetRoleRuleRelay, ARulesFileIsRefusedInRelayContext) {
  setRoleRule cmd;
  cmd.RoleName = "/r";
  cmd.FileRules = "/etc/hostname";
  std::ostringstream text;
  cli::Context fctx("", {}, {}, {}, nullptr, &text);
  auto r = cmd.PreRun(client::RunContext{}, fctx, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "files are not avaliable in curl context");
  EXPECT_TRUE(cmd.rules.empty());
}

}  // namespace
}  // namespace morvelin::commands
