// Test support for the operations that reach the authentication service as
// well as the account service: a fake of each on loopback and a client with
// static credentials pointed at both.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake/fake_server.h"
#include "sdk/internal/management_forward_testing.h"

namespace morvelin::sdk::internal::forwardtest {

class AuthForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    duz_ = fake::FakeDuz::Start();
    ASSERT_NE(duz_, nullptr);
    auth_ = fake::FakeServer::Start();
    ASSERT_NE(auth_, nullptr);
    auto c = NewClient(
        NewConfig(duz_->BaseUrl(), {WithStaticCreds(StaticCreds(), "p-static"), WithAuthURL(auth_->BaseUrl())}));
    ASSERT_TRUE(c.has_value()) << c.error().Message();
    client_ = *c;
  }

  // A client that reaches both fakes but holds no credentials.
  std::shared_ptr<AdminClient> WithoutCredentials() {
    auto c = NewClient(NewConfig(duz_->BaseUrl(), {WithAuthURL(auth_->BaseUrl())}));
    return c ? *c : nullptr;
  }

  std::unique_ptr<fake::FakeDuz> duz_;
  std::unique_ptr<fake::FakeServer> auth_;
  std::shared_ptr<AdminClient> client_;
};

}  // namespace morvelin::sdk::internal::forwardtest
