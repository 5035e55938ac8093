// Creation of classic keys: the material generated here or checked when the
// caller gives it, an optional self-signed certificate, and the store under
// the key's protection key (encrypted here under a QMX key, or handed in
// plain form to the gateway that holds a protecting classic key).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "infra/crypto_ex/bytes.h"
#include "infra/types/certificates.h"
#include "infra/types/classic_keys.h"
#include "infra/types/items.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// Creates the key and returns the item as the platform describes it, with
// the public key that generation produced in its classic-key details (empty
// for a value the caller gave).
Result<types::Item> createClassicKey(ClientImpl& c, types::CreateClassicKeyInput in);

// A self-signed root certificate for an RSA or EC key (the value is the
// standard base64 of its stored material); "self signed certificate is not
// supported for non RSA/EC keys" for other types.
Result<types::X509Cert> createSelfSignedCertificate(const types::CertificateTemplateInfo& info,
                                                    const types::ClassicKeyType& keyType,
                                                    const std::string& valueBase64);

// The two stores of a new key. `value` and `cert` are the stored texts
// (standard base64 of the material and of the certificate; `cert` may be
// empty).
Result<types::Item> createClassicKeyProtectedWithQmxKey(
    ClientImpl& c, const duz::DerivationCredsReplyObj& reply, const std::string& value, const std::string& cert,
    const std::string& protectionKey, duz::CreateItemRequestParams req, const types::SetClassicKeyDetailsInfo& details,
    const std::optional<types::CertificateTemplateInfo>& tmpl, const types::CertificateFormat& format,
    const std::vector<types::CertificateExpirationEvent>& events);
Result<types::Item> createClassicKeyProtectedWithClassicKey(
    ClientImpl& c, const duz::DerivationCredsReplyObj& reply, const std::string& value, const std::string& cert,
    const duz::CreateItemRequestParams& req, types::SetClassicKeyDetailsInfo details,
    const std::optional<types::CertificateTemplateInfo>& tmpl, const types::CertificateFormat& format,
    const std::vector<types::CertificateExpirationEvent>& events);

// The value and certificate (when not empty) encrypted under the QMX key of
// the upload credentials: "failed to encrypt classic key value" (the cause
// kept when asked) and "failed to encrypt certificate value".
struct EncryptedClassicKey {
  std::string Value;
  std::string Certificate;
};
Result<EncryptedClassicKey> encryptClassicKeyValues(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                                    const std::string& value, const std::string& cert,
                                                    const std::string& protectionKey, bool keepValueCause);

// Creates the item through the account service, then reads it back by name.
Result<types::Item> createDuzItem(ClientImpl& c, const duz::CreateItemRequestParams& req,
                                  const types::SetItemRequestBodyParams& body);

// No error when the first certificate of the text (PEM, or base64 of PEM or
// DER) certifies the public half of the material; "private key does not
// match certificate" otherwise. Only RSA and EC keys are compared: the
// other families have no X.509 public key to compare with.
Result<void> certificateMatchesKey(std::string_view certificate, crypto_ex::ByteView material,
                                   const types::ClassicKeyType& keyType);

}  // namespace morvelin::sdk::internal
