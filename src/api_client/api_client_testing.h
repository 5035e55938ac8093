// Test support: a V2 client pointed at a fresh fake gateway.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "api_client/client.h"
#include "api_client/operations.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::api_client::apitest {

// The client keeps the address of cfg_, so a test may change settings after SetUp and the next
// call sees them. Members are destroyed in reverse order: client_ goes before the cfg_ it points
// to, and gw_ goes last.
class FakeGatewayClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gw_ = fake::FakeGateway::Start();
    ASSERT_NE(gw_, nullptr);
    cfg_.Servers = {{.URL = gw_->V2BaseUrl()}};
    client_ = MakeAPIClient(cfg_);
  }
  V2ApiService& api() { return *client_->V2Api; }

  std::unique_ptr<fake::FakeGateway> gw_;
  Configuration cfg_;
  std::unique_ptr<APIClient> client_;
};

inline std::string ErrText(const std::optional<Error>& e) { return e ? e->Message() : ""; }

}  // namespace morvelin::api_client::apitest
