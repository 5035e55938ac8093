// The certificate-item operations of the client interface, over their
// bodies in cert_items.cpp and gateway_signing.cpp.
#include "sdk/internal/cert_items.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/gateway_signing.h"

namespace morvelin::sdk::internal {

// The internal:: qualifier is needed in these forwarders: an unqualified name would find the
// member itself first, and the call would not match its parameters.
Result<types::CreateCertificateOutput> ClientImpl::CreateCertificate(const types::CreateCertificateInput& in) {
  return internal::CreateCertificate(*this, in);
}

Result<void> ClientImpl::UpdateCertificateValue(const types::UpdateCertificateValueInput& in) {
  return internal::UpdateCertificateValue(*this, in);
}

// With a private key in the input this ends up in internal::UpdateCertificateValue, so upload
// credentials are then needed as well.
Result<void> ClientImpl::UpdateCertificateValueWithToken(const types::UpdateCertificateValueInput& in) {
  return internal::UpdateCertificateValueWithToken(*this, in);
}

Result<types::GetCertificateValueOutput> ClientImpl::GetCertificateValue(const types::GetCertificateValueInput& in) {
  return internal::GetCertificateValue(*this, in);
}

Result<types::GetCertificateValueOutput> ClientImpl::GetCertificateValueWithToken(
    const types::GetCertificateWithTokenInput& in) {
  return internal::GetCertificateValueWithToken(*this, in);
}

Result<std::string> ClientImpl::CreateCsr(const types::CreateCsrInfo& in) { return internal::CreateCsr(*this, in); }

Result<std::string> ClientImpl::SignCrl(const types::SignCrlInput& in) { return internal::SignCrl(*this, in); }

// Unlike its neighbours this one unpacks the input: the body takes the name, the display id and
// the timeout as separate arguments, so a new input field has to be passed on here too.
Result<types::ValidateCertificateChallengeOutput> ClientImpl::ValidateCertificateChallenge(
    const types::ValidateCertificateChallengeInput& in) {
  return internal::ValidateCertificateChallenge(*this, in.Name, in.CertDisplayID, in.Timeout);
}

}  // namespace morvelin::sdk::internal
