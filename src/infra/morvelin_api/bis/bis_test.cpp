#include "infra/morvelin_api/bis/bis.h"

#include <gtest/gtest.h>

#include "fake/fake_server.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::bis {
namespace {

template <class T>
Result<void> Void(Result<T> r) {
  if (!r) return Fail(r.error());
  return {};
}

TEST(Bis, EveryOperationsWireForm) {
  auto srv = fake::FakeServer::Start();
  ASSERT_TRUE(srv);
  auto api = NewAPI(srv->BaseUrl());
  struct Op {
    std::string name, method, path;
    int accepted;
    bool creds;
    std::string description, reply;
    std::function<Result<void>(API&)> call;
  };
  std::vector<Op> table{
      {"health", "GET", "/health", 200, false, "health", "ok", [](API& a) { return Void(a.Health()); }},
      {"register", "PUT", "/api-gw-analytic", 202, true, "register api gateway analytic", "",
       [](API& a) { return a.RegisterApiGatewayAnalytic("duz", {}); }},
      {"usage", "GET", "/usage-metrics", 200, true, "retrieve usage metrics",
       R"({"total_transactions_limit":5})", [](API& a) { return Void(a.RetrieveUsageAnalytic("duz")); }},
      {"status", "GET", "/status", 200, false, "get status", R"({"version":"2"})",
       [](API& a) { return Void(a.Status()); }},
  };
  for (const auto& op : table) {
    SCOPED_TRACE(op.name);
    srv->ClearRequests();
    srv->Route(op.method, op.path, fake::Reply::Json(op.accepted, op.reply));
    ASSERT_TRUE(op.call(*api));
    auto r = srv->Requests().at(0);
    EXPECT_EQ(r.method, op.method);
    EXPECT_TRUE(r.query.empty());
    EXPECT_EQ(r.HasHeader("vuvazevuvov-accesscreds"), op.creds);
    if (op.creds) {
      EXPECT_EQ(r.Header("vuvazevuvov-accesscreds"), "duz");
    }
    // Only the accepted status counts: 202 alone for the report.
    srv->Route(op.method, op.path, fake::Reply::Json(op.accepted == 200 ? 201 : 200, "{}"));
    auto refused = op.call(*api);
    ASSERT_FALSE(refused);
    EXPECT_EQ(As<common::ApiError>(refused.error())->ErrorCode, common::ErrCodeUnexpectedStatus);
    EXPECT_TRUE(refused.error().Message().starts_with("Desc: Failed to " + op.description + ". Status "));
  }
}

TEST(Bis, ReportBodyAndUsageReplies) {
  auto srv = fake::FakeServer::Start();
  auto api = NewAPI(srv->BaseUrl());
  srv->Route("PUT", "/api-gw-analytic", fake::Reply::Json(202, ""));
  APIGatewayAnalyticInput in;
  in.ClusterId = "c";
  ASSERT_TRUE(api->RegisterApiGatewayAnalytic("duz", in));
  EXPECT_EQ(
      srv->Requests()[0].body,
      R"({"cluster_id":"c","uuid":"","last_seen":0,"ip":"","access_id":"","customer":"","tier":"","sla":"",)"
      R"("version":"","customer_fragements":0,"cache_info":{"enabled":false,"ttl":0,"proactive_cache_enabled":false},)"
      R"("log_forwarding":{"enabled":false,"type":""},"voduv_migration_status":"","last_updated":0})");

  srv->Route("GET", "/usage-metrics",
             fake::Reply::Json(200, R"({"total_transactions_limit":10,"current_transactions_number":3,)"
                                    R"("gw_admin_client_transactions":-1})"));
  auto usage = api->RetrieveUsageAnalytic("duz");
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->TotalTransactionsLimit, 10u);
  EXPECT_EQ(usage->GwAdminClientTransactions, -1);
  // A reply that is not the record is an error, never zero usage.
  srv->Route("GET", "/usage-metrics", fake::Reply::Json(200, "<html>maintenance</html>"));
  auto bad = api->RetrieveUsageAnalytic("duz");
  ASSERT_FALSE(bad);
  EXPECT_EQ(As<common::ApiError>(bad.error())->ErrorCode, common::ErrCodeUnmarshal);

  APIGatewayAnalyticInput scanned;
  std::string text = R"({"cluster_id":"z"})";
  ASSERT_TRUE(scanned.Scan(Any::Of(std::vector<uint8_t>(text.begin(), text.end()))));
  EXPECT_EQ(scanned.ClusterId, "z");
  EXPECT_EQ(scanned.Scan(Any::Of(std::string("x"))).error().Message(),
            "value field must be a []byte, got string instead");
}

TEST(Bis, AnAddressThatDoesNotParseFailsEachRequest) {
  auto api = NewAPI("::nope");
  EXPECT_FALSE(api->Health());
  EXPECT_FALSE(api->Status());
}

}  // namespace
}  // namespace morvelin::bis
