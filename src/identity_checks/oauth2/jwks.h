// JSON Web Key Sets (RFC 7517) of RSA and EC public keys, and the signature
// check of a compact JWS against such keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/jwt/jwt.h"

namespace morvelin::authentication::oauth2 {

struct JSONWebKey {
  std::string KeyID;      // "kid"
  std::string Algorithm;  // "alg", may be empty
  jwt::Key Key;           // RSA or EC public key
};

// {"keys": [...]}: RSA ("n", "e") and EC ("crv" P-256/P-384/P-521, "x", "y")
// keys; any other key type, or a key that does not build, fails the set.
Result<std::vector<JSONWebKey>> ParseJSONWebKeySet(std::string_view doc);

// The parts of a compact JWS.
struct Jws {
  std::string alg, kid;
  std::string signingInput;  // header "." payload, as written
  std::string signature;     // decoded
  std::string payload;       // decoded
};
// "oidc: malformed jwt: %v" on anything that is not a readable compact JWS.
Result<Jws> ParseJws(std::string_view token);

// The payload when one of `keys` verifies the token, trying them in order
// and skipping keys of another key id when the token names one; "failed to
// verify id token signature" otherwise.
Result<std::string> VerifyWithKeys(const Jws& jws, const std::vector<JSONWebKey>& keys);

}  // namespace morvelin::authentication::oauth2
