// What the program learns from an SSH private key without using it: the
// authorized-keys line of its public half and the platform's name for its
// kind and size (the name a replacement key of the same kind is made with).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

struct evp_pkey_st;

namespace morvelin::pki_utils {

// One line "<type> <base64>" without a line feed. Keys in OpenSSH, PKCS#1,
// SEC 1 and PKCS#8 PEM forms; passphrase-protected keys are refused.
// Errors: "failed to parse private key: %w".
Result<std::string> AuthorizedKeyFromPrivateKey(std::string_view pem);

// "RSA2048", "RSA3072", "RSA4096", "ED25519", "ECDSA256", "ECDSA384" or
// "ECDSA521". Errors: "failed to parse existing private key to detect
// algorithm: %w", "unsupported ssh key type %q".
Result<std::string> KeyAlgorithmFromPrivateKey(std::string_view pem);

// The same for a key already read: the authorized-keys line of its public
// half, and its name, with the errors of the functions above.
Result<std::string> AuthorizedKeyOf(const evp_pkey_st* key);
Result<std::string> KeyAlgorithmOf(const evp_pkey_st* key);

// The name by modulus size: up to 2048 bits "RSA2048", up to 3072
// "RSA3072", above "RSA4096" (a warning when the key is larger than that).
std::string RsaKeyAlgorithm(int bits);

}  // namespace morvelin::pki_utils
