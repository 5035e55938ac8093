#include "certificate/ca_targets/zerossl.h"

namespace morvelin::certificate::ca_targets::zerossl {

Result<void> ValidateParams(const types::ZeroSSLTargetDetails* d) {
  if (d == nullptr) return Fail("empty zerossl target");
  if (d->APIKey.empty()) return Fail("missing APIKey");
  MORVELIN_TRY_VOID(checkEmailValidation(d->EmailValidationDetails));
  return validateCATimeout(d->Timeout);
}

}  // namespace morvelin::certificate::ca_targets::zerossl
