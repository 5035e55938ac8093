// PKCS#12: the parser of uploaded p12/pfx files and the writer of the
// downloadable form, in the widely readable legacy profile (3DES
// pbeWithSHAAnd3-KeyTripleDES-CBC with 2048 iterations and 8-byte salts, an
// HMAC-SHA-1 integrity MAC of 1 iteration).
#pragma once

#include <string>
#include <vector>

#include "infra/encoding_ex/certificate/certificate.h"

namespace morvelin::encoding_ex::certificate::pkcs12 {

// What a container holds: its one private key, the first certificate (the
// leaf) and the others in container order.
struct Decoded {
  types::PrivateKey Key;
  types::X509Cert Leaf;
  std::vector<types::X509Cert> CaCerts;
};
// Errors: "pkcs12: decryption password incorrect", "pkcs12: private key
// missing", "pkcs12: expected exactly one key bag", "pkcs12: certificate
// missing", "pkcs12: invalid data".
Result<Decoded> DecodeChain(std::string_view data, std::string_view password);

class Parser : public certificate::Parser {
 public:
  explicit Parser(std::string password) : password_(std::move(password)) {}
  // The key argument is not used: the container carries its own key, which
  // must belong to the leaf.
  Result<void> Verify(std::string_view data, std::optional<std::string_view> privateKey) const override;
  Result<std::vector<types::CertificateInfo>> ParseChain(std::string_view data) const override;

 private:
  std::string password_;
};

// Without a key: a trust store, one certificate bag per certificate with the
// subject's distinguished name as friendly name and the trusted-key-usage
// attribute (anyExtendedKeyUsage). With a key: a PKCS#8 shrouded key bag tied
// by its local key id (SHA-1 of the leaf) to the first certificate, the
// others as CA certificates in the given order.
Result<std::string> Encode(const std::vector<types::X509Cert>& certs, const types::PrivateKey* key,
                           std::string_view password);

}  // namespace morvelin::encoding_ex::certificate::pkcs12
