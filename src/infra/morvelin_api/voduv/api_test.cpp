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

#include "fake/voduv/fake_voduv.h"
#include "fake/wire_golden.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/common/clients.h"
#include "infra/morvelin_api/voduv/api_impl.h"
#include "infra/morvelin_api/voduv/api_test_fixture.h"

namespace morvelin::voduv {
namespace api_test {

std::vector<uint32_t> Codes(const Error& e) {
  std::vector<uint32_t> out;
  for (const Error* c = &e; c != nullptr; c = c->Cause()) {
    if (const auto* api = c->Payload<common::ApiError>()) out.push_back(api->ErrorCode);
  }
  return out;
}

std::vector<std::string> MethodsAndPaths(const std::vector<fake::RecordedRequest>& reqs) {
  std::vector<std::string> out;
  for (const auto& r : reqs) out.push_back(r.method + " " + r.path);
  return out;
}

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

}  // namespace api_test

namespace {

using namespace api_test;

std::vector<const OpInfo*> ApiOperations() {
  std::vector<const OpInfo*> out;
  for (const auto& op : Operations()) {
    if (op.inApi) out.push_back(&op);
  }
  return out;
}

// The expected request of every operation of API, one line each.
const Result<std::map<std::string, fake::GoldenOp>>& Golden() {
  return fake::GoldenOpsOf(VODUV_OPERATIONS_GOLDEN);
}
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

// The documents' and the parts' cases are in api_test_documents.cpp, the
// cluster's and the account side's in api_test_cluster.cpp.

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
