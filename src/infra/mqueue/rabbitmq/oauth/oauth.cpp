#include "infra/mqueue/rabbitmq/oauth/oauth.h"

#include <chrono>

#include <fmt/format.h>

#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::mqueue::rabbitmq::oauth {

namespace {
constexpr std::string_view kClient = "rabbit_oauth_client";
constexpr std::string_view kAudience = "rabbitmq";
}  // namespace

Result<void> JwtClaims::Valid() const {
  MORVELIN_TRY_VOID(Standard.Valid());
  if (Scope.empty()) return Fail("scope is empty");
  if (ClientID.empty()) return Fail("clientID is empty");
  return {};
}

std::string Scope(std::string_view resourceServerID, const Permissions& p) {
  return fmt::format("{}.{}:{}/{}", resourceServerID, p.Operation, p.VHostPattern, p.ResourcePattern);
}

Result<std::string> CreateAndSignToken(const std::string& keyID, const jwt::Key& signingKey,
                                       const std::string& resourceServerID,
                                       const std::vector<oauth::Permissions>& permissions, int64_t expiration) {
  JwtClaims claims;
  for (const auto& p : permissions) claims.Scope.push_back(Scope(resourceServerID, p));
  claims.ClientID = kClient;
  claims.Standard.Subject = kClient;
  claims.Standard.Audience = kAudience;
  claims.Standard.IssuedAt =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  claims.Standard.ExpiresAt = expiration;
  jwt::Token token = jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), claims);
  token.Header["kid"] = Any::Of(keyID);
  return token.SignedString(signingKey);
}

Result<std::string> GetReceiveMessageAccess(const QueueRecord& request) {
  const auto* req = request.As<JwtToken>();
  if (req == nullptr) return std::unexpected(ProgrammingError("Casting Error: expected JwtToken struct"));
  MORVELIN_TRY(token,
               CreateAndSignToken(req->KeyID, req->SigningKey, req->ResourceServerID, req->Permissions, req->Expiration));
  ReceiveMessageAccess access{urlx::Base64StdEncode(token), req->Expiration, std::string(kRabbitMQ)};
  return json::Marshal(access);
}

}  // namespace morvelin::mqueue::rabbitmq::oauth
