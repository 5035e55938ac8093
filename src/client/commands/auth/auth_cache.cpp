#include "client/commands/auth/auth_cache.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "client/commands/common/auth_command.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "gateway/runtime/admin_client.h"
#include "identity_checks/oauth2/oauth2.h"
#include "infra/cache/foreign_records.h"
#include "infra/cache_frontend/cache.h"
#include "infra/crypto_ex/bcrypt.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/log/log.h"
#include "infra/types/certificates.h"

namespace morvelin::commands {

namespace {

// The gateway's own administrative client: jwt logins are verified against
// its auth method before they are cached.
Result<std::shared_ptr<sdk::AdminClient>> gatewayAdminClient() { return gateway::adminAccountClient(); }

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

Error unavailable(const Error& why) { return Errorf("{}, {}", kServiceUnavailable, why.Message()); }

Error notInCache(const Auth& a) {
  return Errorf("[{}-AUTH-CACHE] unable to get token from cache", upper(a.AccessType));
}

// The token's value of the claim that tells the auth method's identities
// apart; the claim's name comes from the auth method's OAuth2 rules.
Result<std::string> uniqueIdentifierValue(const authentication::SubClaims& claims,
                                          const types::AuthMethod& method) {
  const auto& rules = method.AccessInfo.OAuth2AccessRules;
  const std::string name = rules ? rules->UniqueIdentifier : std::string();
  if (name.empty()) return Fail("the auth method names no unique identifier claim");
  auto it = claims.find(name);
  if (it == claims.end() || it->second.empty() || it->second.front().empty()) {
    return Fail("the token has no value for the unique identifier claim {}", name);
  }
  std::string joined;
  for (const auto& v : it->second) joined += (joined.empty() ? "" : ",") + v;
  return joined;
}

}  // namespace


std::string hashPassword(const std::string& text) {
  auto d =
      crypto_ex::HashData(crypto_ex::Hash::SHA256,
                          crypto_ex::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return std::string(d.begin(), d.end());
}

Result<std::string> generateBcryptHashedPassword(const std::string& text) {
  return crypto_ex::bcrypt::GenerateFromPassword(hashPassword(text), crypto_ex::bcrypt::kDefaultCost);
}

Result<std::string> generateHashedRoleIdentifier(std::vector<int64_t> roleIds) {
  if (roleIds.empty()) return Fail("no role ids to generate hash");
  std::sort(roleIds.begin(), roleIds.end());
  std::string buf;
  buf.reserve(roleIds.size() * 8);
  for (int64_t id : roleIds) {
    auto u = static_cast<uint64_t>(id);
    for (int i = 0; i < 8; i++) buf += static_cast<char>((u >> (8 * i)) & 0xff);
  }
  return types::Sha256Fingerprint(buf);
}

Result<std::vector<int64_t>> getMatchedRoleIdsFromJwtAuthMethod(const std::string& jwt,
                                                                const types::AuthMethod& method) {
  auto claims = authentication::oauth2::BuildMapSubClaimsFromJwt(jwt);
  if (!claims) return Fail("failed to build custom claims: {}", claims.error().Message());
  return authentication::oauth2::AccumulateMatchingRoleIds(
      method.AuthMethodRolesAssoc, *claims, method.AccessInfo.SubClaimsDelimiters, method.AuthMethodAccessID);
}

Result<std::string> getApiKeyAuthCacheKey(const std::string& accessId) {
  if (accessId.empty()) return Fail("missing access id for api key atuh cache key");
  return fmt::format("api-key-auth-{}", accessId);
}

Result<std::string> getEmailPasswordAuthCacheKey(const std::string& email) {
  if (email.empty()) return Fail("missing email for email password auth cache key");
  return "password-auth-" + hashPassword(email);
}

Result<std::string> getLdapAuthCacheKey(const std::string& accessId, const std::string& username,
                                        const std::string& proxyURL) {
  if (accessId.empty()) return Fail("missing access id for ldap auth cache key");
  return fmt::format("ldap-auth-{}-{}-{}", accessId, username, proxyURL);
}

Result<std::string> getCertAuthCacheKey(const std::string& accessId, const std::string& certDataB64) {
  if (accessId.empty()) return Fail("missing access id for cert auth cache key");
  auto pem = urlx::Base64StdDecode(certDataB64);
  if (!pem) return Fail("failed decoding base64 certificate with Error: {}", pem.error().Message());
  std::string_view rest;
  auto block = types::DecodePem(*pem, &rest);
  if (!block || block->Type != "CERTIFICATE")
    return Fail("failed to decode PEM block containing certificate");
  if (auto cert = types::X509Cert::ParseDER(block->Bytes); !cert) {
    return Fail("failed to parse certificate data with Error: {}", cert.error().Message());
  }
  return fmt::format("cert-auth-{}-{}", accessId, types::Sha256Fingerprint(block->Bytes));
}

Result<std::string> getJwtAuthCacheKey(const std::string& accessId, const std::string& jwt,
                                       const types::AuthMethod& method) {
  if (accessId.empty()) return Fail("missing access id for jwt auth cache key");
  if (jwt.empty()) return Fail("missing jwt for jwt auth cache key");
  auto ids = getMatchedRoleIdsFromJwtAuthMethod(jwt, method);
  if (!ids) return Fail(Wrapf(ids.error(), "failed to generate unique identifier: {}"));
  auto roles = generateHashedRoleIdentifier(*ids);
  if (!roles) return Fail(Wrapf(roles.error(), "failed to generate unique identifier: {}"));
  // The identity itself is part of the key: users who match the same roles
  // must not be answered with one another's credentials.
  MORVELIN_TRY(claims, authentication::oauth2::BuildMapSubClaimsFromJwt(jwt));
  MORVELIN_TRY(uid, uniqueIdentifierValue(claims, method));
  return fmt::format("jwt-auth-{}-{}-{}", accessId, *roles, types::Sha256Fingerprint(uid));
}

std::string getJwtAuthMethodCacheKey(const std::string& accessId) {
  return fmt::format("jwt-auth-method-{}", accessId);
}

Result<std::pair<std::string, std::string>> GetKeyAndPasswordFromCache(const Auth& a,
                                                                       const config::AccessType& accessType) {
  if (accessType == config::kAccessKey) {
    MORVELIN_TRY(key, getApiKeyAuthCacheKey(a.AccessID));
    return std::pair{key, a.AccessKey};
  }
  if (accessType == config::kPassword) {
    MORVELIN_TRY(key, getEmailPasswordAuthCacheKey(a.AdminEmail));
    return std::pair{key, a.AdminPassword};
  }
  if (accessType == config::kLDAP) {
    MORVELIN_TRY(key,
                 getLdapAuthCacheKey(a.AccessID, firstNonEmpty(a.Username, a.UsernameBC), a.LdapProxyUrl));
    return std::pair{key, firstNonEmpty(a.Password, a.PasswordBC)};
  }
  if (accessType == config::kCert) {
    MORVELIN_TRY(key, getCertAuthCacheKey(a.AccessID, a.CertData));
    return std::pair{key, a.KeyData};
  }
  return Fail("unsupported type for caching auth token");
}

void setAuthCache(const Auth& a, const config::AccessType& accessType, const config::Credentials& creds) {
  if (accessType == config::kJWT) {
    auto client = gatewayAdminClient();
    if (!client) {
      log::Warnf("failed to get gateway admin client for jwt auth cache: {}", client.error().Message());
      return;
    }
    types::GetAuthMethodInput in;
    in.AccessId = a.AccessID;
    auto got = (*client)->GetAuthMethod(in);
    if (!got || !got->AuthMethod) {
      log::Warnf("failed to get auth method {} for jwt auth cache: {}", strconv::Quote(a.AccessID),
                 got ? std::string("auth method not found") : got.error().Message());
      return;
    }
    const types::AuthMethod& method = *got->AuthMethod;
    if (auto ids = getMatchedRoleIdsFromJwtAuthMethod(a.JWT, method); !ids) {
      log::Infof("failed to get matched role ids: {}", ids.error().Message());
      return;
    }
    (void)cache::Set(getJwtAuthMethodCacheKey(a.AccessID), Any::Of(method));
    auto key = getJwtAuthCacheKey(a.AccessID, a.JWT, method);
    if (!key) return;
    (void)cache::Set(*key, Any::Of(cache::AuthCredsWithPassword{{}, creds}));
    return;
  }
  if (accessType != config::kAccessKey && accessType != config::kPassword && accessType != config::kLDAP &&
      accessType != config::kCert) {
    log::Debugf("unsupported auth method {} for cache", std::string(accessType));
    return;
  }
  auto keyAndSecret = GetKeyAndPasswordFromCache(a, accessType);
  if (!keyAndSecret) {
    if (accessType == config::kAccessKey) {
      log::Infof("failed to set cache for {}, error: {}", std::string(accessType),
                 keyAndSecret.error().Message());
    }
    return;
  }
  const auto& [key, secret] = *keyAndSecret;
  // A certificate login by signed challenge has no secret to check later.
  if (accessType == config::kCert && secret.empty()) return;
  auto hashed = generateBcryptHashedPassword(secret);
  if (!hashed) {
    log::Infof("failed to set cache for {}, error: {}", std::string(accessType), hashed.error().Message());
    return;
  }
  cache::AuthCredsWithPassword entry;
  entry.Password.assign(hashed->begin(), hashed->end());
  entry.Creds = creds;
  (void)cache::Set(key, Any::Of(std::move(entry)));
}

Result<config::Credentials> handleGettingCredsFromCache(const Auth& a, const config::AccessType& accessType) {
  auto fromEntry = [&](const std::string& key) -> Result<cache::AuthCredsWithPassword> {
    auto held = cache::Get(key);
    const auto* entry = held ? held->As<cache::AuthCredsWithPassword>() : nullptr;
    if (entry == nullptr) return Fail(notInCache(a));
    return *entry;
  };

  if (accessType == config::kJWT) {
    auto stored = cache::Get(getJwtAuthMethodCacheKey(a.AccessID));
    if (!stored) return Fail(unavailable(Error("unable to get access rules from cache")));
    const auto* method = stored->As<types::AuthMethod>();
    if (method == nullptr) return Fail(unavailable(Error("unable to parse access rules from cache")));
    const types::OAuth2AccessRules* rules =
        method->AccessInfo.OAuth2AccessRules ? &*method->AccessInfo.OAuth2AccessRules : nullptr;
    if (auto ok = authentication::oauth2::NewOAuth2()->Authenticate(a.JWT, rules); !ok) {
      return Fail(unavailable(Errorf("unable to authenticate jwt: {}", ok.error().Message())));
    }
    if (auto ids = getMatchedRoleIdsFromJwtAuthMethod(a.JWT, *method); !ids) {
      return Fail(unavailable(Errorf("failed to get matched role ids: {}", ids.error().Message())));
    }
    auto key = getJwtAuthCacheKey(a.AccessID, a.JWT, *method);
    if (!key) return Fail(unavailable(Errorf("failed to get cache key: {}", key.error().Message())));
    auto entry = fromEntry(*key);
    if (!entry) return Fail(unavailable(entry.error()));
    return entry->Creds;
  }

  auto keyAndSecret = GetKeyAndPasswordFromCache(a, accessType);
  if (!keyAndSecret) return Fail(unavailable(keyAndSecret.error()));
  const auto& [key, secret] = *keyAndSecret;
  if (accessType == config::kCert && secret.empty()) return Fail(unavailable(notInCache(a)));
  auto entry = fromEntry(key);
  if (!entry) return Fail(unavailable(entry.error()));
  std::string hashed(entry->Password.begin(), entry->Password.end());
  if (!crypto_ex::bcrypt::CompareHashAndPassword(hashed, hashPassword(secret))) {
    return Fail(unavailable(notInCache(a)));
  }
  return entry->Creds;
}

}  // namespace morvelin::commands
