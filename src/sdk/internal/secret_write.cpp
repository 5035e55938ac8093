// Writing secret values and reading rotated and dynamic ones (being written).
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

Result<types::CreateSecretOutput> ClientImpl::CreateSecret(const types::CreateSecretInput&) {
  return Fail(Error("not implemented"));
}
Result<void> ClientImpl::UpdateSecretValue(const types::UpdateSecretValueInput&) {
  return Fail(Error("not implemented"));
}
Result<types::GetRotatedSecretValueOutput> ClientImpl::GetRotatedSecretValue(
    const types::GetRotatedSecretValueInput&) {
  return Fail(Error("not implemented"));
}
Result<types::GetDynamicSecretValueOutput> ClientImpl::GetDynamicSecretValue(
    const types::GetDynamicSecretValueInput&) {
  return Fail(Error("not implemented"));
}

}  // namespace morvelin::sdk::internal
