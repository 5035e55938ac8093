/*
 * Runs the three small item commands as a user would and checks both what they print and what they
 * send. The move and password commands talk to a fake platform client that records each call and
 * can be told to fail. The alias lookup talks to a local fake server instead, so those tests point
 * the auth address at it and put the old one back right after the run.
 */
#include "client/commands/items/small_item_commands.h"

#include <gtest/gtest.h>

#include "client/commands/common/items_read_test_support.h"
#include "client/config/settings.h"
#include "fake/fake_server.h"

namespace morvelin::commands {
namespace {

class MovePlatform : public client::testing::FakeClient {
 public:
  std::vector<types::MoveObjectsInput> moves;
  // Once set, both calls below fail with this error until the test clears it.
  std::optional<Error> err;
  Result<types::MoveObjectsOutput> MoveObjects(const types::MoveObjectsInput& in) override {
    // Recorded before the failure check, so a refused move still counts as one that was sent.
    moves.push_back(in);
    if (err) return Fail(*err);
    return types::MoveObjectsOutput{};
  }

  std::vector<std::pair<std::string, int64_t>> assessed;
  Result<types::PasswordSecurityInfoCalcOutput> CalculatePasswordSecurityInfo(const std::string& password,
                                                                              int64_t minLength) override {
    assessed.emplace_back(password, minLength);
    if (err) return Fail(*err);
    types::PasswordSecurityInfoCalcOutput out;
    // Only the score is filled in; the breach part stays unset and is expected as null in the
    // printed JSON.
    out.PasswordSecurityInfo.ScoreInfo = types::PasswordScoreInfo{};
    out.PasswordSecurityInfo.ScoreInfo->Score = 2;
    return out;
  }
};

using SmallItemCommandsTest = testing::ItemCommandTest<MovePlatform>;

TEST_F(SmallItemCommandsTest, MoveObjectsSendsTheTypeAsTyped) {
  struct Case {
    std::vector<std::string> extra;
    std::string sentType;
  };
  // The list is a temporary bound directly by the loop, so it lives until the last case has run.
  for (const auto& c : std::vector<Case>{{{}, "item"}, {{"-o", "Role"}, "Role"}, {{"--objects-type", "target"}, "target"}}) {
    // Cleared for each case, so that the size check below counts this run's call alone.
    platform->moves.clear();
    std::vector<std::string> args{"move-objects", "-s", "/a", "-t", "/b"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = Run(args);
    ASSERT_FALSE(r.err) << r.err->Message();
    EXPECT_EQ(r.out, "Object(s) moved successfully from /a to /b\n");
    ASSERT_EQ(platform->moves.size(), 1u);
    // "Role" must arrive with its capital letter: the type check ignores case but does not rewrite
    // the value.
    EXPECT_EQ(platform->moves[0].ObjectsType, types::ObjectType(c.sentType));
    EXPECT_EQ(platform->moves[0].SourcePath, "/a");
    EXPECT_EQ(platform->moves[0].TargetPath, "/b");
    EXPECT_EQ(platform->moves[0].ItemAccessibility, types::ItemAccessibility());
  }
}

TEST_F(SmallItemCommandsTest, MoveObjectsFailures) {
  auto r = Run({"move-objects", "-s", "/a", "-t", "/b", "-o", "folder"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "unknown object type folder");
  // An unknown type is refused before any request goes out.
  EXPECT_TRUE(platform->moves.empty());

  platform->err = Error("denied");
  r = Run({"move-objects", "-s", "/a", "-t", "/b"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to rename objects: denied");
  EXPECT_EQ(r.out, "");
}

TEST_F(SmallItemCommandsTest, AliasDetailsAsksWithoutCredentials) {
  auto srv = fake::FakeServer::Start();
  srv->Route("GET", "/alias-details", fake::Reply::Json(200, R"({"tenant_tag":"t1","access_type":"saml2"})"));
  // The address is a global setting. It is restored before the first ASSERT, because a failing
  // ASSERT leaves the test at once and later tests would keep asking this server.
  const std::string saved = config::GetAuthDns();
  config::SetAuthDns(srv->BaseUrl());
  auto r = Run({"alias-details", "-a", "acme", "-n", "/sso"});
  config::SetAuthDns(saved);
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out, "{\n  \"tenant_tag\": \"t1\",\n  \"access_type\": \"saml2\"\n}\n");
  // The command must not even build a platform client, which is where credentials would come in.
  EXPECT_EQ(clientsBuilt, 0);
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query["account_alias"], std::vector<std::string>{"acme"});
  EXPECT_EQ(reqs[0].query["auth_method_name"], std::vector<std::string>{"/sso"});
  // An absent header reads as empty here, so this shows that no credentials were sent.
  EXPECT_EQ(reqs[0].Header("Authorization"), "");
}

TEST_F(SmallItemCommandsTest, AliasDetailsFailureIsWrapped) {
  // No route is set up on this server, so the lookup can't get a valid answer.
  auto srv = fake::FakeServer::Start();
  const std::string saved = config::GetAuthDns();
  config::SetAuthDns(srv->BaseUrl());
  auto r = Run({"alias-details", "-a", "acme", "-n", "m"});
  config::SetAuthDns(saved);
  ASSERT_TRUE(r.err);
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(r.err->Message().rfind("failed to obtain alias: ", 0), 0u) << r.err->Message();
}

// From the command line the password and minimum length are empty and zero:
// the assessment then uses the account's policy length.
TEST_F(SmallItemCommandsTest, CalcPasswordSecurityInfoPrintsTheAssessment) {
  auto r = Run({"calc-password-security-info"});
  ASSERT_FALSE(r.err) << r.err->Message();
  EXPECT_EQ(r.out,
            "{\n  \"password_security_info\": {\n    \"score_info\": {\n      \"score\": 2\n    },\n"
            "    \"breach_info\": null\n  }\n}\n");
  ASSERT_EQ(platform->assessed.size(), 1u);
  // The empty password and the zero length reach the client as they are; the command adds no
  // defaults.
  EXPECT_EQ(platform->assessed[0], (std::pair<std::string, int64_t>{"", 0}));

  platform->err = Error("account service unreachable");
  r = Run({"calc-password-security-info"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Message(), "failed to calculate security information: account service unreachable");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace morvelin::commands
