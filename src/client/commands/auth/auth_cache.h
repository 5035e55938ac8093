// The login result cache of `auth`: a gateway that runs relayed logins
// remembers each successful login of the kinds access_key, password, ldap,
// cert and jwt in the cache front-end, and answers the same login from it
// while the account service is out of reach. The secret itself is never
// kept: entries hold a bcrypt hash (cost 10) of its SHA-256 digest beside a
// copy of the credentials. In the command-line program the front-end holds
// the no-op cache, so nothing is written or found.
//
// jwt entries are keyed by the access id, the set of roles the token
// matches and the token's value of the auth method's unique-identifier
// claim, so that two users who match the same roles never share an entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/config/access_type.h"
#include "client/config/credentials.h"
#include "core/error.h"
#include "infra/types/auth_methods.h"
#include "sdk/client.h"

namespace morvelin::commands {

struct Auth;


// The text every failure of an offline answer starts with.
inline constexpr const char* kServiceUnavailable = "Status 503 Service Temporarily Unavailable unable";

// Remembers a successful login (failures are only logged).
void setAuthCache(const Auth& a, const config::AccessType& accessType, const config::Credentials& creds);

// The credentials of an earlier login that the caller proves to be theirs;
// every failure reads "Status 503 Service Temporarily Unavailable unable, <why>".
Result<config::Credentials> handleGettingCredsFromCache(const Auth& a, const config::AccessType& accessType);

// The cache key and the login secret of an access_key, password, ldap or
// cert login.
Result<std::pair<std::string, std::string>> GetKeyAndPasswordFromCache(const Auth& a,
                                                                       const config::AccessType& accessType);

// Key builders.
Result<std::string> getApiKeyAuthCacheKey(const std::string& accessId);
Result<std::string> getEmailPasswordAuthCacheKey(const std::string& email);
Result<std::string> getLdapAuthCacheKey(const std::string& accessId, const std::string& username,
                                        const std::string& proxyURL);
Result<std::string> getCertAuthCacheKey(const std::string& accessId, const std::string& certDataB64);
Result<std::string> getJwtAuthCacheKey(const std::string& accessId, const std::string& jwt,
                                       const types::AuthMethod& method);
std::string getJwtAuthMethodCacheKey(const std::string& accessId);

// The 32 raw bytes of the SHA-256 digest of the text.
std::string hashPassword(const std::string& text);
// bcrypt (cost 10) of hashPassword(text).
Result<std::string> generateBcryptHashedPassword(const std::string& text);
// The role ids in ascending order, each as 8 little-endian bytes, through
// one SHA-256: 64 lower-case hexadecimal digits.
Result<std::string> generateHashedRoleIdentifier(std::vector<int64_t> roleIds);
// The ids of the auth method's roles whose sub-claims the token's claims
// (read without verification) meet.
Result<std::vector<int64_t>> getMatchedRoleIdsFromJwtAuthMethod(const std::string& jwt,
                                                                const types::AuthMethod& method);

}  // namespace morvelin::commands
