#include "certificate/ca_targets/godaddy.h"

namespace morvelin::certificate::ca_targets {

Result<void> godaddy::ValidateParams(const types::GodaddyTargetDetails* d) {
  if (d == nullptr) return Fail("empty godaddy target");
  if (d->Key.empty()) return Fail("missing Key");
  if (d->Secret.empty()) return Fail("missing Secret");
  MORVELIN_TRY_VOID(checkEmailValidation(d->EmailValidationDetails));
  return validateCATimeout(d->Timeout);
}

}  // namespace morvelin::certificate::ca_targets
