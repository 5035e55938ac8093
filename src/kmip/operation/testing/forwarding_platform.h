// Test support: a Platform that passes every call to another one, counts the
// reads and the cache-hit reports (once answered), and fails the key
// creation or the state change on demand.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "kmip/operation/platform.h"

namespace morvelin::kmip::operation::testing {

class ForwardingPlatform : public Platform {
 public:
  // Shares ownership of the inner platform. It must not be null, since the forwarding methods
  // dereference it without a check.
  explicit ForwardingPlatform(std::shared_ptr<Platform> inner) : p_(std::move(inner)) {}
  Result<types::CreateClassicKeyOutput> CreateClassicKey(const types::CreateClassicKeyInput& in) override {
    // Returns before forwarding, so a forced failure leaves nothing stored in the inner platform.
    // A caller's clean-up can then be checked against the real contents.
    if (failCreate) return Fail("key service unavailable");
    return p_->CreateClassicKey(in);
  }
  Result<types::CreateCertificateOutput> CreateCertificate(const types::CreateCertificateInput& in) override {
    return p_->CreateCertificate(in);
  }
  Result<types::CreateSecretOutput> CreateSecret(const types::CreateSecretInput& in) override {
    return p_->CreateSecret(in);
  }
  Result<types::DescribeItemOutput> DescribeItem(const types::DescribeItemInput& in) override {
    // Counted before the call, so look-ups that fail are included. Calls made on the SDK client
    // directly do not pass here and are not counted.
    ++describes;
    return p_->DescribeItem(in);
  }
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) override {
    ++keyValues;
    return p_->GetClassicKeyValue(in);
  }
  Result<types::GetCertificateValueOutput> GetCertificateValue(const types::GetCertificateValueInput& in) override {
    return p_->GetCertificateValue(in);
  }
  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) override {
    return p_->GetSecretValue(in);
  }
  Result<types::UpdateItemOutput> UpdateItem(const types::UpdateItemInput& in) override { return p_->UpdateItem(in); }
  Result<void> SetItemState(const types::SetItemStateInput& in) override {
    // Leaves the item's state untouched, as the inner platform never sees the request.
    if (failState) return Fail("state service unavailable");
    return p_->SetItemState(in);
  }
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override { return p_->DeleteItem(in); }
  Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) override { return p_->ListItems(in); }
  Result<types::ClassicKeyActionsOutput> EncryptWithClassicKey(const types::ClassicKeyActionsInput& in) override {
    return p_->EncryptWithClassicKey(in);
  }
  Result<types::ClassicKeyActionsOutput> DecryptWithClassicKey(const types::ClassicKeyActionsInput& in) override {
    return p_->DecryptWithClassicKey(in);
  }
  Result<void> ReportClassicKeyCacheHit(const std::string& itemName, int64_t itemId, const std::string& gatewayJWT,
                                        bool isKmip) override {
    auto r = p_->ReportClassicKeyCacheHit(itemName, itemId, gatewayJWT, isKmip);
    // Counted after the inner call has returned, whether it succeeded or not. A test that sees the
    // count rise knows that the exchange is over, not merely started.
    ++reports;
    return r;
  }

  // Plain flags, unlike the counters: set them before the operation under test starts, not while
  // another thread may be calling.
  bool failState = false;
  bool failCreate = false;
  // Atomic because cache-hit reports can arrive from pool threads while the test thread reads the
  // counts.
  std::atomic<int> describes{0};
  std::atomic<int> keyValues{0};
  std::atomic<int> reports{0};

 private:
  std::shared_ptr<Platform> p_;
};

}  // namespace morvelin::kmip::operation::testing
