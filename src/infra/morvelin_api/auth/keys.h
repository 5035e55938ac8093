// Private keys that prove an identity at login: the key of API-key access
// and the key that signs a certificate-login challenge. OpenSSL stays in the
// .cpp file; OpenSSH keys are read by the own reader in crypto_ex.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

struct evp_pkey_st;

namespace morvelin::auth {

class PrivateKey {
 public:
  PrivateKey() = default;
  // Takes a reference of its own on the key.
  static PrivateKey FromPkey(evp_pkey_st* pkey);
  // PEM (PKCS#1, SEC 1 or PKCS#8, unencrypted) or an OpenSSH private key.
  // Any algorithm is accepted here; signing refuses what it cannot use.
  static Result<PrivateKey> Parse(std::string_view data);

  bool Empty() const { return !pkey_; }
  bool IsRSA() const;
  bool IsECDSA() const;
  evp_pkey_st* pkey() const { return pkey_.get(); }

  // RSASSA-PKCS1-v1_5 over SHA-256 for RSA, ASN.1 DER ECDSA over SHA-256
  // for ECDSA; any other key: "unsupported private key type".
  Result<std::string> SignSHA256(std::string_view data) const;

 private:
  std::shared_ptr<evp_pkey_st> pkey_;
};

// Signs a certificate-login challenge with the client's private key (PEM or
// OpenSSH form): "failed to parse private key" when no form fits; a key that
// is neither RSA nor ECDSA is refused rather than giving an empty signature.
Result<std::string> SignCertChallenge(std::string_view challenge, std::string_view keyBytes);

}  // namespace morvelin::auth
