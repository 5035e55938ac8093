// The gateway-configuration service client against the fake service: every
// operation of the table through one generic case, its method, path, query
// keys, body keys and accepted statuses held against the golden file
// operations.golden (written from the service's documented requests, not
// from ops.def), then the rules of the request path and the operations with
// steps of their own.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <tuple>

#include "fake/voduv/fake_voduv.h"
#include "fake/wire_golden.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/common/clients.h"
#include "infra/morvelin_api/voduv/api_impl.h"

namespace morvelin::voduv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

#define ASSERT_OK_AND_ASSIGN(lhs, expr)              \
  auto lhs##_r = (expr);                             \
  ASSERT_TRUE(lhs##_r) << lhs##_r.error().Message(); \
  auto lhs = std::move(*lhs##_r)

constexpr const char* kCreds = "creds-secret-token";
const ClusterIdentity kId{"acc-1", "p-gw1", "cluster-a"};
constexpr const char* kErrorReply = R"({"error":"Refused","message":"not this time"})";

// Codes of the ApiErrors along an error's chain, outermost first.
std::vector<uint32_t> Codes(const Error& e) {
  std::vector<uint32_t> out;
  for (const Error* c = &e; c != nullptr; c = c->Cause()) {
    if (const auto* api = c->Payload<common::ApiError>()) out.push_back(api->ErrorCode);
  }
  return out;
}

// Argument values for an operation, made from its parameter types: the
// first text is the credentials, later texts "arg-2", "arg-3"...
struct Args {
  int texts = 0;
  template <class T>
  T Make() {
    if constexpr (std::is_same_v<T, std::string>) {
      return ++texts == 1 ? std::string(kCreds) : "arg-" + std::to_string(texts);
    } else if constexpr (std::is_same_v<T, ClusterIdentity>) {
      return kId;
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      return {"name-a"};
    } else if constexpr (std::is_same_v<T, Creds>) {
      return Creds{kCreds, "user-creds"};
    } else if constexpr (std::is_same_v<T, http_ex::CancelContext>) {
      return http_ex::CancelContext::Background();
    } else {
      return T{};
    }
  }
};

template <class R, class... A>
std::function<Result<void>(API&)> Caller(Result<R> (API::*fn)(A...)) {
  return [fn](API& api) -> Result<void> {
    Args mk;
    std::tuple<std::decay_t<A>...> args{mk.template Make<std::decay_t<A>>()...};
    auto r = std::apply([&](auto&... xs) { return (api.*fn)(xs...); }, args);
    if (!r) return Fail(r.error());
    return {};
  };
}

// One caller per operation of the table.
std::map<std::string, std::function<Result<void>(API&)>> Callers() {
  std::map<std::string, std::function<Result<void>(API&)>> out = {
#define VODUV_OP(Name, ...) {#Name, Caller(&API::Name)},
#define VODUV_HAND(Name, ...) {#Name, Caller(&API::Name)},
#define VODUV_INNER(...)
#include "infra/morvelin_api/voduv/ops.def"
#undef VODUV_OP
#undef VODUV_HAND
#undef VODUV_INNER
  };
  // The method comes first here.
  out["GetGatewayConfigChangeWithMethod"] = [](API& a) -> Result<void> {
    auto r = a.GetGatewayConfigChangeWithMethod("GET", kCreds, kId);
    if (!r) return Fail(r.error());
    return {};
  };
  return out;
}

class VoduvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DENY_OBJECT_PREFIX");
    fake_ = fake::FakeVoduv::Start();
    ASSERT_NE(fake_, nullptr);
    api_ = NewAPI(fake_->BaseUrl());
  }
  void TearDown() override { unsetenv("DENY_OBJECT_PREFIX"); }
  fake::FakeServer& Server() { return fake_->Server(); }

  std::unique_ptr<fake::FakeVoduv> fake_;
  std::shared_ptr<API> api_;
};

std::vector<const OpInfo*> ApiOperations() {
  std::vector<const OpInfo*> out;
  for (const auto& op : Operations()) {
    if (op.inApi) out.push_back(&op);
  }
  return out;
}

// The expected request of every operation of API, one line each.
const Result<std::map<std::string, fake::GoldenOp>>& Golden() { return fake::GoldenOpsOf(VODUV_OPERATIONS_GOLDEN); }
const fake::GoldenOp& GoldenOf(std::string_view name) { return fake::GoldenLine(Golden(), name); }

// ---- every operation of the table ----

TEST_F(VoduvTest, TheGoldenFileNamesEveryOperationOfTheInterface) {
  ASSERT_TRUE(Golden()) << Golden().error().Message();
  for (const OpInfo* op : ApiOperations()) EXPECT_TRUE(Golden()->contains(std::string(op->name))) << op->name;
  EXPECT_EQ(Golden()->size(), ApiOperations().size());
}

TEST_F(VoduvTest, EveryOperationSendsItsRequestAndReadsItsReply) {
  auto callers = Callers();
  for (const OpInfo* op : ApiOperations()) {
    SCOPED_TRACE(op->name);
    Server().ClearRequests();
    fake_->Serve(op->name);
    auto r = callers.at(std::string(op->name))(*api_);
    ASSERT_TRUE(r) << r.error().Message();
    auto reqs = Server().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    const fake::GoldenOp& want = GoldenOf(op->name);
    auto departures = fake::GoldenDepartures(want, reqs[0]);
    // The test server ignores the body of a GET; the raw-socket case at the
    // end of this file reads that body.
    if (op->name == "GetGatewayKeepAliveStatus") std::erase(departures, std::string("no body sent"));
    EXPECT_TRUE(departures.empty()) << ::testing::PrintToString(departures)
                                    << "\n  sent: " << fake::GoldenLineOf(want, reqs[0]);
    if (op->road == OpInfo::Road::Probe) {
      EXPECT_FALSE(reqs[0].HasHeader(kAccessCredsHeader));
      EXPECT_FALSE(reqs[0].HasHeader(kSyncMethodHeader));
      EXPECT_FALSE(reqs[0].HasHeader(kLeadershipMethodHeader));
      continue;
    }
    EXPECT_EQ(reqs[0].Header(kAccessCredsHeader), kCreds);
    EXPECT_EQ(reqs[0].Header(kSyncMethodHeader), "configPartVersion");
    EXPECT_EQ(reqs[0].Header(kLeadershipMethodHeader), "strict");
    // The account-side operations build their whole query; the case tables
    // below check it.
    if (op->road == OpInfo::Road::Bare) continue;
    // Operations given a cluster identity send it; the list of active
    // gateways sends the account id with two empty values.
    bool listing = op->name == "ListActiveGateways";
    EXPECT_EQ(reqs[0].query.at("account_id"), std::vector<std::string>{listing ? "arg-2" : "acc-1"});
    EXPECT_EQ(reqs[0].query.at("access_id"), std::vector<std::string>{listing ? "" : "p-gw1"});
    EXPECT_EQ(reqs[0].query.at("cluster_name"), std::vector<std::string>{listing ? "" : "cluster-a"});
    if (!reqs[0].body.empty()) {
      EXPECT_TRUE(json::Valid(reqs[0].body)) << reqs[0].body;
    }
  }
}

TEST_F(VoduvTest, EveryOperationAcceptsExactlyItsListedStatuses) {
  auto callers = Callers();
  for (const OpInfo* op : ApiOperations()) {
    const auto& listed = GoldenOf(op->name).accepted;
    for (int status : {200, 201, 202, 418}) {
      SCOPED_TRACE(std::string(op->name) + " " + std::to_string(status));
      bool accepted = std::find(listed.begin(), listed.end(), status) != listed.end();
      fake_->SetReply(op->name, fake::Reply::Json(status, accepted ? op->sampleReply() : kErrorReply));
      auto r = callers.at(std::string(op->name))(*api_);
      ASSERT_EQ(bool(r), accepted);
      if (accepted) continue;
      auto codes = Codes(r.error());
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes.back(), common::ErrCodeUnexpectedStatus);
      EXPECT_THAT(r.error().Message(),
                  HasSubstr(fmt::format("Failed to {}. Status {}", op->description, status)));
      EXPECT_THAT(r.error().Message(), HasSubstr("Error: Refused. Message: not this time"));
      EXPECT_THAT(r.error().Message(), Not(HasSubstr(kCreds)));
    }
  }
}

TEST_F(VoduvTest, ARepliedRecordThatIsNotJsonIsCodeOne) {
  auto callers = Callers();
  for (const OpInfo* op : ApiOperations()) {
    if (op->sampleReply().empty()) continue;  // the reply is not read
    for (std::string body : {"not json", "[1]"}) {
      // A record carried as plain JSON takes any JSON value.
      if (body == "[1]" && op->sampleReply() == "null") continue;
      SCOPED_TRACE(std::string(op->name) + " " + body);
      fake_->SetReply(op->name, fake::Reply::Json(op->accepted.front(), body));
      auto r = callers.at(std::string(op->name))(*api_);
      ASSERT_FALSE(r);
      auto codes = Codes(r.error());
      if (op->decode == OpInfo::Decode::Plain) {
        EXPECT_TRUE(codes.empty()) << r.error().Message();
        EXPECT_THAT(r.error().Message(),
                    ::testing::AnyOf(HasSubstr("invalid character"), HasSubstr("json: cannot unmarshal")));
        continue;
      }
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes.back(), common::ErrCodeUnmarshal);
      EXPECT_THAT(r.error().Message(), HasSubstr("Failed to unmarshal"));
    }
  }
}

// ---- the request path ----

TEST_F(VoduvTest, CustomHeadersAreAddedButNeverReplaceTheOperationsOwn) {
  urlx::Values custom = {{"Sync-Method", {"other"}},
                         {"Vuvazevuvov-Accesscreds", {"not-the-caller"}},
                         {"Gw-Cluster-Identity", {"cid-7", "second"}},
                         {"Gw-Empty", {}}};
  auto api = NewAPI(fake_->BaseUrl(), {WithCustomHeaders(custom)});
  struct Case {
    std::string name;
    std::function<Result<void>()> call;
  };
  std::vector<Case> cases = {
      {"request road",
       [&]() -> Result<void> {
         MORVELIN_TRY(r, api->GetGatewayConfigChange(kCreds, kId));
         (void)r;
         return {};
       }},
      {"request-ex road", [&] { return api->DeleteGatewayConfig(kCreds, kId); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    ASSERT_TRUE(c.call());
    auto reqs = Server().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].HeaderValues("sync-method"), std::vector<std::string>{"configPartVersion"});
    EXPECT_EQ(reqs[0].HeaderValues("vuvazevuvov-accesscreds"), std::vector<std::string>{kCreds});
    EXPECT_EQ(reqs[0].HeaderValues("gw-cluster-identity"), std::vector<std::string>{"cid-7"});
    // "Gw-Empty" goes out with an empty value; the test server does not
    // record empty-valued headers, so only its harmlessness is seen here.
  }
}

TEST_F(VoduvTest, EmptyClusterIdentityIsStillSent) {
  ClusterIdentity empty;
  ASSERT_TRUE(api_->DeleteGatewayConfig(kCreds, empty));
  ASSERT_TRUE(api_->GetGatewayConfigChange(kCreds, empty));
  for (const auto& req : Server().Requests()) EXPECT_EQ(req.rawQuery, "access_id=&account_id=&cluster_name=");
}

TEST_F(VoduvTest, TheServiceUrlsOwnPathIsDropped) {
  auto api = NewAPI(fake_->BaseUrl() + "/base/v1");
  ASSERT_TRUE(api->GetGatewayConfigChange(kCreds, kId));
  ASSERT_TRUE(api->DeleteGatewayConfig(kCreds, kId));
  auto reqs = Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].path, "/gateway-config-change");
  EXPECT_EQ(reqs[1].path, "/gateway-config/management");
}

TEST_F(VoduvTest, AMalformedServiceUrlIsTheParsersErrorAndNothingIsSent) {
  auto api = NewAPI("http://[::1");
  auto plain = api->GetGatewayConfigChange(kCreds, kId);
  ASSERT_FALSE(plain);
  EXPECT_TRUE(Codes(plain.error()).empty()) << plain.error().Message();
  EXPECT_THAT(plain.error().Message(), HasSubstr("parse "));
  auto wrapped = api->DeleteGatewayConfig(kCreds, kId);
  ASSERT_FALSE(wrapped);
  EXPECT_EQ(Codes(wrapped.error()), std::vector<uint32_t>{common::ErrCodeSendFailed});
  EXPECT_THAT(wrapped.error().Message(),
              HasSubstr("Desc: Failed to send request to /gateway-config/management, Error: parse "));
}

TEST_F(VoduvTest, DeniedPrefixesRefuseWatchedQueryNamesBeforeSending) {
  setenv("DENY_OBJECT_PREFIX", "/prod*,secret", 1);
  ApiImpl api(Config{fake_->BaseUrl(), {}});
  struct Case {
    std::string key, value;
    std::string blockedText;  // "" when the request goes out
  };
  std::vector<Case> cases = {
      {"item_name", "/prod/db", "item_name=/prod/db blocked for prefix /prod"},
      {"item_name", "secret/x", "item_name=/secret/x blocked for prefix /secret"},
      {"config_k8s_auth_name", "prod-k8s", "config_k8s_auth_name=/prod-k8s blocked for prefix /prod"},
      {"item_name", "/dev/db", ""},
      {"cluster_name", "/prod/db", ""},  // not a watched key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + "=" + c.value);
    Server().ClearRequests();
    urlx::Values q = {{c.key, {c.value}}};
    auto headers = ApiImpl::ServiceHeaders(kCreds);
    auto r = api.Request("GET", "/gateway-config-change", "probe the service", &q, "", &headers, {200});
    if (c.blockedText.empty()) {
      EXPECT_TRUE(r);
      EXPECT_EQ(Server().RequestCount(), 1u);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(Codes(r.error()), std::vector<uint32_t>{common::ErrCodeForbidden});
    EXPECT_EQ(r.error().Message(), "Desc: Failed to probe the service. Status 403, Error: " + c.blockedText);
    EXPECT_EQ(Server().RequestCount(), 0u);
  }
}

TEST_F(VoduvTest, WithoutDeniedPrefixesNothingIsBlocked) {
  ApiImpl api(Config{fake_->BaseUrl(), {}});
  urlx::Values q = {{"item_name", {"/prod/db"}}};
  auto headers = ApiImpl::ServiceHeaders(kCreds);
  EXPECT_TRUE(api.Request("GET", "/gateway-config-change", "probe", &q, "", &headers, {200}));
  EXPECT_EQ(Server().RequestCount(), 1u);
}

TEST_F(VoduvTest, BadGatewayIsRetriedAndAResetConnectionBecomesCodeZero) {
  Server().Enqueue(fake::Reply::Json(502, ""));
  ASSERT_TRUE(api_->GetGatewayConfigChange(kCreds, kId));
  EXPECT_EQ(Server().RequestCount(), 2u);

  Server().ClearRequests();
  fake::Reply reset;
  reset.fault = fake::Reply::Fault::CloseBeforeReply;
  fake_->SetReply("GetGatewayConfigChange", reset);
  auto r = api_->GetGatewayConfigChange(kCreds, kId);
  ASSERT_FALSE(r);
  EXPECT_EQ(Codes(r.error()), std::vector<uint32_t>{common::ErrCodeSendFailed});
  EXPECT_GE(Server().RequestCount(), 3u);
  EXPECT_THAT(r.error().Message(), Not(HasSubstr(kCreds)));
}

TEST_F(VoduvTest, ASlowServiceEndsWithTheCallersDeadline) {
  fake::Reply slow = fake::Reply::Json(200, "{}");
  slow.delay = std::chrono::seconds(20);
  fake_->SetReply("GetGatewayConfiguration", slow);
  auto start = std::chrono::steady_clock::now();
  auto ctx = http_ex::CancelContext::Background().WithTimeout(Milliseconds(300));
  auto r = api_->GetGatewayConfigurationWithContext(ctx, kCreds, kId, "key", "sqs");
  ASSERT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(Codes(r.error()).front(), common::ErrCodeSendFailed);
}

// ---- configuration document: read, creation, change polling ----

constexpr const char* kNotFound = R"({"error":"NotFound","message":"no document"})";
constexpr const char* kCreated =
    R"({"cluster_id":"c-9","voduv_cluster_id":9,"configuration":{"general":{"display_name":"gw"}},"total_hash":"h-created"})";

std::vector<std::string> MethodsAndPaths(const std::vector<fake::RecordedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) out.push_back(r.method + " " + r.path);
  return out;
}

TEST_F(VoduvTest, AFullReadOfAMissingDocumentCreatesItAndReturnsTheCreatedOne) {
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  fake_->SetReply("createGatewayConfig", fake::Reply::Json(202, kCreated));
  ASSERT_OK_AND_ASSIGN(doc, api_->GetGatewayConfiguration(kCreds, kId, "key-a", "sqs"));
  EXPECT_EQ(doc.ClusterId, "c-9");
  EXPECT_EQ(doc.VoduvClusterId, 9);
  EXPECT_EQ(doc.TotalHash, "h-created");
  EXPECT_EQ(doc.Config.General.DisplayName, "gw");
  auto reqs = Server().Requests();
  EXPECT_EQ(MethodsAndPaths(reqs),
            (std::vector<std::string>{"GET /gateway-config/full", "POST /gateway-config/full"}));
  for (const auto& r : reqs) {
    EXPECT_EQ(r.rawQuery,
              "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&config_gateway_queue_type=sqs&config_"
              "protection_key_name=key-a");
    EXPECT_EQ(r.Header(kAccessCredsHeader), kCreds);
    EXPECT_EQ(r.body, "");
  }
}

TEST_F(VoduvTest, APartReadOfAMissingDocumentCreatesItAndReadsAgainOnce) {
  fake_->SetReply("createGatewayConfig", fake::Reply::Json(202, kCreated));
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  Server().Enqueue(fake::Reply::Json(202, kCreated));
  Server().Enqueue(fake::Reply::Json(200, R"({"cluster_id":"c-9","ai_insights":{"enable":true}})"));
  ASSERT_OK_AND_ASSIGN(part, api_->GetGatewayConfigurationPart(kCreds, kId, "AiInsights", "key-a", "sqs"));
  ASSERT_TRUE(part.AiInsights);
  EXPECT_TRUE(part.AiInsights->Enable);
  EXPECT_FALSE(part.Admins);
  auto reqs = Server().Requests();
  EXPECT_EQ(MethodsAndPaths(reqs),
            (std::vector<std::string>{"GET /gateway-config/partial", "POST /gateway-config/full",
                                      "GET /gateway-config/partial"}));
  EXPECT_EQ(reqs[0].rawQuery,
            "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&config_part_type=AiInsights");
  EXPECT_EQ(reqs[1].rawQuery,
            "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&config_gateway_queue_type=sqs&config_"
            "protection_key_name=key-a");

  // A second not-found is a failure.
  Server().ClearRequests();
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  Server().Enqueue(fake::Reply::Json(202, kCreated));
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  auto r = api_->GetGatewayConfigurationPart(kCreds, kId, "AiInsights", "key-a", "sqs");
  ASSERT_FALSE(r);
  EXPECT_EQ(Codes(r.error()), (std::vector<uint32_t>{common::ErrCodeSendFailed, common::ErrCodeNotFound}));
  EXPECT_THAT(
      r.error().Message(),
      ::testing::StartsWith("Desc: Failed to send request to /gateway-config/partial, Error: Desc: Failed "
                            "to get partial configuration. Status 404"));
  EXPECT_EQ(Server().RequestCount(), 3u);
}

TEST_F(VoduvTest, APartReplyKeepsAbsentPartsAbsent) {
  fake_->SetReply("GetGatewayConfigurationPart",
                  fake::Reply::Json(200, R"({"cluster_id":"c","ca_certificates":{"x":1},)"
                                         R"("saml":{"saml_access_id":"p-saml"}})"));
  ASSERT_OK_AND_ASSIGN(part, api_->GetGatewayConfigurationPart(kCreds, kId, "Default", "k", "q"));
  EXPECT_FALSE(part.CaCertificates);
  ASSERT_TRUE(part.Default);
  EXPECT_EQ(part.Default->SamlAccessId, "p-saml");
  EXPECT_EQ(json::Marshal(part).value(),
            R"({"cluster_id":"c","voduv_cluster_id":0,"saml":{"saml_access_id":"p-saml"}})");
}

TEST_F(VoduvTest, TheHashOfAMissingDocumentIsTheCreatedDocumentsTotalHash) {
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  fake_->SetReply("createGatewayConfig", fake::Reply::Json(202, kCreated));
  ASSERT_OK_AND_ASSIGN(h, api_->GetLatestGatewayConfigHash(kCreds, kId, "key-a", "sqs"));
  EXPECT_EQ(h.ClusterId, "c-9");
  EXPECT_EQ(h.VoduvClusterId, 9);
  EXPECT_EQ(h.Hash, "h-created");
  EXPECT_EQ(MethodsAndPaths(Server().Requests()),
            (std::vector<std::string>{"GET /gateway-config-hash", "POST /gateway-config/full"}));
}

TEST_F(VoduvTest, FailuresOfTheDocumentReadsNameTheirPaths) {
  struct Case {
    std::string name;
    std::vector<fake::Reply> replies;
    std::function<Result<void>(API&)> call;
    std::vector<uint32_t> codes;
    std::string message;
  };
  auto full = [](API& a) -> Result<void> {
    MORVELIN_TRY(r, a.GetGatewayConfiguration(kCreds, kId, "k", "q"));
    (void)r;
    return {};
  };
  auto hash = [](API& a) -> Result<void> {
    MORVELIN_TRY(r, a.GetLatestGatewayConfigHash(kCreds, kId, "k", "q"));
    (void)r;
    return {};
  };
  std::vector<Case> cases = {
      {"full read answered 500",
       {fake::Reply::Json(500, R"({"error":"Boom","message":"down"})")},
       full,
       {0, 0, 13},
       "Desc: Failed to send request to /gateway-config/full, Error: Desc: Failed to send request to "
       "/gateway-config/full, Error: Desc: Failed to get full configuration. Status 500 Internal Server "
       "Error, "
       "Error: Boom. Message: down"},
      {"full read whose creation fails",
       {fake::Reply::Json(404, kNotFound),
        fake::Reply::Json(409, R"({"error":"Conflict","message":"race"})")},
       full,
       {0, 0, 11},
       "Desc: Failed to send request to /gateway-config/full, Error: Desc: Failed to send request to "
       "/gateway-config/full, Error: Desc: Failed to create gateway configuration. Status 409 Conflict, "
       "Error: "
       "Conflict. Message: race"},
      {"full read of a reply that is not JSON",
       {fake::Reply::Json(200, "<html>")},
       full,
       {0, 1},
       "Desc: Failed to send request to /gateway-config/full, Error: Desc: Failed to unmarshal "
       "GetGatewayConfigReplyObj, Error: invalid character '<' looking for beginning of value"},
      {"hash whose creation fails is the creation's error",
       {fake::Reply::Json(404, kNotFound), fake::Reply::Json(500, R"({"error":"Boom","message":"down"})")},
       hash,
       {0, 13},
       "Desc: Failed to send request to /gateway-config/full, Error: Desc: Failed to create gateway "
       "configuration. Status 500 Internal Server Error, Error: Boom. Message: down"},
      {"hash answered 400 is passed on",
       {fake::Reply::Json(400, R"({"error":"Bad","message":"no"})")},
       hash,
       {8},
       "Desc: Failed to get gateway config hash. Status 400 Bad Request, Error: Bad. Message: no"},
      {"delete answered 200",
       {fake::Reply::Json(200, R"({"error":"Odd","message":"deleted"})")},
       [](API& a) { return a.DeleteGatewayConfig(kCreds, kId); },
       {0, 13},
       "Desc: Failed to send request to /gateway-config/management, Error: Desc: Failed to delete gateway "
       "configuration. Status 200 OK, Error: Odd. Message: deleted"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    for (auto& reply : c.replies) Server().Enqueue(reply);
    auto r = c.call(*api_);
    ASSERT_FALSE(r);
    EXPECT_EQ(Codes(r.error()), c.codes);
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

TEST_F(VoduvTest, ChangePollingCopyAndDeleteSendTheirQueries) {
  Server().Route("POST", "/gateway-config-change", fake::Reply::Json(200, "{}"));
  ASSERT_TRUE(api_->GetGatewayConfigChangeWithMethod("POST", kCreds, kId));
  ASSERT_TRUE(api_->CopyGatewayConfig(kCreds, kId, "cluster-b"));
  ASSERT_TRUE(api_->DeleteGatewayConfig(kCreds, kId));
  auto reqs = Server().Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[1].rawQuery,
            "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&new_cluster_name=cluster-b");
  EXPECT_EQ(reqs[2].rawQuery, "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a");
  EXPECT_EQ(reqs[2].body, "");
}

// ---- configuration part updates: the bodies ----

template <class T>
Result<void> Void(Result<T> r) {
  if (!r) return Fail(r.error());
  return {};
}
inline Result<void> Void(Result<void> r) { return r; }

// One request of a case table: its query and body as sent, and headers
// (value "-": absent).
struct WireCase {
  std::string name;
  std::function<Result<void>(API&)> call;
  std::string query, body;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string serve = {};  // the operation whose answer a shared route gives
};

void CheckWire(fake::FakeVoduv& fake, API& api, const std::vector<WireCase>& cases) {
  auto& server = fake.Server();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    if (!c.serve.empty()) fake.Serve(c.serve);
    auto r = c.call(api);
    ASSERT_TRUE(r) << r.error().Message();
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].rawQuery, c.query);
    EXPECT_EQ(reqs[0].body, c.body);
    for (const auto& [name, value] : c.headers) {
      if (value == "-") {
        EXPECT_FALSE(reqs[0].HasHeader(name)) << name;
      } else {
        EXPECT_EQ(reqs[0].Header(name), value) << name;
      }
    }
  }
}

constexpr const char* kClusterQuery = "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a";

// A typed record read from its JSON form.
template <class T>
T From(std::string_view text) {
  T v{};
  EXPECT_TRUE(json::Unmarshal(text, v)) << text;
  return v;
}

std::vector<WireCase> PartUpdateCases() {
  auto admins = From<AdminsConfigPart>(R"({"allowed_access":{"p-1":{"access_id":"p-1"}}})");
  std::string adminsJson = json::Marshal(admins).value();
  auto def = From<DefaultConfigPart>(R"({"saml_access_id":"p-saml"})");
  return {
      {"a part travels under its own key",
       [admins](API& a) { return Void(a.UpdateGatewayAdminsConfig(kCreds, kId, {admins})); }, kClusterQuery,
       R"({"admins_configuration":)" + adminsJson + "}"},
      {"the default part travels as saml",
       [def](API& a) { return Void(a.UpdateGatewayDefaultConfig(kCreds, kId, {def})); }, kClusterQuery,
       R"({"saml_configuration":{"saml_access_id":"p-saml"}})"},
      {"the KMIP part travels as kmip",
       [](API& a) { return Void(a.UpdateGatewayKMIPConfig(kCreds, kId, {})); }, kClusterQuery,
       R"({"kmip":{}})"},
      {"an empty fragment map leaves the fragments key out",
       [](API& a) { return Void(a.UpdateGatewayCFConfig(kCreds, kId, {})); }, kClusterQuery,
       R"({"cf_configuration":{}})"},
      {"fragments are keyed by id",
       [](API& a) {
         UpdateGatewayCFConfigRequestParams p;
         p.CF.CFragments = {{"cf-1", R"({"name":"a"})"}};
         return Void(a.UpdateGatewayCFConfig(kCreds, kId, p));
       },
       kClusterQuery, R"({"cf_configuration":{"customer_fragements":{"cf-1":"{\"name\":\"a\"}"}}})"},
      {"the version", [](API& a) { return Void(a.UpdateGatewayConfigVersion(kCreds, kId, {5})); },
       kClusterQuery, R"({"version":5})"},
      {"a bare producer entry sends its id only",
       [](API& a) { return Void(a.UpdateGatewayOnSingleProducerCreation(kCreds, kId, {.Id = 7})); },
       kClusterQuery, R"({"producer_configuration":{"id":7}})"},
      {"a producer entry with a name, a type and a failure message",
       [](API& a) {
         return Void(a.UpdateGatewayOnSingleProducerStatusUpdate(
             kCreds, kId, {.Id = 7, .Name = "p", .Type = "mysql", .Active = true, .FailureMessage = ""}));
       },
       kClusterQuery,
       R"({"producer_configuration":{"id":7,"name":"p","type":"mysql","active":true,"failure_message":""}})"},
      {"a rotator entry leaves out its empty keys",
       [](API& a) {
         return Void(a.ModifyGatewayConfigOnSingleRotatorDeletion(kCreds, kId, {.Id = 3, .Type = "ssh"}));
       },
       kClusterQuery, R"({"rotator_configuration":{"id":3,"type":"ssh"}})"},
      {"producer errors are keyed by id",
       [](API& a) {
         return a.UpdateGatewayProducersErrors(kCreds, kId, {{{7, "a"}, {12, "b"}}});
       },
       kClusterQuery, R"({"producers_errors":{"12":"b","7":"a"}})"},
      {"one producer's error",
       [](API& a) {
         return a.UpdateGatewayOnSingleProducerError(kCreds, kId, {.ProducerID = 7, .Error = "x<y"});
       },
       kClusterQuery, R"({"producer_id":7,"error":"x\u003cy"})"},
  };
}

TEST_F(VoduvTest, PartUpdatesSendTheirRecordAsTheBody) { CheckWire(*fake_, *api_, PartUpdateCases()); }

TEST_F(VoduvTest, APartUpdateReturnsTheNewHashOrNamesItsPath) {
  fake_->SetReply(
      "UpdateGatewayCacheConfig",
      fake::Reply::Json(202, R"({"cluster_id":"c","total_hash":"h2","parts_change":{"update_stamp":7}})"));
  ASSERT_OK_AND_ASSIGN(reply, api_->UpdateGatewayCacheConfig(kCreds, kId, {}));
  EXPECT_EQ(reply.TotalHash, "h2");
  EXPECT_EQ(reply.PartsChange.UpdateStamp, 7);

  fake_->SetReply("UpdateGatewayCacheConfig",
                  fake::Reply::Json(409, R"({"error":"Conflict","message":"stale"})"));
  auto r = api_->UpdateGatewayCacheConfig(kCreds, kId, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(Codes(r.error()), (std::vector<uint32_t>{common::ErrCodeSendFailed, common::ErrCodeConflict}));
  EXPECT_EQ(r.error().Message(),
            "Desc: Failed to send request to /gateway-config/cache, Error: Desc: Failed to update gateway "
            "configuration. Status 409 Conflict, Error: Conflict. Message: stale");
}

// ---- migrations and the gateway's Kubernetes-auth settings ----

TEST_F(VoduvTest, MigrationAndKubernetesAuthRequestsHaveTheirOwnForms) {
  auto migration = From<Migration>(R"({"general":{"name":"vault-a","id":"m-1"}})");
  auto k8s = From<K8SAuth>(R"({"name":"k8s-a","id":"k-1"})");
  const std::string common = "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a";
  std::vector<WireCase> cases = {
      {"status of two migrations is one joined value",
       [](API& a) {
         return Void(a.GetMigrationsStatus(kCreds, kId, {{"a", "b"}, false}));
       },
       "access_id=p-gw1&account_id=acc-1&all_migrations=false&cluster_name=cluster-a&migration_ids=a%2Cb",
       ""},
      {"status of every migration",
       [](API& a) {
         return Void(a.GetMigrationsStatus(kCreds, kId, {{}, true}));
       },
       "access_id=p-gw1&account_id=acc-1&all_migrations=true&cluster_name=cluster-a&migration_ids=", ""},
      {"required activity keeps its capitalised key",
       [](API& a) {
         return a.RequireMigrationsActivity(kCreds, kId, {{"m-1"}, "vault-a", true});
       },
       common, R"({"migration_ids":["m-1"],"Name":"vault-a","activity":true})"},
      {"one migration is asked for by its general name and id",
       [migration](API& a) { return Void(a.GetGatewayMigrationConfig(kCreds, kId, {migration})); },
       common + "&config_migration_id=m-1&config_migration_name=vault-a", ""},
      {"an internal read of a Kubernetes-auth entry",
       [k8s](API& a) {
         return Void(a.GetGatewayK8SAuthConfig(kCreds, kId, {k8s, false, true}));
       },
       common + "&config_k8s_auth_id=k-1&config_k8s_auth_name=k8s-a",
       "",
       {{"morvelin_internal_header", "gateway_k8s_auth_config"},
        {"morvelin-internal-header", "gateway_k8s_auth_config"}}},
      {"an ordinary read has no internal headers",
       [k8s](API& a) {
         return Void(a.GetGatewayK8SAuthConfig(kCreds, kId, {k8s, false, false}));
       },
       common + "&config_k8s_auth_id=k-1&config_k8s_auth_name=k8s-a",
       "",
       {{"morvelin_internal_header", "-"}, {"morvelin-internal-header", "-"}}},
      {"a creation bears no trace of the internal flag",
       [k8s](API& a) {
         return a.CreateGatewayK8SAuthConfig(kCreds, kId, {k8s, true, true});
       },
       common,
       R"({"k8s_auths":{"name":"k8s-a","id":"k-1"},"is_partial_update":true})",
       {{"morvelin-internal-header", "-"}}},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, AnEmptyMigrationsStatusReplyMeansNothingChanged) {
  fake_->SetReply("UpdateMigrationsStatus", fake::Reply::Json(202, ""));
  ASSERT_OK_AND_ASSIGN(empty, api_->UpdateMigrationsStatus(kCreds, kId, {}));
  EXPECT_FALSE(empty.StatusChanged);
  fake_->SetReply("UpdateMigrationsStatus", fake::Reply::Json(202, R"({"status_changed":true})"));
  ASSERT_OK_AND_ASSIGN(changed, api_->UpdateMigrationsStatus(kCreds, kId, {}));
  EXPECT_TRUE(changed.StatusChanged);
}

// The Kubernetes-auth writes carry the entry's name in the body; a name
// under a denied prefix is refused on every road, not only on the read.
TEST_F(VoduvTest, DeniedPrefixesRefuseKubernetesAuthNamesOnReadsAndWrites) {
  setenv("DENY_OBJECT_PREFIX", "/prod", 1);
  auto api = NewAPI(fake_->BaseUrl());
  struct Case {
    std::string name;
    std::function<Result<void>(API&, const GatewayK8SAuthsConfigRequestParams&)> call;
    std::string description;
  };
  std::vector<Case> cases = {
      {"read", [](API& a, const auto& p) { return Void(a.GetGatewayK8SAuthConfig(kCreds, kId, p)); },
       "get gateway configuration"},
      {"creation", [](API& a, const auto& p) { return a.CreateGatewayK8SAuthConfig(kCreds, kId, p); },
       "create gateway configuration"},
      {"update", [](API& a, const auto& p) { return a.UpdateGatewayK8SAuthConfig(kCreds, kId, p); },
       "update k8s gateway configuration"},
      {"deletion", [](API& a, const auto& p) { return a.DeleteGatewayK8SAuthConfig(kCreds, kId, p); },
       "delete  k8s gateway configuration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    auto blocked = c.call(*api, {From<K8SAuth>(R"({"name":"prod-cluster"})")});
    ASSERT_FALSE(blocked);
    EXPECT_EQ(Codes(blocked.error()).back(), common::ErrCodeForbidden);
    EXPECT_THAT(
        blocked.error().Message(),
        HasSubstr("Desc: Failed to " + c.description +
                  ". Status 403, Error: config_k8s_auth_name=/prod-cluster blocked for prefix /prod"));
    EXPECT_EQ(Server().RequestCount(), 0u);

    EXPECT_TRUE(c.call(*api, {From<K8SAuth>(R"({"name":"dev-cluster"})")}));
    EXPECT_EQ(Server().RequestCount(), 1u);
  }
  // Names that are no object names are never checked.
  EXPECT_TRUE(api->DeleteGatewayConfig(kCreds, {"acc", "p-1", "/prod/cluster"}));
}

// ---- cluster state, operation leadership and temporary users ----

TEST_F(VoduvTest, LeadershipOfAnUnknownClusterRegistersTheDefaultKinds) {
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  fake_->SetReply(
      "RegisterOperationLeader",
      fake::Reply::Json(202, R"({"cluster_id":"c-1","approved_leadership":{"2":true,"8":true,"64":false},)"
                             R"("leaders_state":{"logand_state":{"last_log":{"log":"l-1","seq_num":3}}}})"));
  ASSERT_OK_AND_ASSIGN(lead, api_->GetClusterOperationalLeadership(kCreds, kId));
  EXPECT_EQ(lead.ClusterId, "c-1");
  EXPECT_EQ(lead.Leadership, 10u);
  ASSERT_TRUE(lead.LeadersState && lead.LeadersState->LogandState);
  EXPECT_EQ(lead.LeadersState->LogandState->LastLog.Log, "l-1");
  EXPECT_EQ(lead.LeadersState->LogandState->LastLog.SeqNum, 3);
  auto reqs = Server().Requests();
  EXPECT_EQ(MethodsAndPaths(reqs),
            (std::vector<std::string>{"GET /operation-leadership", "PUT /operation-leadership"}));
  EXPECT_EQ(reqs[1].body, R"({"required_leadership":[64,2,4,8,32,128]})");

  // Nothing approved, or no map at all, is no leadership.
  for (std::string reply :
       {R"({"cluster_id":"c-1","approved_leadership":{"4":false}})", R"({"cluster_id":"c-1"})"}) {
    Server().Enqueue(fake::Reply::Json(404, kNotFound));
    fake_->SetReply("RegisterOperationLeader", fake::Reply::Json(202, reply));
    ASSERT_OK_AND_ASSIGN(none, api_->GetClusterOperationalLeadership(kCreds, kId));
    EXPECT_EQ(none.Leadership, 0u);
  }
}

TEST_F(VoduvTest, AMissingClusterConfigIsCreated) {
  Server().Enqueue(fake::Reply::Json(404, kNotFound));
  fake_->SetReply("createClusterStatus",
                  fake::Reply::Json(202, R"({"cluster_id":"c-1","working_threshold":3})"));
  ASSERT_OK_AND_ASSIGN(cfg, api_->GetClusterConfig(kCreds, kId));
  EXPECT_EQ(cfg.WorkingThreshold, 3u);
  EXPECT_EQ(MethodsAndPaths(Server().Requests()),
            (std::vector<std::string>{"GET /cluster-config", "POST /cluster-config"}));

  // Other failures reach the caller unwrapped.
  Server().Enqueue(fake::Reply::Json(401, R"({"error":"Unauthorized","message":"expired"})"));
  auto r = api_->GetClusterConfig(kCreds, kId);
  ASSERT_FALSE(r);
  EXPECT_EQ(Codes(r.error()), std::vector<uint32_t>{common::ErrCodeUnauthorized});
}

TEST_F(VoduvTest, ClusterCheckIsTrueOnlyForAnExistingCluster) {
  struct Case {
    std::string reply;
    bool exists;
  };
  for (const auto& c : std::vector<Case>{{R"({"clusters":["c-1"]})", true},
                                         {R"({"clusters":[]})", false},
                                         {R"({"clusters":null})", false},
                                         {R"({})", false}}) {
    SCOPED_TRACE(c.reply);
    fake_->SetReply("DUZCheckCluster", fake::Reply::Json(200, c.reply));
    ASSERT_OK_AND_ASSIGN(exists, api_->DUZCheckCluster(kCreds, "acc-1", "p-gw1"));
    EXPECT_EQ(exists, c.exists);
  }
  EXPECT_EQ(Server().Requests().back().rawQuery, "access_id=p-gw1&account_id=acc-1");
}

TEST_F(VoduvTest, ClusterStateRequestsHaveTheirOwnQueries) {
  const std::string common = "access_id=p-gw1&account_id=acc-1";
  std::vector<WireCase> cases = {
      {"work status false with no queue type",
       [](API& a) {
         return a.UpdateClusterStatus(kCreds, kId, {false, ""});
       },
       common + "&cluster_name=cluster-a&gateway_work_status=false&gw_queue_type=", ""},
      {"working threshold", [](API& a) { return a.ConfigCluster(kCreds, kId, {12}); },
       common + "&cluster_name=cluster-a&working_threshold=12", ""},
      {"temporary users of ninety minutes",
       [](API& a) {
         return Void(a.GetDynamicSecretTempUsers(kCreds, kId, {42, "t-1", Minutes(90), 1700000000}));
       },
       common +
           "&cluster_name=cluster-a&created_after=1700000000&dynamic_secret_id=42&target_id=t-1&ttl=1h30m0s",
       ""},
      {"temporary users without a time to live",
       [](API& a) { return Void(a.GetDynamicSecretTempUsers(kCreds, kId, {})); },
       common + "&cluster_name=cluster-a&created_after=0&dynamic_secret_id=0&target_id=&ttl=0s", ""},
      {"a rotated secret's removal sends no query",
       [](API& a) {
         return a.DUZDeleteRotatedSecret(kCreds, {5, "acc-1"});
       },
       "", R"({"rotated_secret_id":5,"account_id":"acc-1"})"},
      {"dynamic secrets' removal",
       [](API& a) {
         return a.DUZDeleteDynamicSecrets(kCreds, {{1, 2}, "acc-1"});
       },
       "", R"({"dynamic_secret_ids":[1,2],"account_id":"acc-1"})"},
      {"a keep-alive without state or instance",
       [](API& a) {
         return a.KeepAliveLeadership(kCreds, kId, {{2, 8}, {}, ""});
       },
       common + "&cluster_name=cluster-a", R"({"keep_alive_leadership":[2,8]})"},
      {"temporary users added",
       [](API& a) {
         ProducerTmpUser u;
         u.Name = "tmp-1";
         u.SubClaims = {{"team", {"a"}}};
         return a.AddDynamicSecretTempUsers(kCreds, kId, {7, {u}, false});
       },
       common + "&cluster_name=cluster-a",
       R"({"dynamic_secret_id":7,"producer_temp_users":[{"name":"tmp-1","creation_time":0,"target_id":"",)"
       R"("access_id":"","sub_claims":{"team":["a"]},"custom_ttl":0,"pending_deletion":false,"encrypted_secret":""}]})"},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, RotatedSecretsRemovalReportsTheFailedClusters) {
  fake_->SetReply(
      "DUZDeleteRotatedSecrets",
      fake::Reply::Json(
          202, R"({"failed_clusters":[{"cluster_id":"c-2","rotated_secret_ids":[3],"error":"x"}]})"));
  ASSERT_OK_AND_ASSIGN(failed, api_->DUZDeleteRotatedSecrets(kCreds, {{3}}));
  ASSERT_EQ(failed.FailedClusters.size(), 1u);
  EXPECT_EQ(failed.FailedClusters[0].ClusterId, "c-2");
  fake_->SetReply("DUZDeleteRotatedSecrets", fake::Reply::Json(202, "{}"));
  ASSERT_OK_AND_ASSIGN(none, api_->DUZDeleteRotatedSecrets(kCreds, {{3}}));
  EXPECT_TRUE(none.FailedClusters.empty());
}

// ---- gateway status and account-side gateway operations ----

TEST_F(VoduvTest, AccountSideRequestsCarryTheirParametersInAHeaderOrTheBody) {
  constexpr const char* kUam = "VoduvUAMGWs";
  std::vector<WireCase> cases = {
      {"an empty list request is an empty object in the header",
       [](API& a) { return Void(a.DUZListGateways(kCreds, {})); },
       "",
       "",
       {{kUam, "{}"}}},
      {"the basic-info request always names the fragment id",
       [](API& a) { return Void(a.DUZGetGwBasicInfoInfo(kCreds, {})); },
       "",
       "",
       {{kUam, R"({"customer_fragment_id":""})"}}},
      {"the associate-auth request writes every key",
       [](API& a) { return Void(a.DUZListGatewaysAssociateAuth(kCreds, {})); },
       "",
       "",
       {{kUam, R"({"auth_method_access_id":"","auth_method_access_type":"","client_sub_claims":null})"}}},
      {"gateway info names the cluster in the query",
       [](API& a) {
         DuzGwInfoReqParam p;
         p.ClientSubClaims = {{"team", {"a&b"}}};
         p.IsAdmin = true;
         return Void(a.DUZGetGwInfo(kCreds, "acc/p-1/cl", p));
       },
       "cluster_identity=acc%2Fp-1%2Fcl",
       "",
       {{kUam, R"({"client_sub_claims":{"team":["a\u0026b"]},"is_admin":true})"}}},
      {"KMIP servers are asked for in the header of a GET",
       [](API& a) { return Void(a.DUZListKMIPServers(kCreds, {.IsForce = true})); },
       "",
       "",
       {{kUam, R"({"is_force":true})"}}},
      {"a cluster's deletion sends the same record as a body",
       [](API& a) { return Void(a.DUZDeleteGwCluster(kCreds, "c-1", {.IsForce = true})); },
       "cluster_identity=c-1",
       R"({"is_force":true})",
       {{kUam, "-"}}},
      {"the cluster URL travels as display_name",
       [](API& a) { return a.DUZUpdateGwClusterUrl(kCreds, "c-1", {.ClusterUrl = "https://gw.example"}); },
       "cluster_identity=c-1", R"({"display_name":"https://gw.example"})"},
      {"an instance's display name",
       [](API& a) { return a.DUZUpdateGwDisplayName(kCreds, "c-1", {.DisplayName = "gw-a", .UuId = "u-1"}); },
       "cluster_identity=c-1", R"({"display_name":"gw-a","uuid":"u-1"})"},
      {"item details without remote-access details",
       [](API& a) { return Void(a.DUZGetGwDetailsForItem(kCreds, 9, false)); },
       "gw_cluster_id=9&with_tvx_details=false", ""},
      {"queue information by cluster number",
       [](API& a) { return Void(a.DUZGetGatewayMessageQueueInfoByClusterId(kCreds, 9)); },
       "cluster_identity=9", ""},
      {"active gateways of an account", [](API& a) { return Void(a.ListActiveGateways(kCreds, "acc-1")); },
       "access_id=&account_id=acc-1&cluster_name=", ""},
      {"the keep-alive carries the analytics as a JSON string",
       [](API& a) {
         APIGatewayInstanceAnalytic info;
         info.IP = "10.0.0.1";
         info.Version = "1.2";
         return a.UpdateGatewayKeepAliveStatus(kCreds, kId, "u-1", info);
       },
       kClusterQuery,
       R"({"uuid":"u-1","info":"{\"ip\":\"10.0.0.1\",\"version\":\"1.2\",\"cache_info\":{},)"
       R"(\"log_forwarding\":{},\"rotators_info\":{}}"})"},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, ServiceProbesSendOnlyTheCustomHeaders) {
  auto api = NewAPI(fake_->BaseUrl(), {WithCustomHeaders({{"Gw-Address", {"https://gw"}}})});
  for (std::string body : {"ok\n", ""}) {
    fake_->SetReply("Health", fake::Reply::Json(200, body));
    ASSERT_OK_AND_ASSIGN(health, api->Health());
    EXPECT_EQ(health, body);
  }
  fake_->SetReply("Status", fake::Reply::Json(200, R"({"version":"3.1"})"));
  ASSERT_OK_AND_ASSIGN(status, api->Status());
  EXPECT_EQ(status.Version, "3.1");
  for (const auto& req : Server().Requests()) {
    EXPECT_EQ(req.Header("gw-address"), "https://gw");
    EXPECT_FALSE(req.HasHeader(kAccessCredsHeader));
    EXPECT_EQ(req.rawQuery, "");
  }
}

TEST_F(VoduvTest, AccountSideRepliesDecodeIntoTheirRecords) {
  fake_->SetReply("DUZGetGwBasicInfoInfo", fake::Reply::Json(200, "[]"));
  ASSERT_OK_AND_ASSIGN(none, api_->DUZGetGwBasicInfoInfo(kCreds, {}));
  EXPECT_TRUE(none.empty());
  fake_->SetReply("ListActiveGateways", fake::Reply::Json(200, R"({"gateways_ids":{"7":true,"9":false}})"));
  ASSERT_OK_AND_ASSIGN(active, api_->ListActiveGateways(kCreds, "acc-1"));
  EXPECT_EQ(active.GatewaysIds, (std::map<int64_t, bool>{{7, true}, {9, false}}));
  fake_->SetReply("Status", fake::Reply::Json(200, "<html>"));
  auto r = api_->Status();
  ASSERT_FALSE(r);
  EXPECT_EQ(
      r.error().Message(),
      "Desc: Failed to unmarshal status reply object, Error: invalid character '<' looking for beginning of "
      "value");
}

// ---- bastion, session and certificate-store operations ----

TEST_F(VoduvTest, BastionSessionAndCertificateStoreRequestsHaveTheirOwnForms) {
  constexpr const char* kUam = "VoduvUAMGWs";
  std::vector<WireCase> cases = {
      {"bastions of three gateways repeat ghi",
       [](API& a) {
         return Void(a.DUZListBastions(kCreds, true, {"g-1", "g-2", "g-3"}, false));
       },
       "allowed-urls-only=true&exclude_bastions_attached_to_gw=false&ghi=g-1&ghi=g-2&ghi=g-3", ""},
      {"bastions of no gateway", [](API& a) { return Void(a.DUZListBastions(kCreds, false, {}, true)); },
       "allowed-urls-only=false&exclude_bastions_attached_to_gw=true", ""},
      {"an empty session list request",
       [](API& a) { return Void(a.DUZListTvxSessions(kCreds, {})); },
       "",
       "",
       {{kUam, "{}"}}},
      {"a session list of one user",
       [](API& a) {
         DuzListTvxSessionsParam p;
         p.UserIdentifier = "alice";
         p.ListTvxSessionsInput.OwnOnly = true;
         return Void(a.DUZListTvxSessions(kCreds, p));
       },
       "",
       "",
       {{kUam, R"({"user-identifier":"alice","own_only":true})"}}},
      {"the revoke target uses a hyphenated key",
       [](API& a) { return Void(a.DUZGetTvxSessionRevokeTarget(kCreds, "s-1")); }, "session-id=s-1", ""},
      {"a bastion renamed names itself only in the body",
       [](API& a) { return a.DUZBastionUpdateDisplayName(kCreds, "p-1", "cl", "i-1", "bastion a"); }, "",
       R"({"cluster_name":"cl","access_id":"p-1","instance_id":"i-1","display_name":"bastion a"})"},
      {"a bastion configuration with only its global section",
       [](API& a) {
         UpdateBastionConfigRequestBody b;
         BastionGlobalConf g;
         g.AllowedBastionUrls = {"https://b"};
         b.Global = g;
         return a.UpdateBastionConfig(kCreds, kId, b);
       },
       kClusterQuery,
       R"({"global":{"legacy_signing_alg":false,"rdp_username_sub_claim":"","ssh_username_sub_claim":"",)"
       R"("allowed_bastion_urls":["https://b"],"allowed_ssh_url":"","default_session_ttl_minutes":0},)"
       R"("ssh_bastion":null,"web_bastion":null,"desktop_app":null})"},
      {"expiry events name the certificate in the query and the body",
       [](API& a) {
         return a.UpdateCertificatesStoreExpirationEvents(kCreds, kId, {"web-cert", {}});
       },
       std::string(kClusterQuery) + "&name=web-cert", R"({"name":"web-cert"})"},
      {"a certificate deleted by name",
       [](API& a) { return a.DeleteCertificateStoreConfig(kCreds, kId, "web cert"); },
       std::string(kClusterQuery) + "&name=web+cert", ""},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, TheBastionConfigurationReplyHoldsItsSectionsAtTheTop) {
  fake_->SetReply(
      "GetBastionConfig",
      fake::Reply::Json(
          200,
          R"({"cluster_id":"c","voduv_cluster_id":4,"web_bastion":{"guacamole":{"keyboard_layout":"de-de-qwertz"}}})"));
  ASSERT_OK_AND_ASSIGN(cfg, api_->GetBastionConfig(kCreds, kId));
  EXPECT_EQ(cfg.ClusterId, "c");
  EXPECT_EQ(cfg.VoduvClusterId, 4);
  EXPECT_EQ(cfg.Config.WebBastion.Guacamole.KeyboardLayout, "de-de-qwertz");
  EXPECT_TRUE(cfg.Config.Global.AllowedBastionUrls.empty());
}

// ---- activity reports and external-secret usage calls ----

TEST_F(VoduvTest, ReportsNameTheGatewayOperationInTheQuery) {
  const std::string q = kClusterQuery;
  std::vector<WireCase> cases = {
      {"Kubernetes-auth configuration read",
       [](API& a) {
         return a.GetK8sAuthConfig(kCreds, kId, {"k8s-a", 200});
       },
       "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&k8s_auth_name=k8s-a&reporter_method=GET&"
       "reporter_path=%2Fk8s-auth-config&status_code=200",
       "",
       {},
       "GetK8sAuthConfig"},
      {"Kerberos configuration deletion",
       [](API& a) { return a.DeleteKerberosConfig(kCreds, kId, {404}); },
       q + "&reporter_method=DELETE&reporter_path=%2Fkerberos-config&status_code=404",
       "",
       {},
       "DeleteKerberosConfig"},
      {"LDAP login without a user still names the key",
       [](API& a) {
         return a.LdapAuthenticate(kCreds, kId, {401, ""});
       },
       "access_id=p-gw1&access_type=ldap&account_id=acc-1&cluster_name=cluster-a&reporter_method=POST&"
       "reporter_path=%2Fldap-auth&status_code=401&user_access_id=",
       "",
       {},
       "LdapAuthenticate"},
      {"Kubernetes login without a user leaves the key out",
       [](API& a) {
         return a.K8sAuthenticate(kCreds, kId, {"k8s-a", 200, ""});
       },
       "access_id=p-gw1&access_type=k8s&account_id=acc-1&cluster_name=cluster-a&k8s_auth_name=k8s-a&"
       "reporter_method=POST&reporter_path=%2Fk8s-auth&status_code=200",
       "",
       {},
       "K8sAuthenticate"},
      {"a refused request is always a 401",
       [](API& a) {
         return a.ReportUnauthorizedRequest(kCreds, kId, {"", "/get-secret-value", "GET"});
       },
       q + "&reporter_method=GET&reporter_path=%2Fget-secret-value&status_code=401",
       "",
       {},
       "ReportUnauthorizedRequest"},
      {"a gateway log line",
       [](API& a) { return a.ReportGatewayLog(kCreds, kId, "abc"); },
       q + "&reporter_method=POST&reporter_path=%2Freport-gw-log&status_code=200",
       R"({"Msg":"abc"})",
       {},
       "ReportGatewayLog"},
      {"an SSH key provisioning is reported as a rotated-secret provisioning",
       [](API& a) { return a.ReportSSHKeyProvisioning(kCreds, kId, "p-u", 500, "/keys/a", "failed"); },
       "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&item_name=%2Fkeys%2Fa&reporter_method=POST&"
       "reporter_path=%2Frotated-secret-provision&ssh_key_provision_msg=failed&status_code=500&user_access_"
       "id=p-u",
       "",
       {},
       "ReportSSHKeyProvisioning"},
      {"a dynamic-secret value with an empty record sends every key",
       [](API& a) { return a.ReportGetDynamicSecretValue(kCreds, kId, {}); },
       "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a&dynamic_secret_host=&dynamic_secret_tmp_user="
       "&"
       "dynamic_secret_unique_id=&item_name=&reporter_method=POST&reporter_path=%2Fget-dynamic-secret-value&"
       "status_code=0&tvx_client_ip=&tvx_target_host=&tvx_unique_id=",
       "",
       {},
       "ReportGetDynamicSecretValue"},
      {"an external secret read on a user's behalf",
       [](API& a) {
         return a.GetExternalSecretSecret({kCreds, "user-token"}, kId, {"/esm/a", 200});
       },
       q + "&item_name=%2Fesm%2Fa&item_type=ESM&status_code=200",
       "",
       {{kAccessCredsHeader.data(), kCreds}, {"morvelin_duz_user_creds", "user-token"}}},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, DeniedPrefixesRefuseReportsAndUsageCallsNamingABlockedItem) {
  setenv("DENY_OBJECT_PREFIX", "/prod", 1);
  auto api = NewAPI(fake_->BaseUrl());
  struct Case {
    std::string name;
    std::function<Result<void>(API&, const std::string&)> call;
  };
  std::vector<Case> cases = {
      {"usage call",
       [](API& a, const std::string& n) {
         return a.DeleteExternalSecretSecret({kCreds, ""}, kId, {n, 202});
       }},
      {"certificate provisioning",
       [](API& a, const std::string& n) {
         return a.ReportCertificateProvisioning(kCreds, kId, "", 200, n, "");
       }},
      {"dynamic-secret value",
       [](API& a, const std::string& n) {
         return a.ReportGetDynamicSecretValue(kCreds, kId, {.ItemName = n});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Server().ClearRequests();
    auto r = c.call(*api, "/prod/db");
    ASSERT_FALSE(r);
    EXPECT_EQ(Codes(r.error()), std::vector<uint32_t>{common::ErrCodeForbidden});
    EXPECT_THAT(r.error().Message(),
                HasSubstr(". Status 403, Error: item_name=/prod/db blocked for prefix /prod"));
    EXPECT_EQ(Server().RequestCount(), 0u);
    EXPECT_TRUE(c.call(*api, "/dev/db"));
  }
  // Reports without an item are never refused.
  EXPECT_TRUE(api->LdapAuthenticate(kCreds, kId, {200, "p-u"}));
}

// ---- gateway allowed accesses ----

TEST_F(VoduvTest, AllowedAccessRequestsHaveTheirOwnForms) {
  const std::string q = kClusterQuery;
  AllowedAccessFilter emptyFilter;
  AllowedAccessFilter twoNames{{"a", "b"}, "p-9", 5, 10};
  std::vector<WireCase> cases = {
      {"no filter", [](API& a) { return Void(a.ListAllowedAccesses(kCreds, kId, nullptr)); }, q, ""},
      {"an empty filter", [&](API& a) { return Void(a.ListAllowedAccesses(kCreds, kId, &emptyFilter)); }, q,
       ""},
      {"two names are one joined value, offset and limit are not sent",
       [&](API& a) { return Void(a.ListAllowedAccesses(kCreds, kId, &twoNames)); },
       "access_id=p-gw1&access_id_filter=p-9&account_id=acc-1&cluster_name=cluster-a&names=a%2Cb", ""},
      {"an entry by an empty name", [](API& a) { return Void(a.GetAllowedAccess(kCreds, kId, "")); },
       q + "&name=", ""},
      {"an input with nothing set writes every key",
       [](API& a) { return Void(a.CreateAllowedAccess(kCreds, kId, {})); }, q,
       R"({"name":"","new_name":"","access_id":"","access_type":"","description":"","is_valid":false,)"
       R"("editable":false,"error":"","sub_claims":null,"permissions":null,"sub_claims_case_insensitive":false})"},
      {"account-side list without sub-claims",
       [](API& a) { return Void(a.ListDuzAllowedAccesses(kCreds, "c-1", {}, "")); },
       "access_id=&cluster_identity=c-1",
       "",
       {{"sb", "null"}}},
      {"account-side list with sub-claims",
       [](API& a) {
         return Void(a.ListDuzAllowedAccesses(kCreds, "c-1", {{"team", {"ops"}}}, "p-2"));
       },
       "access_id=p-2&cluster_identity=c-1",
       "",
       {{"sb", R"({"team":["ops"]})"}}},
      {"account-side deletion of no names still sends the request",
       [](API& a) { return a.DeleteDuzAllowedAccesses(kCreds, "c-1", {}, {}); }, "cluster_identity=c-1",
       R"({"client_sub_claims":null,"names_to_delete":null})"},
  };
  CheckWire(*fake_, *api_, cases);
}

TEST_F(VoduvTest, AllowedAccessOutcomes) {
  // No names: refused before anything is sent.
  auto none = api_->DeleteAllowedAccesses(kCreds, kId, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "names must not be empty");
  EXPECT_TRUE(Codes(none.error()).empty());
  EXPECT_EQ(Server().RequestCount(), 0u);

  ASSERT_TRUE(api_->DeleteAllowedAccesses(kCreds, kId, {"a", "b"}));
  EXPECT_EQ(Server().Requests().back().rawQuery, std::string(kClusterQuery) + "&names=a%2Cb");

  fake_->SetReply("GetAllowedAccess", fake::Reply::Json(404, kNotFound));
  auto missing = api_->GetAllowedAccess(kCreds, kId, "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(Codes(missing.error()), std::vector<uint32_t>{common::ErrCodeNotFound});

  fake_->SetReply("CreateDuzAllowedAccess", fake::Reply::Json(200, "null"));
  ASSERT_OK_AND_ASSIGN(absent, api_->CreateDuzAllowedAccess(kCreds, "c-1", {}));
  EXPECT_FALSE(absent.has_value());
  fake_->SetReply("CreateDuzAllowedAccess",
                  fake::Reply::Json(200, R"({"id":3,"name":"ops","created_at":"2024-05-01T14:00:00Z"})"));
  ASSERT_OK_AND_ASSIGN(created, api_->CreateDuzAllowedAccess(kCreds, "c-1", {}));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->ID, 3);
  EXPECT_EQ(created->CreatedAt.FormatRFC3339Nano(), "2024-05-01T14:00:00Z");
}

// The test server ignores the body of a GET, so this reads one request off
// a plain socket: what a service that reads GET bodies receives.
std::string OneRawRequest(const std::function<void(const std::string& url)>& send) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, 1);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string raw;
  std::thread server([&] {
    int c = accept(fd, nullptr, nullptr);
    char buf[4096];
    while (true) {
      auto end = raw.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto cl = raw.find("Content-Length: ");
        size_t want = cl == std::string::npos ? 0 : std::stoul(raw.substr(cl + 16));
        if (raw.size() >= end + 4 + want) break;
      }
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      raw.append(buf, static_cast<size_t>(n));
    }
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: "
        "close\r\n\r\n{}";
    (void)!write(c, reply.data(), reply.size());
    close(c);
  });
  send("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  server.join();
  close(fd);
  return raw;
}

TEST(VoduvGetWithBody, TheKeepAliveReadSendsItsUuidInTheBodyOfAGet) {
  unsetenv("DENY_OBJECT_PREFIX");
  std::string raw = OneRawRequest([](const std::string& url) {
    auto r = NewAPI(url)->GetGatewayKeepAliveStatus(kCreds, kId, "u-1");
    EXPECT_TRUE(r) << r.error().Message();
  });
  EXPECT_THAT(raw,
              ::testing::StartsWith(
                  "GET /gateway-keep-alive-status?access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a "));
  EXPECT_THAT(raw, ::testing::EndsWith("\r\n\r\n{\"uuid\":\"u-1\"}"));
}

// Over TLS on loopback the client trusts the test authority only once it
// is named as trusted; before that nothing reaches the service.
TEST(VoduvTls, OperationsTravelOverHttpsWithTheTrustedAuthority) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  auto fake = fake::FakeVoduv::Start({.tls = true, .pki = &*pki});
  ASSERT_TRUE(fake);
  ASSERT_TRUE(fake->BaseUrl().starts_with("https://127.0.0.1:"));
  auto api = NewAPI(fake->BaseUrl());

  unsetenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA");
  unsetenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE");
  common::RefreshDefaultHTTPClientsTLS();
  auto refused = api->GetGatewayConfigChange(kCreds, kId);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), Not(HasSubstr(kCreds)));
  EXPECT_EQ(fake->Server().RequestCount(), 0u);

  setenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", pki->caCertPath.c_str(), 1);
  common::RefreshDefaultHTTPClientsTLS();
  fake->SetReply("GetGatewayConfigChange",
                 fake::Reply::Json(200, R"({"cluster_id":"c-1","config_change":{"admins_version":4}})"));
  auto change = api->GetGatewayConfigChange(kCreds, kId);
  ASSERT_TRUE(change) << change.error().Message();
  EXPECT_EQ(change->ClusterId, "c-1");
  EXPECT_EQ(change->ConfigChange.AdminsVersion, 4u);
  auto del = api->DeleteGatewayConfig(kCreds, kId);
  EXPECT_TRUE(del) << del.error().Message();
  unsetenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE");
  common::RefreshDefaultHTTPClientsTLS();

  auto reqs = fake->Server().Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method + " " + reqs[0].path, "GET /gateway-config-change");
  EXPECT_EQ(reqs[0].Header(kAccessCredsHeader), kCreds);
  EXPECT_EQ(reqs[0].Header(kSyncMethodHeader), kSyncMethod);
  EXPECT_EQ(reqs[1].method + " " + reqs[1].path, "DELETE /gateway-config/management");
}

}  // namespace
}  // namespace morvelin::voduv
