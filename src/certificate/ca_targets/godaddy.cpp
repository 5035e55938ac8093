#include "certificate/ca_targets/godaddy.h"

#include "platform/common.h"

namespace morvelin::certificate::ca_targets {

Result<void> godaddy::ValidateParams(const types::GodaddyTargetDetails* d) {
  if (d == nullptr) return Fail("empty godaddy target");
  if (d->Key.empty()) return Fail("missing Key");
  if (d->Secret.empty()) return Fail("missing Secret");
  MORVELIN_TRY_VOID(checkEmailValidation(d->EmailValidationDetails));
  return validateCATimeout(d->Timeout);
}

}  // namespace morvelin::certificate::ca_targets

namespace morvelin::certificate::ca_targets {

Result<std::unique_ptr<mock::MockClient>> mock::NewClient(const std::string& targetType, CertValueReceiver receiver) {
  if (platform::Getenv("MOCK_CA_CLIENT_FAIL") == "true") return Fail("mock public CA client creation failure");
  return std::make_unique<MockClient>(MockClient{targetType, std::move(receiver)});
}

}  // namespace morvelin::certificate::ca_targets
