// The fixture and helpers that the gateway-configuration client's tests
// (api_test.cpp, api_test_documents.cpp, api_test_cluster.cpp) share.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "fake/voduv/fake_voduv.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/voduv/api_impl.h"

namespace morvelin::voduv::api_test {

using ::testing::HasSubstr;
using ::testing::Not;

#define ASSERT_OK_AND_ASSIGN(lhs, expr)              \
  auto lhs##_r = (expr);                             \
  ASSERT_TRUE(lhs##_r) << lhs##_r.error().Message(); \
  auto lhs = std::move(*lhs##_r)

inline constexpr const char* kCreds = "creds-secret-token";
inline const ClusterIdentity kId{"acc-1", "p-gw1", "cluster-a"};
inline constexpr const char* kErrorReply = R"({"error":"Refused","message":"not this time"})";
inline constexpr const char* kNotFound = R"({"error":"NotFound","message":"no document"})";
inline constexpr const char* kCreated =
    R"({"cluster_id":"c-9","voduv_cluster_id":9,"configuration":{"general":{"display_name":"gw"}},"total_hash":"h-created"})";

inline constexpr const char* kClusterQuery = "access_id=p-gw1&account_id=acc-1&cluster_name=cluster-a";

// Codes of the ApiErrors along an error's chain, outermost first.
std::vector<uint32_t> Codes(const Error& e);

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

// One caller per operation of the table, by name: the operation called with
// argument values made from its parameter types (api_test_callers.cpp).
std::map<std::string, std::function<Result<void>(API&)>> Callers();

std::vector<std::string> MethodsAndPaths(const std::vector<fake::RecordedRequest>& reqs);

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

// Calls every case and holds its one request against the case.
void CheckWire(fake::FakeVoduv& fake, API& api, const std::vector<WireCase>& cases);

// A typed record read from its JSON form.
template <class T>
T From(std::string_view text) {
  T v{};
  EXPECT_TRUE(json::Unmarshal(text, v)) << text;
  return v;
}

}  // namespace morvelin::voduv::api_test
