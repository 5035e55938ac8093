// The credentials the fake platform checks.
//
// Operation credentials are what the account service hands out with an
// item's derivation data and what the key-fragment servers then require:
// "<payload>.<HMAC-SHA-256 of the payload>", both URL-safe base64 without
// padding, under a key only the platform knows, so they cannot be made up
// or altered, and they expire.
//
// Account-service credentials come from the authentication service: a JWT
// signed with the platform's credentials key, naming the access id and its
// expiry. The account service checks the signature and reads both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace morvelin::fake::platform {

struct OpCreds {
  std::string kind;  // "upload" or "access"
  std::string item;
  int32_t version = 0;
  std::string restrictedDd;
  int64_t exp = 0;  // Unix seconds
};

std::string SignOpCreds(std::string_view key, const OpCreds& creds);
// Refuses a text that was not signed with `key`, does not decode, or has
// expired at `now`.
Result<OpCreds> VerifyOpCreds(std::string_view key, std::string_view text, int64_t now);

struct DuzClaims {
  std::string accessId;
  int64_t exp = 0;
};
// Refuses credentials not signed with `key` or naming no access.
Result<DuzClaims> VerifyDuzCreds(const std::string& key, std::string_view creds);

// Random bytes as lower-case hex / as standard base64.
std::string RandomHex(size_t bytes);
std::string RandomBase64(size_t bytes);
int64_t UnixNow();
// SHA-256 as lower-case hex.
std::string Sha256HexOf(std::string_view data);

}  // namespace morvelin::fake::platform
