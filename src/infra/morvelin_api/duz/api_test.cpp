// Every operation of the table against the fake account service: method,
// path, query keys, body keys and accepted statuses against the golden file
// operations.golden (written from the service's documented requests, not
// from ops.def), credentials header, error mapping and reply decoding; and
// the request machinery every operation shares.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>

#include "core/urlx.h"
#include "fake/duz/fake_duz.h"
#include "fake/wire_golden.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/duz/api.h"
#include "infra/morvelin_api/duz/api_test_table.h"

namespace morvelin::duz {
namespace {

using table_test::RowWire;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct OpCase {
  std::string_view name;
  std::function<Result<void>(API&)> call;
};

// Every operation of the table, called with filled arguments.
const std::vector<OpCase>& AllOps() {
  static const std::vector<OpCase> ops = [] {
    std::vector<OpCase> v;
    for (const auto& c : table_test::AllCases()) v.push_back(OpCase{c.name, c.call});
    return v;
  }();
  return ops;
}

// The description an operation fills in with the filled arguments.
std::string Description(const OpInfo& op) {
  if (op.name == "RequestAccessEventAction") return "v request access event";
  if (op.name == "SessionMgmtAccessRequestAction") return "v session-mgmt access request";
  return std::string(op.description);
}

class DuzTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = fake::FakeDuz::Start();
    ASSERT_NE(duz_, nullptr);
    api_ = NewAPI(duz_->BaseUrl(), {WithMaxAttempts(1), WithDynamicSecretConfig(Duration(0))});
  }
  fake::FakeServer& Srv() { return duz_->Server(); }
  std::unique_ptr<fake::FakeDuz> duz_;
  std::shared_ptr<API> api_;
};

// The expected request of every operation, one line each.
const Result<std::map<std::string, fake::GoldenOp>>& Golden() {
  return fake::GoldenOpsOf(DUZ_OPERATIONS_GOLDEN);
}
const fake::GoldenOp& GoldenOf(std::string_view name) { return fake::GoldenLine(Golden(), name); }

TEST_F(DuzTableTest, TableHoldsEveryOperationOnce) {
  // The cases are the operations, in order.
  ASSERT_EQ(AllOps().size(), Operations().size());
  for (size_t i = 0; i < Operations().size(); ++i) EXPECT_EQ(AllOps()[i].name, Operations()[i].name);
  EXPECT_GE(Operations().size(), 260u);
  std::set<std::string_view> names;
  for (const auto& op : Operations()) EXPECT_TRUE(names.insert(op.name).second) << op.name;
  // The golden file names the same operations.
  ASSERT_TRUE(Golden()) << Golden().error().Message();
  for (const auto& op : Operations()) EXPECT_TRUE(Golden()->contains(std::string(op.name))) << op.name;
  EXPECT_EQ(Golden()->size(), Operations().size());
}

TEST_F(DuzTableTest, EveryOperationSendsItsRequestAndAcceptsItsStatuses) {
  for (const auto& op : AllOps()) {
    SCOPED_TRACE(std::string(op.name));
    const OpInfo& info = *FindOperation(op.name);
    const fake::GoldenOp& want = GoldenOf(op.name);
    ASSERT_FALSE(want.accepted.empty()) << "no golden line";
    // CreateItem takes 200 only for a finished file upload.
    std::vector<int> statuses = want.accepted;
    if (op.name == "CreateItem") statuses.resize(1);
    for (int status : statuses) {
      Srv().ClearRequests();
      Srv().Enqueue(fake::Reply::Json(status, status == 204 || status == 304 ? "" : info.sampleReply()));
      auto r = op.call(*api_);
      EXPECT_TRUE(r) << status << ": " << (r ? "" : r.error().Message());
      auto reqs = Srv().Requests();
      ASSERT_EQ(reqs.size(), 1u);
      auto departures = fake::GoldenDepartures(want, reqs[0]);
      // The one GET with a body reaches the table's fake without it (the
      // fake of ops_test.cpp receives it; that case checks its bytes).
      if (op.name == "TriggerCertificateProvisioning") std::erase(departures, std::string("no body sent"));
      EXPECT_TRUE(departures.empty())
          << ::testing::PrintToString(departures) << "\n  sent: " << fake::GoldenLineOf(want, reqs[0]);
      std::string_view header = AuthHeader(info.auth);
      if (!header.empty()) {
        EXPECT_EQ(reqs[0].Header(header), "v");
      }
      if (info.auth != Auth::Duz) {
        EXPECT_FALSE(reqs[0].HasHeader("vuvazevuvov-accesscreds"));
      }
    }
  }
}

TEST_F(DuzTableTest, EveryOperationMapsAnErrorReply) {
  for (const auto& op : AllOps()) {
    SCOPED_TRACE(std::string(op.name));
    const OpInfo& info = *FindOperation(op.name);
    Srv().Enqueue(fake::Reply::Json(404, R"({"error":"NotFound","message":"no such object"})"));
    auto r = op.call(*api_);
    ASSERT_FALSE(r);
    if (op.name == "PullDynamicSecretValue") {
      // 404 means "not there yet": the one attempt is used up.
      EXPECT_THAT(r.error().Message(), StartsWith("Failed to fetch dynamic secret value after 1 retries"));
      continue;
    }
    const auto* api = As<common::ApiError>(r.error());
    ASSERT_NE(api, nullptr) << r.error().Message();
    EXPECT_EQ(api->ErrorCode, common::ErrCodeNotFound);
    EXPECT_EQ(r.error().Message(), "Desc: Failed to " + Description(info) +
                                       ". Status 404 Not Found, Error: NotFound. Message: no such object");
  }
}

TEST_F(DuzTableTest, EveryOperationRefusesAStatusItDoesNotAccept) {
  for (const auto& op : AllOps()) {
    const OpInfo& info = *FindOperation(op.name);
    const auto& accepted = GoldenOf(op.name).accepted;
    for (int other : {200, 201, 202, 204}) {
      if (std::find(accepted.begin(), accepted.end(), other) != accepted.end()) continue;
      SCOPED_TRACE(std::string(op.name) + " " + std::to_string(other));
      Srv().Enqueue(fake::Reply::Json(other, "{}"));
      auto r = op.call(*api_);
      ASSERT_FALSE(r);
      const auto* api = As<common::ApiError>(r.error());
      ASSERT_NE(api, nullptr) << r.error().Message();
      EXPECT_THAT(r.error().Message(),
                  HasSubstr("Failed to " + Description(info) + ". Status " + std::to_string(other)));
    }
  }
}

// The comparison itself: a request whose path or query key differs from
// its line is reported, so a row of ops.def changed that way fails above.
TEST_F(DuzTableTest, TheGoldenComparisonCatchesAChangedPathOrQueryKey) {
  const fake::GoldenOp& want = GoldenOf("DeleteTarget");
  ASSERT_TRUE(api_->DeleteTarget("c", "/t", 1, true));
  const fake::RecordedRequest sent = Srv().Requests().back();
  EXPECT_TRUE(fake::GoldenDepartures(want, sent).empty()) << fake::GoldenLineOf(want, sent);

  fake::RecordedRequest otherPath = sent;
  otherPath.path = "/targets/";
  EXPECT_EQ(fake::GoldenDepartures(want, otherPath),
            std::vector<std::string>{"path /targets/, want /target/"});

  fake::RecordedRequest otherKey = sent;
  otherKey.query["targetname"] = otherKey.query.at("target_name");
  otherKey.query.erase("target_name");
  EXPECT_EQ(fake::GoldenDepartures(want, otherKey),
            (std::vector<std::string>{"query key \"target_name\" not sent",
                                      "query key \"targetname\" sent but not listed"}));
}

TEST_F(DuzTableTest, EveryDecodingOperationReportsAnUnreadableReply) {
  for (const auto& op : AllOps()) {
    const OpInfo& info = *FindOperation(op.name);
    // A 204 reply has no body to read.
    if (info.decode == OpInfo::Decode::None || info.accepted.front() == 204) continue;
    SCOPED_TRACE(std::string(op.name));
    Srv().Enqueue(fake::Reply::Json(info.accepted.front(), "not json"));
    auto r = op.call(*api_);
    ASSERT_FALSE(r);
    const auto* api = As<common::ApiError>(r.error());
    switch (info.decode) {
      case OpInfo::Decode::ApiError:
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->ErrorCode, common::ErrCodeUnmarshal);
        EXPECT_EQ(r.error().Message(), "Desc: " + std::string(info.decodeText) +
                                           ", Error: invalid character 'o' in literal null (expecting 'u')");
        break;
      case OpInfo::Decode::Json:
        ASSERT_NE(api, nullptr);
        EXPECT_EQ(api->ErrorCode, common::ErrCodeUnmarshal);
        EXPECT_THAT(r.error().Message(), StartsWith("Desc: Failed to unmarshal " +
                                                    std::string(info.description) + " response, Error: "));
        break;
      case OpInfo::Decode::Plain:
        EXPECT_EQ(api, nullptr);
        EXPECT_EQ(r.error().Message(), "invalid character 'o' in literal null (expecting 'u')");
        break;
      case OpInfo::Decode::Format: {
        EXPECT_EQ(api, nullptr);
        std::string format(info.decodeText);
        EXPECT_EQ(r.error().Message(), format.substr(0, format.find("{}")) +
                                           "invalid character 'o' in literal null (expecting 'u')");
        break;
      }
      case OpInfo::Decode::None:
        break;
    }
  }
}

TEST_F(DuzTableTest, TheFakeServiceAnswersEveryOperationFromItsTable) {
  duz_->ServeObject("GetAccountCustomField", "1");
  duz_->ServeObject("UpdateAccountCustomField", "0");
  duz_->ServeObject("DeleteAccountCustomField", "1");
  duz_->ServeObject("GetPolicy", "v");
  duz_->ServeObject("UpdatePolicy", "v");
  duz_->ServeObject("DeletePolicy", "v");
  duz_->ServeObject("GetNotiForwarder", "v");
  duz_->ServeObject("GetSignedCrl", "v/v");
  for (const auto& op : AllOps()) {
    // The list form shares its route with the single form, whose reply is an object.
    if (op.name == "GetSecretsAccessCredentials") continue;
    SCOPED_TRACE(std::string(op.name));
    auto r = op.call(*api_);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
  }
}

TEST_F(DuzTableTest, TheFakeServiceRefusesMissingCredentials) {
  auto r = api_->GetAccountDetails("");
  ASSERT_FALSE(r);
  EXPECT_EQ(As<common::ApiError>(r.error())->ErrorCode, common::ErrCodeUnauthorized);
}

// ---- the request machinery ----

class DuzMachineryTest : public DuzTableTest {};

TEST_F(DuzMachineryTest, CustomHeadersFillOnlyWhatTheOperationLeftUnset) {
  auto api =
      NewAPI(duz_->BaseUrl(), {WithMaxAttempts(1), WithCustomHeaders({{"vuvazevuvov-accesscreds", {"custom"}},
                                                                      {"X-Cluster", {"first", "second"}}})});
  ASSERT_TRUE(api->GetAccountDetails("creds"));
  auto req = Srv().Requests().back();
  EXPECT_EQ(req.Header("vuvazevuvov-accesscreds"), "creds");
  EXPECT_EQ(req.HeaderValues("X-Cluster"), std::vector<std::string>{"first"});
  // An operation without credentials gets the custom header's.
  ASSERT_TRUE(api->ValidateAccount({}));
  EXPECT_EQ(Srv().Requests().back().Header("vuvazevuvov-accesscreds"), "custom");
}

TEST_F(DuzMachineryTest, ExtraQueryValuesAreAddedWhereTheFirstValueIsEmpty) {
  auto api = NewAPI(duz_->BaseUrl(),
                    {WithMaxAttempts(1),
                     WithExtraURLValues({{"item_name", {"x", "y"}}, {"filter", {"f"}}, {"extra", {"e"}}})});
  ASSERT_TRUE(api->GetTags("c", "kept", 0));
  EXPECT_EQ(Srv().Requests().back().rawQuery, "extra=e&filter=f&item_accessibility=0&item_name=kept");
  ASSERT_TRUE(api->ListRoles("c", ListRolesInput{}));
  // "filter" is sent empty by the operation: the extra values follow it.
  EXPECT_EQ(Srv().Requests().back().rawQuery, "extra=e&filter=&filter=f&item_name=x&item_name=y");
}

TEST_F(DuzMachineryTest, AddressFormsGiveSchemeAndHost) {
  auto host = NewAPI(duz_->Server().HostPort(), {WithMaxAttempts(1)});
  // A bare host and port: the configured protocol ("https") is used, so a
  // plain-HTTP fake does not answer.
  EXPECT_FALSE(host->Health());
  // A full URL with a path: scheme and host from it, the path ignored.
  auto full = NewAPI(duz_->BaseUrl() + "/ignored/path", {WithMaxAttempts(1)});
  ASSERT_TRUE(full->Health());
  EXPECT_EQ(Srv().Requests().back().path, "/health");
  EXPECT_EQ(full->GetUrl(), duz_->BaseUrl() + "/ignored/path");
  EXPECT_EQ(NewAPI("")->GetUrl(), kDefaultAccountServiceHost);
}

TEST_F(DuzMachineryTest, AnAddressThatDoesNotParseFailsBeforeSending) {
  auto api = NewAPI("http://bad\nhost", {WithMaxAttempts(1)});
  auto r = api->Health();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "parse \"http://bad\\nhost\": net/url: invalid control character in URL");
  EXPECT_EQ(As<common::ApiError>(r.error()), nullptr);
}

TEST_F(DuzMachineryTest, AFailedHealthCheckSendsNothing) {
  auto api = NewAPI(duz_->BaseUrl(), {WithMaxAttempts(1), WithSaasHealthCheck([] { return false; })});
  EXPECT_FALSE(api->Status());
  EXPECT_FALSE(api->GetAccountDetails("c"));
  EXPECT_EQ(Srv().RequestCount(), 0u);
}

TEST_F(DuzMachineryTest, LaterOptionsWin) {
  std::vector<std::string> seen;
  auto api = NewAPI(duz_->BaseUrl(),
                    {WithMaxAttempts(3), WithMaxAttempts(1),
                     WithRunAfterRequest([&](const common::RequestInfo& i) { seen.push_back(i.Method); })});
  Srv().Enqueue(fake::Reply::Json(503, "{}"));
  EXPECT_FALSE(api->Logout("c"));
  EXPECT_EQ(Srv().RequestCount(), 1u);  // one attempt only
  EXPECT_TRUE(api->Logout("c"));
  EXPECT_EQ(seen, std::vector<std::string>{"POST"});
}

TEST_F(DuzMachineryTest, StatusWithClientTriesOnceAndSkipsTheDenyList) {
  ::setenv("DENY_OBJECT_PREFIX", "/", 1);
  auto api = NewAPI(duz_->BaseUrl());  // three attempts by default
  ::unsetenv("DENY_OBJECT_PREFIX");
  Srv().Enqueue(fake::Reply::Json(503, "{}"));
  EXPECT_FALSE(api->StatusWithClient(nullptr));
  EXPECT_EQ(Srv().RequestCount(), 1u);
  Srv().Enqueue(
      fake::Reply::Json(200, R"({"version":"1.2","auth_dns":"https://auth","kfm_dns":{"1":"k1"}})"));
  auto s = api->StatusWithClient(nullptr);
  ASSERT_TRUE(s && s->has_value());
  EXPECT_EQ((*s)->AuthDNS, "https://auth");
  EXPECT_EQ((*s)->KFMDNSMap.at("1"), "k1");
}

TEST_F(DuzMachineryTest, StatusRewritesTheLoopbackOfTestGateways) {
  ::setenv("GW_DOCKER_HOST_IP_FOR_TEST", "10.0.0.9", 1);
  Srv().Enqueue(fake::Reply::Json(
      200,
      R"({"auth_dns":"http://127.0.0.1:1/127.0.0.1","cert_auth_dns":"http://127.0.0.1:2","kfm_dns":{"a":"127.0.0.1"}})"));
  auto s = api_->Status();
  Srv().Enqueue(fake::Reply::Json(200, "null"));
  auto none = api_->Status();
  ::unsetenv("GW_DOCKER_HOST_IP_FOR_TEST");
  ASSERT_TRUE(s && s->has_value());
  EXPECT_EQ((*s)->AuthDNS, "http://10.0.0.9:1/127.0.0.1");
  EXPECT_EQ((*s)->CertAuthDNS, "http://127.0.0.1:2");
  EXPECT_EQ((*s)->KFMDNSMap.at("a"), "10.0.0.9");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

struct DenyCase {
  std::string name;
  std::function<Result<void>(API&)> call;
};

TEST_F(DuzMachineryTest, TheDenyListRefusesBeforeSending) {
  ::setenv("DENY_OBJECT_PREFIX", "/secret/prod*", 1);
  auto api =
      NewAPI(duz_->BaseUrl(), {WithMaxAttempts(1), WithExtraURLValues({{"path", {"/secret/prod/x"}}})});
  ::unsetenv("DENY_OBJECT_PREFIX");
  std::vector<DenyCase> cases = {
      {"plain name", [](API& a) { return a.DeleteAuthMethod("/secret/prod/am", "c"); }},
      // A blank around the name does not hide it (the service trims names).
      {"leading blank",
       [](API& a) {
         auto r = a.CreateAuthMethod("c", SetAuthMethodRequestParams{" /secret/prod/am", {}}, std::nullopt);
         if (!r) return Result<void>(Fail(r.error()));
         return Result<void>();
       }},
      {"trailing blank",
       [](API& a) {
         return a.UpdateAuthMethod("ok", "c", {"secret/prod/am\t", {}}, std::nullopt);
       }},
      // The extra query value is checked too.
      {"extra value",
       [](API& a) {
         auto r = a.ListRolesInPath("c", ListRolesInPathInput{});
         return r ? Result<void>() : Result<void>(Fail(r.error()));
       }},
      {"body path",
       [](API& a) {
         DeleteRolesInPathRequestBodyParams p;
         p.RolesToDelete.push_back(PathEntry{"/secret/prod/r"});
         auto r = a.DeleteRolesInPath("c", p);
         return r ? Result<void>() : Result<void>(Fail(r.error()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.call(*api);
    ASSERT_FALSE(r);
    const auto* e = As<common::ApiError>(r.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->ErrorCode, common::ErrCodeForbidden);
    EXPECT_THAT(r.error().Message(), HasSubstr(". Status 403, Error: "));
    EXPECT_THAT(r.error().Message(), HasSubstr("blocked for prefix /secret/prod"));
  }
  EXPECT_EQ(Srv().RequestCount(), 0u);
}

// ---- the exact query and body of every table operation ----
//
// The expectation of each row comes from its own Build column, evaluated
// over a recorder instead of the request (api_test_rows.cpp): the keys and
// values it names in the query and the record it names as the body. What
// reaches the fake service must be exactly that, whatever lies between.
struct RowCase {
  std::string_view name;
  std::function<Result<void>(API&)> call;
  std::function<Result<RowWire>()> expect;
};

const std::vector<RowCase>& TableRows() {
  static const std::vector<RowCase> rows = [] {
    std::vector<RowCase> v;
    for (const auto& c : table_test::AllCases()) {
      if (c.expect != nullptr) v.push_back(RowCase{c.name, c.call, c.expect});
    }
    return v;
  }();
  return rows;
}

TEST_F(DuzTableTest, EveryTableOperationSendsExactlyTheQueryAndBodyOfItsRow) {
  size_t checked = 0;
  for (const auto& row : TableRows()) {
    SCOPED_TRACE(std::string(row.name));
    const OpInfo& info = *FindOperation(row.name);
    auto want = row.expect();
    ASSERT_TRUE(want) << want.error().Message();
    Srv().ClearRequests();
    const int status = info.accepted.front();
    Srv().Enqueue(fake::Reply::Json(status, status == 204 || status == 304 ? "" : info.sampleReply()));
    auto r = row.call(*api_);
    EXPECT_TRUE(r) << (r ? "" : r.error().Message());
    auto reqs = Srv().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    if (!want->helperQuery) {
      EXPECT_EQ(reqs[0].rawQuery, urlx::Encode(want->query));
    }
    // The one GET with a body reaches the table's fake without it (the
    // fake of ops_test.cpp receives it; that case checks its bytes).
    if (row.name != "TriggerCertificateProvisioning") {
      EXPECT_EQ(reqs[0].body, want->body.value_or(""));
    }
    ++checked;
  }
  EXPECT_EQ(checked, TableRows().size());
}

}  // namespace
}  // namespace morvelin::duz
