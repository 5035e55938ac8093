// The eighteen V2 operations against the fake gateway.
#include "api_client/operations.h"

#include <gtest/gtest.h>

#include <functional>

#include "api_client/api_client_testing.h"
#include "core/whole_tree.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::api_client {
namespace {

using fake::FakeGateway;
using fake::Reply;

class ApiOperationsTest : public apitest::FakeGatewayClientTest {};
using apitest::ErrText;

// Each operation posts its body to its own path; the replies the fake gives
// by default decode to the zero reply.
TEST_F(ApiOperationsTest, EveryOperationPostsToItsPath) {
  using Call = std::function<std::optional<Error>(V2ApiService&)>;
  auto call = [](auto method, auto body) -> Call {
    return [method, body](V2ApiService& s) { return (s.*method)({.body = &body}).err; };
  };
  MoveObjects move;
  move.SetSource("/team");
  move.SetTarget("/moved");
  struct Case {
    std::string path;
    Call run;
  } cases[] = {
      {"/create-secret", call(&V2ApiService::CreateSecretExecute, CreateSecret{})},
      {"/delete-item", call(&V2ApiService::DeleteItemExecute, DeleteItem{})},
      {"/describe-item", call(&V2ApiService::DescribeItemExecute, DescribeItem{})},
      {"/get-analytics-data", call(&V2ApiService::GetAnalyticsDataExecute, GetAnalyticsData{})},
      {"/get-auth-method", call(&V2ApiService::GetAuthMethodExecute, GetAuthMethod{})},
      {"/get-role", call(&V2ApiService::GetRoleExecute, GetRole{})},
      {"/get-tags", call(&V2ApiService::GetTagsExecute, GetTags{})},
      {"/list-auth-methods", call(&V2ApiService::ListAuthMethodsExecute, ListAuthMethods{})},
      {"/list-gateways", call(&V2ApiService::ListGatewaysExecute, ListGateways{})},
      {"/list-group", call(&V2ApiService::ListGroupsExecute, ListGroups{})},
      {"/list-items", call(&V2ApiService::ListItemsExecute, ListItems{})},
      {"/list-roles", call(&V2ApiService::ListRolesExecute, ListRoles{})},
      {"/list-targets", call(&V2ApiService::ListTargetsExecute, ListTargets{})},
      {"/move-objects", call(&V2ApiService::MoveObjectsExecute, move)},
      {"/target-get", call(&V2ApiService::TargetGetExecute, TargetGet{})},
      {"/update-item", call(&V2ApiService::UpdateItemExecute, UpdateItem{})},
      {"/update-secret-val", call(&V2ApiService::UpdateSecretValExecute, UpdateSecretVal{})},
      {"/qjn-list", call(&V2ApiService::QjnListExecute, QjnList{})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    gw_->Server().ClearRequests();
    EXPECT_EQ(ErrText(c.run(api())), "");
    auto sent = gw_->Server().Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/api/v2" + c.path);
    EXPECT_EQ(sent[0].Header("Accept"), "application/json");
    EXPECT_EQ(sent[0].body.back(), '\n');
  }
}

// A move whose source or target names everything of its kind is refused
// before anything is sent, marked so that a caller can answer it.
TEST_F(ApiOperationsTest, AMoveOverAPathThatNamesEverythingIsNeverSent) {
  struct Case {
    std::string source, target, refusal;
  } cases[] = {
      {"", "/moved", R"(V2ApiService.MoveObjects: source "" names everything of its kind; nothing was sent)"},
      {" /", "/moved", R"(V2ApiService.MoveObjects: source " /" names everything of its kind; nothing was sent)"},
      {"/./", "/moved", R"(V2ApiService.MoveObjects: source "/./" names everything of its kind; nothing was sent)"},
      {"\xC2\xA0", "/moved",
       R"(V2ApiService.MoveObjects: source "\u00a0" names everything of its kind; nothing was sent)"},
      {"/team", "", R"(V2ApiService.MoveObjects: target "" is empty or blank: it names no folder; nothing was sent)"},
      {"/team", "\xE2\x80\x8B ",
       R"(V2ApiService.MoveObjects: target "\u200b " is empty or blank: it names no folder; nothing was sent)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    gw_->Server().ClearRequests();
    MoveObjects body;
    body.SetSource(c.source);
    body.SetTarget(c.target);
    auto out = api().MoveObjectsExecute({.body = &body});
    ASSERT_TRUE(out.err.has_value());
    EXPECT_EQ(out.err->Message(), c.refusal);
    EXPECT_NE(out.err->As<whole_tree::WholeTreeRefused>(), nullptr);
    EXPECT_EQ(out.response, nullptr);
    EXPECT_TRUE(gw_->Server().Requests().empty());
  }
  // Without a body the operation fails as every operation does.
  auto none = api().MoveObjectsExecute({});
  EXPECT_EQ(ErrText(none.err), "body is required and must be specified");
  EXPECT_TRUE(gw_->Server().Requests().empty());
}

TEST_F(ApiOperationsTest, GetTagsReplies) {
  GetTags body;
  body.SetName("/a");
  for (const char* reply : {"[]", "null"}) {
    SCOPED_TRACE(reply);
    gw_->SetV2Reply("GetTags", Reply::Json(200, reply));
    auto out = api().GetTagsExecute({.body = &body});
    EXPECT_EQ(ErrText(out.err), "");
    EXPECT_TRUE(out.value.empty());
  }
  gw_->SetV2Reply("GetTags", Reply::Json(200, R"(["a","b"])"));
  EXPECT_EQ(api().GetTagsExecute({.body = &body}).value, (StringList{"a", "b"}));
}

TEST_F(ApiOperationsTest, ListGroupsNotFound) {
  gw_->SetV2Reply("ListGroups", Reply::Json(404, R"({"error":"no groups here"})"));
  ListGroups body;
  auto out = api().ListGroupsExecute({.body = &body});
  EXPECT_EQ(ErrText(out.err), "404 Not Found");
  const auto* g = out.err->Payload<GenericOpenAPIError>();
  ASSERT_NE(g, nullptr);
  ASSERT_NE(g->Model(), nullptr);
  EXPECT_EQ(g->Model()->GetError(), "no groups here");
  EXPECT_EQ(g->Body(), R"({"error":"no groups here"})");
  EXPECT_EQ(out.response->status, 404);
}

TEST_F(ApiOperationsTest, OperationServersMoveOneOperation) {
  auto other = FakeGateway::Start();
  ASSERT_NE(other, nullptr);
  cfg_.OperationServers["V2ApiService.QjnList"] = {{.URL = other->V2BaseUrl()}};
  QjnList q;
  q.SetQjnName("c");
  other->SetV2Reply("QjnList", Reply::Json(200, R"({"secrets_list":[{"name":"s1"}]})"));
  auto out = api().QjnListExecute({.body = &q});
  ASSERT_EQ(ErrText(out.err), "");
  ASSERT_EQ(out.value.GetSecretsList().size(), 1u);
  EXPECT_EQ(out.value.GetSecretsList()[0].GetName(), "s1");
  ListTargets lt;
  EXPECT_EQ(ErrText(api().ListTargetsExecute({.body = &lt}).err), "");
  EXPECT_EQ(other->V2Requests("QjnList").size(), 1u);
  EXPECT_EQ(other->V2Requests("ListTargets").size(), 0u);
  EXPECT_EQ(gw_->V2Requests("QjnList").size(), 0u);
  EXPECT_EQ(gw_->V2Requests("ListTargets").size(), 1u);
}

TEST_F(ApiOperationsTest, AuthMethodReplyDumpMasksCredentials) {
  cfg_.Debug = true;
  gw_->SetV2Reply(
      "GetAuthMethod",
      Reply::Json(200, R"({"auth_method_name":"m","access_info":{"ldap_access_rules":{"ldap_bind_password":"lbp-1-Rt6Wm3Jc8Z"},)"
                       R"("kerberos_access_rules":{"kerberos_keytab":"kt-1-Fd2Yq9Hs5N"},"oidc_access_rules":{"client_secret":"cs-1-Mb7Lv4Tk2X"},)"
                       R"("hash_pass":"hp-1-Wc3Nz8Pg6R"}})"));
  GetAuthMethod body;
  body.SetName("m");
  testing::internal::CaptureStderr();
  auto out = api().GetAuthMethodExecute({.body = &body});
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(ErrText(out.err), "");
  EXPECT_EQ(out.value.GetAuthMethodName(), "m");
  EXPECT_NE(log.find("auth_method_name"), std::string::npos) << log;
  for (const char* secret : {"lbp-1-Rt6Wm3Jc8Z", "kt-1-Fd2Yq9Hs5N", "cs-1-Mb7Lv4Tk2X", "hp-1-Wc3Nz8Pg6R"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in " << log;
  }
}

TEST_F(ApiOperationsTest, DescribeItemReply) {
  gw_->SetV2Reply("DescribeItem",
                  Reply::Json(200, R"({"item_name":"/x","item_id":12,"item_tags":["t"],"Item_Type":"STATIC_SECRET"})"));
  DescribeItem body;
  body.SetItemId(12);
  auto out = api().DescribeItemExecute({.body = &body});
  ASSERT_EQ(ErrText(out.err), "");
  EXPECT_EQ(out.value.GetItemName(), "/x");
  EXPECT_EQ(out.value.GetItemId(), 12);
  EXPECT_EQ(out.value.GetItemType(), "STATIC_SECRET");
  EXPECT_EQ(gw_->V2Requests("DescribeItem").at(0).body, "{\"item-id\":12,\"name\":\"\"}\n");
}

}  // namespace
}  // namespace morvelin::api_client
