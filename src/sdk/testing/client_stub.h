// A test double of the platform client: every operation fails with
// "not implemented" until a test overrides it. The forwarded operations come
// from client_ops.def, so a new row needs nothing here.
#pragma once

#include <memory>
#include <string>

#include "sdk/client.h"

namespace morvelin::sdk::testing {

class ClientStub : public AdminClient {
 public:
  static Error NotImplemented() { return Error("not implemented"); }

  std::shared_ptr<auth::API> GetAuthApi() override { return nullptr; }
  std::shared_ptr<Config> GetConfig() override { return std::make_shared<Config>(); }
  std::shared_ptr<kfm::API> GetKfmApi() override { return nullptr; }
  std::shared_ptr<duz::API> GetDuzApi() override { return nullptr; }
  std::shared_ptr<auth::CredsManagerI> GetCredsManager() override { return nullptr; }

  Result<AccessIdAndUid> GetAccessIdAndUidWithoutValidation() override { return Fail(NotImplemented()); }
  Result<SubClaimsAndIds> GetSubClaims() override { return Fail(NotImplemented()); }
  Result<SubClaimsAndIds> GetSubClaimsWithoutValidation() override { return Fail(NotImplemented()); }
  Result<Credentials> GetTempCreds(const std::string&) override { return Fail(NotImplemented()); }
  Result<TempTokenReply> GetTempToken(const Credentials&) override { return Fail(NotImplemented()); }

  Result<Any> DoRequestWithCfViaGateway(const std::string&, const RequestWithCfViaGatewayFunc&) override {
    return Fail(NotImplemented());
  }
  std::shared_ptr<crypto_ex::CustomerFragment> GetCustomerFragment(const std::string&) override {
    return nullptr;
  }
  std::shared_ptr<CustomerFragmentsConfigJson> GetCustomerFragments() override { return nullptr; }
  Result<void> SetCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson>) override {
    return Fail(NotImplemented());
  }

  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput&) override {
    return Fail(NotImplemented());
  }
  GetSecretsValueResult GetSecretsValue(const types::GetSecretsValueInput&) override {
    GetSecretsValueResult r;
    r.Err = NotImplemented();
    return r;
  }
  std::pair<types::GetSecretVersionsValueOutput, std::optional<Error>> GetSecretVersionsValue(
      const types::GetSecretVersionsValueInput&) override {
    return {types::GetSecretVersionsValueOutput{}, NotImplemented()};
  }
  Result<types::GetDynamicSecretDetailsOutput> GetDynamicSecretDetails(
      const types::GetDynamicSecretDetailsInput&) override {
    return Fail(NotImplemented());
  }
  Result<duz::PrepareDynamicSecretValueReplyObj> PrepareDynamicSecretValue(
      const types::GetDynamicSecretValueInput&) override {
    return Fail(NotImplemented());
  }
  Result<types::GetDynamicSecretValueOutput> PullDynamicSecretValue(
      const duz::PrepareDynamicSecretValueReplyObj&, const types::GetDynamicSecretValueInput&) override {
    return Fail(NotImplemented());
  }
  Result<types::DescribeItemOutput> DescribeItem(const DescribeItemInput&) override {
    return Fail(NotImplemented());
  }
  Result<GetAccountDetailsOutput> GetAccountDetails() override { return Fail(NotImplemented()); }

  std::string ExtractTtoken() override { return ""; }
  Result<std::string> GetDUZCreds() override { return Fail(NotImplemented()); }

#define CLIENT_OP(Name, Ret, Params, Args, Op) \
  Result<Ret> Name Params override { return Fail(NotImplemented()); }
#define ADMIN_OP CLIENT_OP
#define CLIENT_HAND(Name, Ret, Params) \
  Result<Ret> Name Params override { return Fail(NotImplemented()); }
#define ADMIN_HAND CLIENT_HAND
#include "sdk/client_ops.def"
#undef CLIENT_OP
#undef ADMIN_OP
#undef CLIENT_HAND
#undef ADMIN_HAND
};

}  // namespace morvelin::sdk::testing
