/*
 * Runs the client against a fake HTTP server and checks both the requests it sends and the results
 * it returns. The fixture starts a fresh server and client for each of its tests; a test sets a
 * route, makes the call, then reads the recorded requests. One table covers the wire form and the
 * 404 error of the operations, and separate tests cover the search defaults, the monthly
 * regrouping and a refused address.
 */
#include "infra/morvelin_api/ridir/ridir.h"

#include <gtest/gtest.h>

#include "fake/fake_server.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::ridir {
namespace {

using Query = std::map<std::string, std::vector<std::string>>;

// Drops the value and keeps the error, so operations with different reply types fit one function
// type in the table.
template <class T>
Result<void> Void(Result<T> r) {
  if (!r) return Fail(r.error());
  return {};
}

class Ridir : public ::testing::Test {
 protected:
  // Runs before each test, so routes and recorded requests do not carry over from one test to the
  // next.
  void SetUp() override {
    srv = fake::FakeServer::Start();
    // Stops the setup here if the server did not start, before the next line uses the pointer.
    ASSERT_TRUE(srv);
    api = *NewAPI(srv->BaseUrl());
  }
  std::unique_ptr<fake::FakeServer> srv;
  std::shared_ptr<API> api;
};

TEST_F(Ridir, EveryOperationsWireForm) {
  struct Op {
    std::string name, path;
    Query query;
    std::string description;
    // Takes the interface as an argument, because the table is built without tying its entries to
    // the fixture's client.
    std::function<Result<void>(API&)> call;
  };
  std::vector<Op> table{
      {"analytics",
       "/analytics",
       {},
       "get all analytics and usage reports data",
       [](API& a) { return Void(a.AllAnalyticsAndUsageReportsData("c")); }},
      {"aggregate",
       "/certificates/aggregate",
       {},
       "get certificate analysis report",
       [](API& a) { return Void(a.CertificateAnalysisAggregatedReport("c")); }},
      {"detailed",
       "/certificates/detailed",
       {{"ca", {""}}, {"risk-level", {"high"}}, {"timestamp", {"1700000000"}}},
       "get certificate analysis detailed report",
       [](API& a) {
         // The second member is the upper bound, left empty, which is why the expected query has
         // no timestamp_to. The empty Ca is still expected as a key.
         return Void(a.CertificateAnalysisDetailedReport("c", {Time::Unix(1700000000), {}, "", "high"}));
       }},
      {"clients",
       "/usage/clients",
       {{"limit", {"10"}}, {"product", {"sm"}}, {"start", {"0"}}, {"timestamp", {"1700000000"}}},
       "get clients usage report",
       [](API& a) {
         // Members are timestamp, product, start and limit; the start of 0 must show up in the
         // query.
         return Void(a.ClientsUsageReport("c", {Time::Unix(1700000000), "sm", 0, 10}));
       }},
      {"organization",
       "/usage/organization",
       {},
       "get organization usage report",
       [](API& a) { return Void(a.OrganizationUsageReport("c")); }},
      {"search",
       "/search",
       {{"direction", {"newer"}}, {"max", {"1000"}}},
       "search logs",
       [](API& a) {
         SearchRequestParams p;
         p.LastHash = "h";  // without a time: neither is sent
         return Void(a.Search("c", p));
       }},
      {"passwords",
       "/security-health/passwords",
       {},
       "get security health password analytics",
       [](API& a) { return Void(a.SecurityHealthPasswordAnalytics("c")); }},
      {"usage",
       "/usage",
       {{"accountId", {""}}, {"product", {"sm"}}, {"times", {"1,2"}}},
       "get objects report",
       [](API& a) {
         // Two times have to arrive as one value, "1,2", not as two values of the same key.
         return Void(a.UsageObjectsReport("c", {{1, 2}, "sm", ""}));
       }},
      {"qjn monthly",
       "/usage",
       {{"accountId", {""}}, {"product", {"qjn"}}, {"times", {""}}},
       "get objects report",
       [](API& a) { return Void(a.QJNUsageMonthlyReport("c")); }},
  };
  for (const auto& op : table) {
    SCOPED_TRACE(op.name);
    // Without this, requests of earlier rows would still be recorded and the count of one below
    // would fail.
    srv->ClearRequests();
    srv->Route("GET", op.path, fake::Reply::Json(200, "{}"));
    // An empty object is enough for success, also for the monthly report, which then finds no
    // reports to regroup.
    ASSERT_TRUE(op.call(*api));
    auto reqs = srv->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].query, op.query);
    EXPECT_EQ(reqs[0].Header("RidirAccessCreds"), "c");
    // The same path now answers 404, so the second call shows how the error is built from the
    // description and the reply.
    srv->Route("GET", op.path, fake::Reply::Json(404, R"({"error":"NotFound","message":"none"})"));
    auto r = op.call(*api);
    ASSERT_FALSE(r);
    EXPECT_EQ(As<common::ApiError>(r.error())->ErrorCode, common::ErrCodeNotFound);
    EXPECT_EQ(r.error().Message(),
              "Desc: Failed to " + op.description + ". Status 404 Not Found, Error: NotFound. Message: none");
  }
}

TEST_F(Ridir, SearchWritesItsDefaultsAndSendsTheCursorTogether) {
  srv->Route("GET", "/search", fake::Reply::Json(200, R"({"logs":[{"log":"l","time":5,"seq_num":2}]})"));
  // Max and Direction stay unset so that the call has to fill them in.
  SearchRequestParams p;
  p.LastHash = "h";
  p.LastTime = 9;
  p.To = 20;
  auto r = api->Search("c", p);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Logs.at(0).SeqNum, 2);
  EXPECT_EQ(p.Max, 1000);
  EXPECT_EQ(p.Direction, "newer");
  // The whole query is compared, so an extra key would fail the test as well as a missing one.
  EXPECT_EQ(srv->Requests()[0].query, (Query{{"direction", {"newer"}},
                                             {"last_hash", {"h"}},
                                             {"last_time", {"9"}},
                                             {"max", {"1000"}},
                                             {"to", {"20"}}}));
  // Valid JSON but an array where an object is expected, so the request succeeds and decoding
  // fails.
  srv->Route("GET", "/search", fake::Reply::Json(200, "[]"));
  auto bad = api->Search("c", p);
  EXPECT_EQ(As<common::ApiError>(bad.error())->ErrorCode, common::ErrCodeUnmarshal);
  EXPECT_TRUE(
      bad.error().Message().starts_with("Desc: Failed to unmarshal search logs response object, Error: "));
}

TEST_F(Ridir, MonthlyReportsRegroupByUtcMonth) {
  // 2024-03-01T00:30:00Z and 2024-03-20, then 2024-04-02; one report of
  // another product; one without certificates in 2023.
  srv->Route("GET", "/usage", fake::Reply::Json(200, R"({"Reports":[
      {"time":1709253000,"product":"cert","certificates":{"amount":{"total":5,"actual":3}}},
      {"time":1710936000,"product":"cert","certificates":{"amount":{"total":7,"actual":4}}},
      {"time":1712059200,"product":"cert","certificates":{"limit":3,"amount":null}},
      {"time":1710936000,"product":"sm","certificates":{"amount":{"total":99}}},
      {"time":1690000000,"product":"cert"},
      {"time":1710936000,"product":"qjn","qjns":{"entries":[{"object_type":"aws","total":3,"actual":2,"deleted":1}]}},
      {"time":1712059200,"product":"qjn"}],"contract_start_date":null})"));
  auto cert = api->CertificateUsageMonthlyReport("c");
  ASSERT_TRUE(cert);
  const auto& amount = cert->Results->Amount;
  // The years are 2023 and 2024; the report without certificates still creates its year.
  ASSERT_EQ(amount.size(), 2u);
  // 1690000000 falls in July 2023, and with no amount in that report no month is added.
  EXPECT_TRUE(amount.at(2023).empty());
  // Only March remains: the April report has a null amount, and the 99 belongs to another product.
  ASSERT_EQ(amount.at(2024).size(), 1u);
  // Two reports fall in March, 5/3 and then 7/4, and the later one replaces the first.
  EXPECT_EQ(amount.at(2024).at(3), (CertificateUsageReportAmount{7, 4}));
  EXPECT_EQ(srv->Requests()[0].query.at("product"),
            std::vector<std::string>{std::string(kCertificateProduct)});

  auto qjn = api->QJNUsageMonthlyReport("c");
  ASSERT_TRUE(qjn);
  const auto& q = qjn->Results->Amount.at(2024);
  // The expected order is actual, deleted, total, although the JSON lists total first.
  EXPECT_EQ(q.at(3).at("aws"), (QJNUsageAmount{2, 1, 3}));
  // April has a report without qjns: the month must exist, and be empty, unlike in the certificate
  // table.
  EXPECT_TRUE(q.at(4).empty());

  srv->Route("GET", "/usage", fake::Reply::Json(500, R"({"error":"E","message":"M"})"));
  // The prefix belongs to the monthly report, and the rest is the message of the usage request
  // beneath it.
  EXPECT_EQ(api->CertificateUsageMonthlyReport("c").error().Message(),
            "failed to get certificate usage monthly report: Desc: Failed to get objects report. Status 500 "
            "Internal "
            "Server Error, Error: E. Message: M");
  // The same failure without a prefix, which pins the difference between the two reports.
  EXPECT_EQ(api->QJNUsageMonthlyReport("c").error().Message(),
            "Desc: Failed to get objects report. Status 500 Internal Server Error, Error: E. Message: M");
}

// Needs no server, hence no fixture: the text has no "://", so the call fails before any request.
TEST(RidirNewAPI, RefusesAnAddressThatDoesNotParse) {
  auto r = NewAPI("not a url");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("invalid url 'not a url': ")) << r.error().Message();
}

}  // namespace
}  // namespace morvelin::ridir
