#include "remote/ldap/token.h"

#include <exception>

#include "infra/crypto_ex/adapter.h"

namespace morvelin::remote::ldap {

int64_t getExpirationForToken(const Config& config, Time t) {
  Time base = t.IsZero() ? Time::Now() : t;
  return base.UnixSeconds() + config.TokenToSign.TokenExpirationInSec;
}

LDAPClaims NewClaims(const std::string& tokenType, const std::string& accessId, const std::string& audience,
                     const std::string& username, int64_t expiry, const UserInfo* userInfo) {
  LDAPClaims c;
  c.CustomClaims.push_back({"users", std::vector<std::string>{username}});
  if (userInfo != nullptr && !userInfo->UserMail.empty()) c.CustomClaims.push_back({"mail", userInfo->UserMail});
  c.CustomClaims.push_back({"groups", userInfo != nullptr ? std::optional(userInfo->UserGroups) : std::nullopt});
  c.Nonce = crypto_ex::NewRandEngine()->GenerateNonce();
  c.AccessID = accessId;
  c.SigningKeyID = accessId;
  c.TokenType = tokenType;
  c.StandardClaims.Audience = audience;
  c.StandardClaims.ExpiresAt = expiry;
  c.StandardClaims.IssuedAt = Time::Now().UnixSeconds();
  c.StandardClaims.Subject = username;
  return c;
}

LDAPClaims GetLdapClaims(const Config& config, Time t, const std::string& username, const UserInfo* userInfo) {
  return NewClaims("ldap", config.TokenToSign.AccessId, config.TokenToSign.Audience, username,
                   getExpirationForToken(config, t), userInfo);
}

Result<std::string> sign(const std::string& signingKeyId, const jwt::Key& key, LDAPClaims claims) {
  claims.SigningKeyID = signingKeyId;
  try {
    jwt::Token token = jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims);
    return token.SignedString(key);
  } catch (const std::exception& e) {
    return Fail("fatal error while trying to sign LDAP token: {}", e.what());
  }
}

Result<std::string> Manager::CreateLdapToken(const Config& config, Time t, const std::string& username,
                                             const UserInfo* userInfo) {
  if (config.TokenToSign.SigningKey.kind() == jwt::Key::Kind::None) {
    return Fail("unable to sign LDAP token - private key is nil");
  }
  auto text = sign(config.TokenToSign.AccessId, config.TokenToSign.SigningKey,
                   GetLdapClaims(config, t, username, userInfo));
  if (!text) return Fail("error while trying to sign LDAP token: {}", text.error().Message());
  return text;
}

}  // namespace morvelin::remote::ldap
