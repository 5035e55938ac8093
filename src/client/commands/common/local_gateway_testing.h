// A fake server standing for the gateway on this host (its configuration
// and proxy ports both), with the gateway caches reset, their clock held and
// their background refreshes run inline. The proxy's default key is id 42,
// named "gw-default-key" by the fake platform client.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "client/commands/common/gateway_rest.h"
#include "client/runner.h"
#include "client/test_support.h"
#include "fake/fake_server.h"

namespace morvelin::commands::testing {

class LocalGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = fake::FakeServer::Start();
    ASSERT_NE(server_, nullptr);
    LocalGatewaySettings s;
    s.host = "localhost";
    s.configurePort = server_->Port();
    s.proxyPort = server_->Port();
    s.apiProxyConf = "/nonexistent/api-proxy.conf";
    SetLocalGatewaySettings(s);
    SetGatewayCacheClock([this] { return now_; });
    SetGatewayBackgroundInline(true);
    gwDefaultKeyFetcher().reset();
    gwConfigureUIURLFetcher().reset();
    gwProxyUIURLFetcher().reset();
    server_->Route("GET", "/status", fake::Reply::Json(200, "{}"));
    client_.itemsById[42] = "gw-default-key";
  }
  void TearDown() override {
    SetLocalGatewaySettings(LocalGatewaySettings{});
    SetGatewayCacheClock(nullptr);
    SetGatewayBackgroundInline(false);
    client::SetPublicGatewayModeForTesting(false);
  }
  size_t KeyRequests() {
    size_t n = 0;
    for (const auto& r : server_->Requests()) n += r.path == "/api/item/key/default";
    return n;
  }

  Time now_ = Time::Unix(1700000000);
  std::unique_ptr<fake::FakeServer> server_;
  client::testing::FakeClient client_;
};

}  // namespace morvelin::commands::testing
