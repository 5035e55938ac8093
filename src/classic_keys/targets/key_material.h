// A classic key's material in the forms the stores import: a JSON web key
// (Azure) or PKCS#8 DER (Cloud KMS).
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"

struct evp_pkey_st;

namespace morvelin::kms {

enum class KeyFamily { Rsa, Ec, Aes, Other };
KeyFamily FamilyOf(const std::string& keyType);

// The RSA or EC private key of the material: PEM first, then DER (PKCS#1,
// SEC 1 or PKCS#8); "failed to parse rsa key" / "failed to parse ecdsa key".
Result<std::shared_ptr<evp_pkey_st>> ParsePrivateKey(KeyFamily family, crypto_ex::ByteView material);

// RFC 7517/7518 JSON web key with every private member: "RSA", "EC" or
// "oct"; "key type not supported %s" for other types.
Result<std::string> JwkJSON(const std::string& keyType, crypto_ex::ByteView material);

Result<crypto_ex::Bytes> Pkcs8DER(evp_pkey_st* key);

}  // namespace morvelin::kms
