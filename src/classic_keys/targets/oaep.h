// RSA-OAEP encryption to the public keys that key stores hand out (a DER
// SubjectPublicKeyInfo, a PEM public key or a PEM certificate), and random
// bytes from the system's secure source.
#pragma once

#include <memory>
#include <string_view>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"

struct evp_pkey_st;

namespace morvelin::kms {

using PublicKey = std::shared_ptr<evp_pkey_st>;

enum class OaepHash { SHA1, SHA256 };

// An RSA key from DER SubjectPublicKeyInfo; other key kinds are refused.
Result<PublicKey> RsaPublicKeyFromDER(crypto_ex::ByteView der);
// An RSA key from a PEM "PUBLIC KEY" block.
Result<PublicKey> RsaPublicKeyFromPEM(std::string_view pem);
// The public key of the first certificate of PEM data (any key kind);
// IsRsa tells whether it is RSA.
Result<PublicKey> CertificatePublicKey(std::string_view pem);
bool IsRsa(const PublicKey& key);

// OAEP with the hash for both the digest and MGF1, no label.
Result<crypto_ex::Bytes> RsaOaepEncrypt(const PublicKey& key, OaepHash hash, crypto_ex::ByteView data);

Result<crypto_ex::Bytes> RandomBytes(size_t n);

}  // namespace morvelin::kms
