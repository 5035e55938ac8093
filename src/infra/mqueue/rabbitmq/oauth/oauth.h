// The self-service read grant of the RabbitMQ queue: a short-lived RS256
// JSON Web Token that the broker's OAuth 2.0 backend accepts in place of a
// password, its scopes naming the virtual hosts and resources the holder may
// use for which operations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/jwt/jwt.h"
#include "infra/mqueue/mqueue.h"

namespace morvelin::mqueue::rabbitmq::oauth {

// The permission a scope grants, in the broker's terms (read, write,
// configure...).
using Operation = std::string;

struct Permissions {
  std::string VHostPattern;
  oauth::Operation Operation;
  std::string ResourcePattern;
};

// The request of a grant.
struct JwtToken {
  std::string KeyID;
  jwt::Key SigningKey;  // an RSA private key
  std::string ResourceServerID;
  std::vector<oauth::Permissions> Permissions;
  int64_t Expiration = 0;  // seconds since the Unix epoch
};

struct JwtClaims {
  std::vector<std::string> Scope;
  std::string ClientID;
  jwt::StandardClaims Standard;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Scope", Scope, R"(json:"scope,omitempty")");
    f("ClientID", ClientID, R"(json:"client_id,omitempty")");
    f.Embed("StandardClaims", Standard);
  }
  // The registered claims against the clock first, then "scope is empty",
  // then "clientID is empty".
  Result<void> Valid() const;
  bool VerifyAudience(std::string_view cmp, bool required) const { return Standard.VerifyAudience(cmp, required); }
  bool VerifyIssuer(std::string_view cmp, bool required) const { return Standard.VerifyIssuer(cmp, required); }
  bool VerifyExpiresAt(int64_t now, bool required) const { return Standard.VerifyExpiresAt(now, required); }
  bool VerifyIssuedAt(int64_t now, bool required) const { return Standard.VerifyIssuedAt(now, required); }
  bool VerifyNotBefore(int64_t now, bool required) const { return Standard.VerifyNotBefore(now, required); }
};

// "<resource server>.<operation>:<vhost pattern>/<resource pattern>".
std::string Scope(std::string_view resourceServerID, const Permissions& p);

// The signed token: scopes in the permissions' order, client and subject
// "rabbit_oauth_client", audience "rabbitmq", issued now, expiring at
// `expiration` (no "exp" when 0); header typ, alg RS256 and kid.
Result<std::string> CreateAndSignToken(const std::string& keyID, const jwt::Key& signingKey,
                                       const std::string& resourceServerID,
                                       const std::vector<oauth::Permissions>& permissions, int64_t expiration);

// The JSON of the ReceiveMessageAccess for a JwtToken request; another
// record kind is the fatal "Casting Error: expected JwtToken struct".
Result<std::string> GetReceiveMessageAccess(const QueueRecord& request);

}  // namespace morvelin::mqueue::rabbitmq::oauth
