/*
 * Gives the client operations bodies that do no work. Where the return type can hold an error, the
 * call fails with NotImplemented; elsewhere it gives a null pointer, an empty string or a default
 * Config. The forwarded operations are generated at the end, by defining the row macros and then
 * including client_ops.def.
 */
#include "sdk/testing/client_stub.h"

namespace morvelin::sdk::testing {

Error ClientStub::NotImplemented() { return Error("not implemented"); }

ClientStub::ClientStub() = default;
ClientStub::~ClientStub() = default;

std::shared_ptr<auth::API> ClientStub::GetAuthApi() { return nullptr; }
// Never null, but a new object on each call: a change made through one pointer is not seen by the
// next caller.
std::shared_ptr<Config> ClientStub::GetConfig() { return std::make_shared<Config>(); }
std::shared_ptr<kfm::API> ClientStub::GetKfmApi() { return nullptr; }
std::shared_ptr<duz::API> ClientStub::GetDuzApi() { return nullptr; }
std::shared_ptr<auth::CredsManagerI> ClientStub::GetCredsManager() { return nullptr; }

Result<AccessIdAndUid> ClientStub::GetAccessIdAndUidWithoutValidation() { return Fail(NotImplemented()); }
Result<SubClaimsAndIds> ClientStub::GetSubClaims() { return Fail(NotImplemented()); }
Result<SubClaimsAndIds> ClientStub::GetSubClaimsWithoutValidation() { return Fail(NotImplemented()); }
Result<Credentials> ClientStub::GetTempCreds(const std::string&) { return Fail(NotImplemented()); }
Result<TempTokenReply> ClientStub::GetTempToken(const Credentials&) { return Fail(NotImplemented()); }

Result<Any> ClientStub::DoRequestWithCfViaGateway(const std::string&, const RequestWithCfViaGatewayFunc&) {
  return Fail(NotImplemented());
}
std::shared_ptr<crypto_ex::CustomerFragment> ClientStub::GetCustomerFragment(const std::string&) { return nullptr; }
std::shared_ptr<CustomerFragmentsConfigJson> ClientStub::GetCustomerFragments() { return nullptr; }
Result<void> ClientStub::SetCustomerFragments(std::shared_ptr<CustomerFragmentsConfigJson>) {
  return Fail(NotImplemented());
}

Result<types::GetSecretValueOutput> ClientStub::GetSecretValue(const types::GetSecretValueInput&) {
  return Fail(NotImplemented());
}
// The error travels in the Err field of the result, so callers have to read Err to see the
// failure.
GetSecretsValueResult ClientStub::GetSecretsValue(const types::GetSecretsValueInput&) {
  GetSecretsValueResult r;
  r.Err = NotImplemented();
  return r;
}
std::pair<types::GetSecretVersionsValueOutput, std::optional<Error>> ClientStub::GetSecretVersionsValue(
    const types::GetSecretVersionsValueInput&) {
  // Both halves are filled: a default output and a set error, so the second has to be tested
  // before the first is used.
  return {types::GetSecretVersionsValueOutput{}, NotImplemented()};
}
Result<types::GetDynamicSecretDetailsOutput> ClientStub::GetDynamicSecretDetails(
    const types::GetDynamicSecretDetailsInput&) {
  return Fail(NotImplemented());
}
Result<duz::PrepareDynamicSecretValueReplyObj> ClientStub::PrepareDynamicSecretValue(
    const types::GetDynamicSecretValueInput&) {
  return Fail(NotImplemented());
}
Result<types::GetDynamicSecretValueOutput> ClientStub::PullDynamicSecretValue(
    const duz::PrepareDynamicSecretValueReplyObj&, const types::GetDynamicSecretValueInput&) {
  return Fail(NotImplemented());
}
Result<types::DescribeItemOutput> ClientStub::DescribeItem(const DescribeItemInput&) { return Fail(NotImplemented()); }
Result<GetAccountDetailsOutput> ClientStub::GetAccountDetails() { return Fail(NotImplemented()); }

std::string ClientStub::ExtractTtoken() { return ""; }
Result<std::string> ClientStub::GetDUZCreds() { return Fail(NotImplemented()); }

// Params arrives with its own parentheses and is pasted straight after the name. Args and Op are
// part of a row but play no role in these bodies.
#define CLIENT_OP(Name, Ret, Params, Args, Op) \
  Result<Ret> ClientStub::Name Params { return Fail(NotImplemented()); }
// An alias is resolved where a row uses it, so CLIENT_OP must stay defined until the include is
// done.
#define ADMIN_OP CLIENT_OP
#define CLIENT_HAND(Name, Ret, Params) \
  Result<Ret> ClientStub::Name Params { return Fail(NotImplemented()); }
#define ADMIN_HAND CLIENT_HAND
#include "sdk/client_ops.def"
#undef CLIENT_OP
#undef ADMIN_OP
#undef CLIENT_HAND
#undef ADMIN_HAND

}  // namespace morvelin::sdk::testing
