// The LDAP login token: an RS256 JSON Web Token naming the user, the user's
// mail addresses and groups, signed with the LDAP settings' private key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/jwt/jwt.h"
#include "remote/ldap/manager.h"

namespace morvelin::remote::ldap {

struct LDAPCustomClaim {
  std::string Name;
  std::optional<std::vector<std::string>> Values;  // nullopt is written as null
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"(json:"name")");
    f("Values", Values, R"(json:"values")");
  }
};

struct LDAPClaims {
  std::string AccessID;
  std::string SigningKeyID;
  std::string Nonce;
  std::string TokenType;
  std::vector<LDAPCustomClaim> CustomClaims;
  jwt::StandardClaims StandardClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessID", AccessID, R"(json:"access_id")");
    f("SigningKeyID", SigningKeyID, R"(json:"signing_key_id")");
    f("Nonce", Nonce, R"(json:"nonce")");
    f("TokenType", TokenType, R"(json:"token_type")");
    f("CustomClaims", CustomClaims, R"(json:"custom_claims")");
    f.Embed("StandardClaims", StandardClaims);
  }
  Result<void> Valid() const { return StandardClaims.Valid(); }
};

// Expiry in Unix seconds: `t` (now when zero) plus TokenExpirationInSec.
int64_t getExpirationForToken(const Config& config, Time t);
LDAPClaims NewClaims(const std::string& tokenType, const std::string& accessId, const std::string& audience,
                     const std::string& username, int64_t expiry, const UserInfo* userInfo);
LDAPClaims GetLdapClaims(const Config& config, Time t, const std::string& username, const UserInfo* userInfo);
Result<std::string> sign(const std::string& signingKeyId, const jwt::Key& key, LDAPClaims claims);

}  // namespace morvelin::remote::ldap
