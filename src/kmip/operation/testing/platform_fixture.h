// Test support: a dispatcher over the fake platform (through the real SDK
// client and a counting ForwardingPlatform) with a FakeAuthorizer, and
// helpers that store objects and run one operation.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "infra/crypto_ex/bytes.h"
#include "kmip/operation/dispatcher.h"
#include "kmip/operation/testing/fake_authorizer.h"
#include "kmip/operation/testing/forwarding_platform.h"
#include "kmip/operation/value_cache.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::kmip::operation::testing {

using Map = std::map<std::string, std::vector<std::string>>;

inline RequestBatchItem Batch(uint32_t operation, std::shared_ptr<Payload> payload) {
  RequestBatchItem item;
  item.Operation = operation;
  item.RequestPayload = std::move(payload);
  return item;
}

class KmipPlatformTest : public ::testing::Test {
 public:
  void SetUp() override {
    p_ = std::make_unique<sdk::internal::platformtest::PlatformClient>("[]");
    ASSERT_TRUE(p_->client);
    auth_ = std::make_shared<FakeAuthorizer>();
    platform_ = std::make_shared<ForwardingPlatform>(NewSdkPlatform(p_->client));
    d_.Authorizer = auth_;
    d_.Client = platform_;
    d_.logger = [this](const std::string& line) { lines_.push_back(line); };
    ctx_.SessionAuth = std::make_shared<int>(42);
  }
  void TearDown() override { valueCacheHooks() = ValueCacheHooks{}; }

  // A classic key with the given value; its display id.
  std::string Key(const std::string& name, const std::string& keyType, const Bytes& value, Map attrs = {}) {
    types::CreateClassicKeyInput in;
    in.Name = name;
    in.KeyType = types::ClassicKeyType(keyType);
    in.ValueBase64 = crypto_ex::Base64Encode(value);
    in.Attributes = std::move(attrs);
    auto out = p_->client->CreateClassicKey(in);
    EXPECT_TRUE(out) << out.error().Message();
    return out ? out->DisplayId : "";
  }
  std::string DisplayIdOf(const std::string& name) {
    types::DescribeItemInput in;
    in.Name = name;
    auto out = p_->client->DescribeItem(in);
    return out && out->Item ? out->Item->DisplayId : "";
  }
  Result<std::shared_ptr<GetResponse>> Get(RequestBatchItem item) { return Run<GetResponse>(&dispatcher::Get, item); }
  // Runs one operation; its reply as the record type expected.
  template <class Reply>
  Result<std::shared_ptr<Reply>> Run(dispatcherMethod method, const RequestBatchItem& item) {
    MORVELIN_TRY(resp, (d_.*method)(ctx_, item));
    auto typed = std::dynamic_pointer_cast<Reply>(resp);
    if (!typed) return Fail("reply of type {}", resp->TypeName());
    return typed;
  }
  // The stored attribute map of the object with that display id.
  Map AttributesOf(const std::string& displayId) {
    types::DescribeItemInput in;
    in.DisplayId = displayId;
    in.IgnoreCache = true;
    auto out = p_->client->DescribeItem(in);
    return out && out->Item ? out->Item->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes : Map{};
  }

  std::unique_ptr<sdk::internal::platformtest::PlatformClient> p_;
  std::shared_ptr<FakeAuthorizer> auth_;
  std::shared_ptr<ForwardingPlatform> platform_;
  dispatcher d_;
  RequestContext ctx_;
  std::vector<std::string> lines_;
};

}  // namespace morvelin::kmip::operation::testing
