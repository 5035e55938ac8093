/*
 * Passes each platform call straight through to one shared SDK client and hands the client's
 * Result back untouched, so errors and outputs are interpreted by the callers and not here. The
 * adapter class is local to this file, and code elsewhere obtains it through the factory at the
 * end, as a plain Platform pointer. It keeps no state besides the client, so successive calls are
 * independent as far as the adapter is concerned.
 */
#include "kmip/operation/platform.h"

#include "sdk/client.h"
#include "sdk/internal/secret_write_helpers.h"

namespace morvelin::kmip::operation {
namespace {

class SdkPlatform final : public Platform {
 public:
  // The client must not be null: the methods dereference it without a check.
  explicit SdkPlatform(std::shared_ptr<sdk::Client> c) : c_(std::move(c)) {}
  Result<types::CreateClassicKeyOutput> CreateClassicKey(const types::CreateClassicKeyInput& in) override {
    return c_->CreateClassicKey(in);
  }
  Result<types::CreateCertificateOutput> CreateCertificate(const types::CreateCertificateInput& in) override {
    return c_->CreateCertificate(in);
  }
  Result<types::CreateSecretOutput> CreateSecret(const types::CreateSecretInput& in) override {
    return c_->CreateSecret(in);
  }
  Result<types::DescribeItemOutput> DescribeItem(const types::DescribeItemInput& in) override {
    return c_->DescribeItem(in);
  }
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) override {
    return c_->GetClassicKeyValue(in);
  }
  Result<types::GetCertificateValueOutput> GetCertificateValue(const types::GetCertificateValueInput& in) override {
    return c_->GetCertificateValue(in);
  }
  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) override {
    return c_->GetSecretValue(in);
  }
  Result<types::UpdateItemOutput> UpdateItem(const types::UpdateItemInput& in) override { return c_->UpdateItem(in); }
  Result<void> SetItemState(const types::SetItemStateInput& in) override { return c_->SetItemState(in); }
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override { return c_->DeleteItem(in); }
  Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) override { return c_->ListItems(in); }
  Result<types::ClassicKeyActionsOutput> EncryptWithClassicKey(const types::ClassicKeyActionsInput& in) override {
    return c_->EncryptWithClassicKey(in);
  }
  Result<types::ClassicKeyActionsOutput> DecryptWithClassicKey(const types::ClassicKeyActionsInput& in) override {
    return c_->DecryptWithClassicKey(in);
  }
  // Unlike its neighbours this is not a client method but a free function from the SDK's internal
  // helpers, which takes the client by reference.
  Result<void> ReportClassicKeyCacheHit(const std::string& itemName, int64_t itemId, const std::string& gatewayJWT,
                                        bool isKmip) override {
    return sdk::ReportClassicKeyCacheHit(*c_, itemName, itemId, gatewayJWT, isKmip);
  }

 private:
  // Shared ownership keeps the client alive for as long as the adapter exists, even if the creator
  // drops its own pointer.
  std::shared_ptr<sdk::Client> c_;
};

}  // namespace

std::shared_ptr<Platform> NewSdkPlatform(std::shared_ptr<sdk::Client> client) {
  return std::make_shared<SdkPlatform>(std::move(client));
}

}  // namespace morvelin::kmip::operation
