#include <gtest/gtest.h>

#include "sdk/internal/auth_forward_testing.h"
#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal {
namespace {

using forwardtest::AsJson;

class Identities : public forwardtest::ForwardTest {};

TEST_F(Identities, EachOperationForwardsOneRequest) {
  Run({
      {"get group", "GetGroup", [](AdminClient& c) { return AsJson(c.GetGroup({.GroupName = "/g"})); }, "GET",
       "/group", "group_id=&group_name=%2Fg", std::nullopt, R"({"group":{"group_id":"g-1"}})",
       {R"("group_id":"g-1")"}},
      {"delete group takes the name as given", "DeleteGroup",
       [](AdminClient& c) { return AsJson(c.DeleteGroup("team")); }, "DELETE", "/group", "group_name=team",
       std::nullopt, "", {}},
      {"list groups", "ListGroups", [](AdminClient& c) { return AsJson(c.ListGroups({.Filter = "t"})); }, "GET",
       "/groups", "filter=t", std::nullopt, "null", {"null"}},
      {"list groups in path", "ListGroupsInPath",
       [](AdminClient& c) { return AsJson(c.ListGroupsInPath({.Path = "/p"})); }, "GET", "/groups-in-path",
       "filter=&includes_folders=false&path=%2Fp", std::nullopt, "null", {"null"}},
      {"list groups in path by id", "ListGroupsInPathById",
       [](AdminClient& c) { return AsJson(c.ListGroupsInPathById({.GroupId = "g-1"})); }, "GET",
       "/groups-in-path-by-id", "filter=&group_id=g-1&includes_folders=false", std::nullopt, "null", {"null"}},
      {"delete groups in path sends one path", "DeleteGroupsInPath",
       [](AdminClient& c) { return AsJson(c.DeleteGroupsInPath({.Path = "/p"})); }, "DELETE", "/groups-in-path", "",
       R"({"body":[{"path":"/p"}]})", "", {"{"}},
      {"scim status", "GetScimStatus", [](AdminClient& c) { return AsJson(c.GetScimStatus({.AuthMethodName = "am"})); },
       "GET", "/scim-status", "auth_method_name=am", std::nullopt, "null", {"null"}},
      {"list identities", "ListIdentities",
       [](AdminClient& c) { return AsJson(c.ListIdentities({.AuthMethodName = "am", .Limit = 5})); }, "GET",
       "/identities", "auth_method_name=am&limit=5", std::nullopt, "null", {"null"}},
      {"get identity", "GetIdentity", [](AdminClient& c) { return AsJson(c.GetIdentity({.Id = 3})); }, "GET",
       "/identity", "identity_id=3", std::nullopt, "null", {"null"}},
      {"create identity", "CreateIdentity",
       [](AdminClient& c) { return AsJson(c.CreateIdentity({.AuthMethodName = "am", .UniqueIdentifier = "u"})); },
       "POST", "/identity", "", std::nullopt, "null", {"null"}},
      {"update identity", "UpdateIdentity",
       [](AdminClient& c) { return AsJson(c.UpdateIdentity({.Id = 3, .UniqueIdentifier = "u"})); }, "PUT",
       "/identity", "", std::nullopt, "null", {"null"}},
      {"delete identity", "DeleteIdentity", [](AdminClient& c) { return AsJson(c.DeleteIdentity({.Id = 3})); },
       "DELETE", "/identity", "identity_id=3", std::nullopt, "", {}},
  });
}

TEST_F(Identities, InputChecksComeBeforeAnyRequest) {
  struct Case {
    std::string name;
    std::function<Result<std::string>(AdminClient&)> call;
    std::string message;
  };
  std::vector<Case> cases = {
      {"scim status without auth method", [](AdminClient& c) { return AsJson(c.GetScimStatus({})); },
       "auth method name is required"},
      {"list without auth method", [](AdminClient& c) { return AsJson(c.ListIdentities({})); },
       "auth method name is required"},
      {"get with id 0", [](AdminClient& c) { return AsJson(c.GetIdentity({.Id = 0})); }, "identity id is required"},
      {"delete with a negative id", [](AdminClient& c) { return AsJson(c.DeleteIdentity({.Id = -1})); },
       "identity id is required"},
      {"update with id 0", [](AdminClient& c) { return AsJson(c.UpdateIdentity({.UniqueIdentifier = "u"})); },
       "identity id is required"},
      {"update without unique identifier", [](AdminClient& c) { return AsJson(c.UpdateIdentity({.Id = 1})); },
       "unique identifier is required"},
      {"create with nothing names the auth method first", [](AdminClient& c) { return AsJson(c.CreateIdentity({})); },
       "auth method name is required"},
      {"create without unique identifier",
       [](AdminClient& c) { return AsJson(c.CreateIdentity({.AuthMethodName = "am"})); },
       "unique identifier is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.call(*client_);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

class Groups : public forwardtest::AuthForwardTest {
 protected:
  static types::GroupBasicDetails Details(std::string name) {
    types::GroupBasicDetails d;
    d.GroupName = std::move(name);
    d.GroupAlias = "team";
    d.UserAssignments = {{.AccessID = "p-1", .AccessType = "api_key"}};
    return d;
  }
};

TEST_F(Groups, CreateSignsTheNormalisedGroupAndSendsTheToken) {
  auth_->Enqueue(fake::Reply::Json(200, R"({"signed_set_group_token":"signed-1"})"));
  duz_->Server().Enqueue(fake::Reply::Json(201, R"({"group":{"group_id":"g-9"}})"));

  auto out = client_->CreateGroup({.Group = Details("  team / a ")});
  ASSERT_TRUE(out.has_value()) << out.error().Message();
  EXPECT_EQ(out->Group.GroupId, "g-9");

  auto signReqs = auth_->Requests();
  ASSERT_EQ(signReqs.size(), 1u);
  EXPECT_EQ(signReqs[0].path, "/groups/sign-set-request");
  EXPECT_EQ(signReqs[0].Header("morvelinauthcreds"), "auth-creds");
  const std::string& signed_ = signReqs[0].body;
  EXPECT_NE(signed_.find(R"("account_id":"")"), std::string::npos) << signed_;
  EXPECT_NE(signed_.find(R"("group_name":"/team/a")"), std::string::npos) << signed_;
  EXPECT_EQ(signed_.find("group_id"), std::string::npos) << signed_;
  EXPECT_EQ(signed_.find("\"update\""), std::string::npos) << signed_;

  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].query.at("new_group_name"), std::vector<std::string>{"/team/a"});
  EXPECT_EQ(reqs[0].Header("morvelin-setgroupcreds"), "signed-1");
  EXPECT_EQ(reqs[0].Header("vuvazevuvov-accesscreds"), forwardtest::kDuzCreds);
}

TEST_F(Groups, CreateWithAnEmptyNameIsRefusedBeforeAnyRequest) {
  auto out = client_->CreateGroup({.Group = Details("")});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(), "name must not end with /");
  EXPECT_TRUE(auth_->Requests().empty());
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(Groups, SigningFailureKeepsTheCauseAndSendsNothingToTheAccountService) {
  auth_->Enqueue(fake::Reply::Json(403, R"({"error":"Forbidden","message":"no signing"})"));
  auto out = client_->CreateGroup({.Group = Details("/team")});
  ASSERT_FALSE(out.has_value());
  EXPECT_NE(out.error().Message().find("no signing"), std::string::npos) << out.error().Message();
  EXPECT_NE(As<common::ApiError>(out.error()), nullptr);
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(Groups, WithoutCredentialsManagerGroupWritesFailBeforeAnyRequest) {
  auto c = WithoutCredentials();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->CreateGroup({.Group = Details("/team")}).has_value());
  EXPECT_TRUE(auth_->Requests().empty());
  EXPECT_TRUE(duz_->Server().Requests().empty());
}

TEST_F(Groups, UpdateSignsWithTheFetchedGroupId) {
  duz_->Server().Enqueue(fake::Reply::Json(200, R"({"group":{"group_id":"g-7"}})"));
  auth_->Enqueue(fake::Reply::Json(200, R"({"signed_set_group_token":"signed-2"})"));
  duz_->Server().Enqueue(fake::Reply::Json(202, R"({"group":{"group_id":"g-7"}})"));

  auto out = client_->UpdateGroup({.GroupName = "old", .Group = Details("new"), .ExpectedVersion = "3"});
  ASSERT_TRUE(out.has_value()) << out.error().Message();

  auto reqs = duz_->Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].rawQuery, "group_id=&group_name=%2Fold");
  EXPECT_EQ(reqs[1].method, "PUT");
  EXPECT_EQ(reqs[1].rawQuery, "expected_version=3&group_name=%2Fold&new_group_name=%2Fnew");
  EXPECT_EQ(reqs[1].Header("morvelin-setgroupcreds"), "signed-2");

  auto signReqs = auth_->Requests();
  ASSERT_EQ(signReqs.size(), 1u);
  EXPECT_NE(signReqs[0].body.find(R"("group_id":"g-7")"), std::string::npos) << signReqs[0].body;
  EXPECT_NE(signReqs[0].body.find(R"("update":true)"), std::string::npos) << signReqs[0].body;
  EXPECT_NE(signReqs[0].body.find(R"("account_id":"")"), std::string::npos) << signReqs[0].body;
}

TEST_F(Groups, UpdateWithoutCurrentNameFetchesNothing) {
  auto out = client_->UpdateGroup({.Group = Details("/new")});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().Message(), "must provide group name");
  EXPECT_TRUE(duz_->Server().Requests().empty());
  EXPECT_TRUE(auth_->Requests().empty());
}

TEST_F(Groups, UpdateOfAGroupThatCannotBeFetchedSignsNothing) {
  duz_->Server().Enqueue(fake::Reply::Json(404, R"({"error":"Not Found","message":"no such group"})"));
  auto out = client_->UpdateGroup({.GroupName = "/gone", .Group = Details("/new")});
  ASSERT_FALSE(out.has_value());
  EXPECT_TRUE(out.error().Message().starts_with("cannot fetch group /gone: ")) << out.error().Message();
  EXPECT_NE(As<common::ApiError>(out.error()), nullptr);
  EXPECT_TRUE(auth_->Requests().empty());
}

}  // namespace
}  // namespace morvelin::sdk::internal
