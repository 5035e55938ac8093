// The gateway-configuration service client against the fake service: every
// operation of the table through one generic case, then the rules of the
// request path and the operations with steps of their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <tuple>

#include "fake/voduv/fake_voduv.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/voduv/api_impl.h"

namespace morvelin::voduv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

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

// ---- every operation of the table ----

TEST_F(VoduvTest, EveryOperationSendsItsRequestAndReadsItsReply) {
  auto callers = Callers();
  for (const OpInfo* op : ApiOperations()) {
    SCOPED_TRACE(op->name);
    Server().ClearRequests();
    auto r = callers.at(std::string(op->name))(*api_);
    ASSERT_TRUE(r) << r.error().Message();
    auto reqs = Server().Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, op->method);
    EXPECT_EQ(reqs[0].path, op->path);
    if (op->road == OpInfo::Road::Probe) {
      EXPECT_FALSE(reqs[0].HasHeader(kAccessCredsHeader));
      EXPECT_FALSE(reqs[0].HasHeader(kSyncMethodHeader));
      EXPECT_FALSE(reqs[0].HasHeader(kLeadershipMethodHeader));
      continue;
    }
    EXPECT_EQ(reqs[0].Header(kAccessCredsHeader), kCreds);
    EXPECT_EQ(reqs[0].Header(kSyncMethodHeader), "configPartVersion");
    EXPECT_EQ(reqs[0].Header(kLeadershipMethodHeader), "strict");
    EXPECT_EQ(reqs[0].query.at("account_id"), std::vector<std::string>{"acc-1"});
    EXPECT_EQ(reqs[0].query.at("access_id"), std::vector<std::string>{"p-gw1"});
    EXPECT_EQ(reqs[0].query.at("cluster_name"), std::vector<std::string>{"cluster-a"});
    if (!reqs[0].body.empty()) EXPECT_TRUE(json::Valid(reqs[0].body)) << reqs[0].body;
  }
}

TEST_F(VoduvTest, EveryOperationAcceptsExactlyItsListedStatuses) {
  auto callers = Callers();
  for (const OpInfo* op : ApiOperations()) {
    for (int status : {200, 201, 202, 418}) {
      SCOPED_TRACE(std::string(op->name) + " " + std::to_string(status));
      bool accepted = std::find(op->accepted.begin(), op->accepted.end(), status) != op->accepted.end();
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
    for (std::string body : {"not json", R"({"cluster_id": 5})"}) {
      SCOPED_TRACE(std::string(op->name) + " " + body);
      fake_->SetReply(op->name, fake::Reply::Json(op->accepted.front(), body));
      auto r = callers.at(std::string(op->name))(*api_);
      ASSERT_FALSE(r);
      auto codes = Codes(r.error());
      ASSERT_FALSE(codes.empty());
      EXPECT_EQ(codes.back(), common::ErrCodeUnmarshal);
      EXPECT_THAT(r.error().Message(), HasSubstr("Failed to unmarshal"));
    }
  }
}

}  // namespace
}  // namespace morvelin::voduv
