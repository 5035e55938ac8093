#include "infra/morvelin_api/vqx/vqx.h"

#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "fake/fake_server.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::vqx {
namespace {

template <class T>
Result<void> Void(Result<T> r) {
  if (!r) return Fail(r.error());
  return {};
}

TEST(Vqx, EveryOperationsWireForm) {
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  auto api =
      NewAPI(srv->BaseUrl(),
             {WithCustomHeaders(
                 {{"X-Gw", {"a", "b"}}, {"content-type", {"text/plain"}}, {"Vqxaccesscreds", {"stolen"}}})});
  EXPECT_EQ(api->GetVqxServiceUrl(), srv->BaseUrl());
  struct Op {
    std::string name, method, path, creds, description, reply;
    std::function<Result<void>(API&)> call;
  };
  std::vector<Op> table{
      {"graphql", "POST", "/api/vqx/graphql/query", "vc", "graphql query", R"({"data":{"n":1}})",
       [](API& a) { return Void(a.GraphqlQuery("vc", R"({"query":"{n}"})")); }},
      {"health", "GET", "/health", "", "health", "ok", [](API& a) { return a.Health(); }},
      {"status", "GET", "/status", "", "status", "ok", [](API& a) { return a.Status(); }},
  };
  for (const auto& op : table) {
    SCOPED_TRACE(op.name);
    srv->ClearRequests();
    srv->Route(op.method, op.path, fake::Reply::Json(200, op.reply));
    ASSERT_TRUE(op.call(*api));
    auto r = srv->Requests().at(0);
    EXPECT_EQ(r.method, op.method);
    EXPECT_TRUE(r.query.empty());
    EXPECT_EQ(r.HeaderValues("VqxAccessCreds"),
              op.creds.empty() ? std::vector<std::string>{} : std::vector<std::string>{op.creds});
    EXPECT_EQ(r.HeaderValues("Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(r.HeaderValues("X-Gw"), std::vector<std::string>{"a"});
    srv->Route(op.method, op.path, fake::Reply::Json(201, "{}"));
    auto refused = op.call(*api);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(
        refused.error().Message().starts_with("Desc: Failed to " + op.description + ". Status 201 Created"));
  }
  EXPECT_EQ(srv->Requests().at(0).body, "");
}

TEST(Vqx, ProxyPassesThroughAndNeverUsesTheReplica) {
  auto srv = fake::FakeServer::Start();
  // A name that is no IP address: a GET would go to "svc-ro" under the
  // replica rule, but this client never uses it.
  auto api = NewAPI("http://svc.localhost:" + std::to_string(srv->Port()));
  srv->Route("GET", "/api/things", fake::Reply::Json(204, ""));
  auto ok = api->ProxyRequest("vc", "GET", "/api/things", {{"a", {"1"}}}, "");
  // libnss-myhostname resolves them (scripts/install-deps).
  if (ok.Err && ok.Err->Message().find("resolve") != std::string::npos)
    MORVELIN_SKIP_UNLESS_CI("*.localhost names do not resolve here");
  ASSERT_FALSE(ok.Err) << ok.Err->Message();
  EXPECT_EQ(ok.StatusCode, 204);
  EXPECT_EQ(ok.Body, "");
  EXPECT_EQ(srv->Requests().at(0).Header("Host"), "svc.localhost:" + std::to_string(srv->Port()));
  EXPECT_EQ(srv->Requests().at(0).query.at("a")[0], "1");

  srv->Route("POST", "/api/things", fake::Reply::Json(400, R"({"error":"Bad","message":"no"})"));
  auto bad = api->ProxyRequest("vc", "POST", "/api/things", {}, "{}");
  EXPECT_EQ(bad.StatusCode, 400);
  EXPECT_EQ(bad.Body, R"({"error":"Bad","message":"no"})");
  ASSERT_TRUE(bad.Err);
  EXPECT_EQ(As<common::ApiError>(*bad.Err)->ErrorCode, common::ErrCodeBadRequest);

  auto broken = NewAPI("::nope")->ProxyRequest("vc", "GET", "/", {}, "");
  EXPECT_EQ(broken.StatusCode, 500);
  EXPECT_TRUE(broken.Err);
}

}  // namespace
}  // namespace morvelin::vqx
