#include "certificate/ca_targets/sectigo.h"

namespace morvelin::certificate::ca_targets::sectigo {

Result<void> ValidateParams(const types::SectigoTargetDetails* d) {
  if (d == nullptr) return Fail("empty Sectigo target");
  if (d->Username.empty()) return Fail("missing Sectigo Username");
  if (d->Password.empty()) return Fail("missing Sectigo Password");
  if (d->CustomerUri.empty()) return Fail("missing Sectigo CustomerUri");
  if (d->OrgId == 0) return Fail("missing Sectigo OrgId");
  if (d->CertificateProfileID == 0) return Fail("missing Sectigo CertificateProfileID");
  if (d->ExternalRequester.empty()) return Fail("missing Sectigo ExternalRequester");
  return validateCATimeout(d->Timeout);
}

}  // namespace morvelin::certificate::ca_targets::sectigo
