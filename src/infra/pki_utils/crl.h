// Certificate revocation lists (RFC 5280 version 2) signed by a local key or
// any signer.
#pragma once

#include <string>

#include "core/error.h"
#include "infra/pki_utils/csr.h"
#include "infra/pki_utils/x509_types.h"

namespace morvelin::types {
struct SignCrlInput;
}

namespace morvelin::pki_utils {

// The CRL as a PEM block "X509 CRL", signed by the private key of the
// input's key type and value.
Result<std::string> SignCrl(const types::SignCrlInput& input, const KeyValueParser& parseKey);
// The same, signed by `signer`.
Result<std::string> SignCrlrWithSigner(const types::SignCrlInput& input, const Signer& signer);

}  // namespace morvelin::pki_utils
