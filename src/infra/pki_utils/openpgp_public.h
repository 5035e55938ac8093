// The public key of the primary key of an armored OpenPGP public key, as an
// OpenSSL key where the algorithm has one (RSA, DSA, ECDSA).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

struct evp_pkey_st;

namespace morvelin::pki_utils {

struct OpenPgpPrimaryKey {
  std::shared_ptr<evp_pkey_st> Key;  // null for algorithms without an OpenSSL form
  std::string GoTypeName;            // the reader's type name of the key, for messages
};

// Reads the first public-key packet of an ASCII-armored OpenPGP key.
// Errors: "openpgp: invalid argument: no armored data found", "openpgp:
// invalid data: ...", "openpgp: unsupported feature: ...".
Result<OpenPgpPrimaryKey> ReadArmoredPrimaryPublicKey(std::string_view armored);

}  // namespace morvelin::pki_utils
