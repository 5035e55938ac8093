// A test double of the platform client: every operation fails with
// "not implemented" until a test overrides it. The forwarded operations come
// from client_ops.def, so a new row needs nothing here. The bodies are
// compiled once, in client_stub.cpp (the mv_sdk_stub library), not in every
// test that derives a platform of its own from the stub.
#pragma once

#include <memory>
#include <string>

#include "sdk/client.h"

namespace morvelin::sdk::testing {

class ClientStub : public AdminClient {
 public:
  static Error NotImplemented();

  ClientStub();
  ~ClientStub() override;

  std::shared_ptr<auth::API> GetAuthApi() override;
  std::shared_ptr<Config> GetConfig() override;
  std::shared_ptr<kfm::API> GetKfmApi() override;
  std::shared_ptr<duz::API> GetDuzApi() override;
  std::shared_ptr<auth::CredsManagerI> GetCredsManager() override;

  Result<AccessIdAndUid> GetAccessIdAndUidWithoutValidation() override;
  Result<SubClaimsAndIds> GetSubClaims() override;
  Result<SubClaimsAndIds> GetSubClaimsWithoutValidation() override;
  Result<Credentials> GetTempCreds(const std::string&) override;
  Result<TempTokenReply> GetTempToken(const Credentials&) override;

  Result<Any> DoRequestWithCfViaGateway(const std::string&, const RequestWithCfViaGatewayFunc&) override;
  std::shared_ptr<crypto_ex::CustomerFragment> GetCustomerFragment(const std::string&) override;
  std::shared_ptr<CustomerFragmentsConfigJson> GetCustomerFragments() override;
  Result<void> SetCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson>) override;

  Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput&) override;
  GetSecretsValueResult GetSecretsValue(const types::GetSecretsValueInput&) override;
  std::pair<types::GetSecretVersionsValueOutput, std::optional<Error>> GetSecretVersionsValue(
      const types::GetSecretVersionsValueInput&) override;
  Result<types::GetDynamicSecretDetailsOutput> GetDynamicSecretDetails(
      const types::GetDynamicSecretDetailsInput&) override;
  Result<duz::PrepareDynamicSecretValueReplyObj> PrepareDynamicSecretValue(
      const types::GetDynamicSecretValueInput&) override;
  Result<types::GetDynamicSecretValueOutput> PullDynamicSecretValue(
      const duz::PrepareDynamicSecretValueReplyObj&, const types::GetDynamicSecretValueInput&) override;
  Result<types::DescribeItemOutput> DescribeItem(const DescribeItemInput&) override;
  Result<GetAccountDetailsOutput> GetAccountDetails() override;

  std::string ExtractTtoken() override;
  Result<std::string> GetDUZCreds() override;

#define CLIENT_OP(Name, Ret, Params, Args, Op) Result<Ret> Name Params override;
#define ADMIN_OP CLIENT_OP
#define CLIENT_HAND(Name, Ret, Params) Result<Ret> Name Params override;
#define ADMIN_HAND CLIENT_HAND
#include "sdk/client_ops.def"
#undef CLIENT_OP
#undef ADMIN_OP
#undef CLIENT_HAND
#undef ADMIN_HAND
};

}  // namespace morvelin::sdk::testing
