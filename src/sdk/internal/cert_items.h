// Certificate items: creation, value updates (with the caller's credentials
// or with a PKI issuer's issuance token), value reads with the private key
// decrypted, and CSRs and CRLs signed with a key that is a platform item.
#pragma once

#include <memory>
#include <string>

#include "infra/crypto_ex/rsa.h"
#include "infra/pki_utils/x509_types.h"
#include "infra/types/certificate_ops.h"
#include "infra/types/keys.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// Creates the certificate item, its private key protected by the item's
// protection key, and returns its id and display id as read back.
Result<types::CreateCertificateOutput> CreateCertificate(ClientImpl& c, const types::CreateCertificateInput& in);

// Updates the certificate information and (when given) the private key.
Result<void> UpdateCertificateValue(ClientImpl& c, const types::UpdateCertificateValueInput& in);

// With a private key exactly UpdateCertificateValue; otherwise the
// certificate information is sent with the issuance token it carries.
Result<void> UpdateCertificateValueWithToken(ClientImpl& c, const types::UpdateCertificateValueInput& in);

// The certificate PEM and decrypted private key, or the container of the
// download format alone.
Result<types::GetCertificateValueOutput> GetCertificateValue(ClientImpl& c, const types::GetCertificateValueInput& in);

// The certificate PEM and format read with an issuance token.
Result<types::GetCertificateValueOutput> GetCertificateValueWithToken(ClientImpl& c,
                                                                      const types::GetCertificateWithTokenInput& in);

// The CRL of the input as one "X509 CRL" PEM block, signed with a QMX RSA key
// item, the given key value, or the named classic key's value.
Result<std::string> SignCrl(ClientImpl& c, const types::SignCrlInput& in);

// A CSR signed with a QMX RSA key item or a classic key.
Result<std::string> CreateCsr(ClientImpl& c, const types::CreateCsrInfo& in);

// A signer whose private half is a QMX RSA key on the key-fragment servers.
class qmxSigner : public pki_utils::Signer {
 public:
  qmxSigner(ClientImpl& c, std::string keyName, crypto_ex::RsaPublicKey key);
  pki_utils::KeyHandle Public() const override;
  Result<Bytes> Sign(crypto_ex::ByteView digest, const pki_utils::SignerOpts& opts) const override;

 private:
  ClientImpl& c_;
  std::string keyName_;
  crypto_ex::RsaPublicKey key_;
};

}  // namespace morvelin::sdk::internal
