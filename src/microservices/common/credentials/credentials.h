// Service-side validation of platform credentials: an ES256 token of the
// authentication service, verified with its public signing key (fetched by
// key id and cached), checked for audience, claims and revocation, and kept
// in a cache until it expires.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "infra/jwt/jwt.h"
#include "infra/morvelin_api/auth/creds.h"

namespace morvelin::auth {
class API;
}

namespace morvelin::credentials {

// Signing key id -> the authentication service's ECDSA public key.
using KeyLookup = std::function<Result<jwt::Key>(const std::string& keyId)>;

Result<auth::Token> ValidateAuthCreds(const std::string& token, std::string_view service, const KeyLookup& lookup);
Result<auth::Token> ParseAndValidateAuthTokenFromJWT(const std::string& token, const KeyLookup& lookup);

KeyLookup ObtainPubSigningKeyFn(std::shared_ptr<auth::API> client);
Result<jwt::Key> ObtainPubSigningKeyFromAuth(auth::API& client, const std::string& keyId);

// The revocations: key -> revocation time (Unix seconds). A lookup answers
// the stored value or nothing.
class BlockList {
 public:
  virtual ~BlockList() = default;
  virtual std::optional<Any> Get(const std::string& key) const = 0;
};
// Replaces the process-wide list (nullptr: nothing is blocked).
void SetBlockList(std::shared_ptr<const BlockList> list);

bool IsBlocked(const std::string& accessId, const std::string& uniqueId, const std::string& nonce, int64_t issuedAt);

// "auth_creds." + the token's length + its signature segment.
Result<std::string> calcCredsCacheKey(const std::string& token);

// Tests only: empties both caches.
void ResetCachesForTesting();

}  // namespace morvelin::credentials
