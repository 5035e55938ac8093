#include "client/uid_auto_rotate/clients.h"

#include "client/agent/gateway_store.h"
#include "client/client_from_profile.h"
#include "core/json.h"
#include "core/gofmt.h"
#include "infra/types/identity_proofs.h"

namespace morvelin::uid_auto_rotate {
namespace {

std::string trimTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

// ---- direct ----------------------------------------------------------------------------

void directClient::dropCache() {
  cachedToken.clear();
  cachedProfile.reset();
  cachedSDK.reset();
}

Result<sdk::AdminClient*> directClient::getOrCreateClient(const std::string& token) {
  if (cachedSDK && cachedToken == token) return cachedSDK.get();
  auto profile = config::GetClientUidProfile(token);
  if (!profile) return Fail(Wrapf(profile.error(), "invalid UID token: {}"));
  auto made = factory_ ? factory_(*profile) : client::CreateClientFromProfile(&*profile, {});
  if (!made) return Fail(Wrapf(made.error(), "failed to create client: {}"));
  cachedToken = token;
  cachedProfile = std::move(*profile);
  cachedSDK = std::move(*made);
  return cachedSDK.get();
}

Result<void> directClient::ValidateToken(const CancelContext&, const std::string& token) {
  MORVELIN_TRY(c, getOrCreateClient(token));
  types::UniversalIdentityListChildrenInput in;
  in.Token = token;
  in.AuthMethodAccessID = cachedProfile->AccessId;
  if (auto listed = c->UniversalIdentityListChildren(in); !listed) {
    dropCache();
    return Fail(Wrapf(listed.error(), "token validation failed: {}"));
  }
  return {};
}

Result<std::string> directClient::RotateToken(const CancelContext&, const std::string& token) {
  MORVELIN_TRY(c, getOrCreateClient(token));
  types::UniversalIdentityRotateTokenInput in;
  in.Token = token;
  in.SendManuaAck = false;
  in.WithManualAck = true;
  auto rotated = c->UniversalIdentityRotateToken(in);
  if (!rotated) {
    dropCache();
    return Fail(Wrapf(rotated.error(), "failed to rotate token: {}"));
  }
  return rotated->NewToken;
}

Result<void> directClient::AckRotation(const CancelContext&, const std::string& oldToken,
                                       const std::string& newToken) {
  MORVELIN_TRY(c, getOrCreateClient(oldToken));
  types::UniversalIdentityRotateTokenInput in;
  in.Token = newToken;
  in.SendManuaAck = true;
  in.WithManualAck = false;
  if (auto acked = c->UniversalIdentityRotateToken(in); !acked) {
    dropCache();
    return Fail(Wrapf(acked.error(), "failed to ack rotation: {}"));
  }
  return {};
}

// ---- gateway ---------------------------------------------------------------------------

Result<void> gatewayClient::ValidateToken(const CancelContext& ctx, const std::string& token) {
  auto r = agent::PostJSON(ctx, gatewayURL, "/v2/validate-token", AnyMap{{"token", Any::Of(token)}}, kRotatorClientType, 200);
  if (!r) return Fail(Wrapf(r.error(), "token validation failed: {}"));
  return {};
}

Result<std::string> gatewayClient::RotateToken(const CancelContext& ctx, const std::string& token) {
  auto r = agent::PostJSON(ctx, gatewayURL, "/v2/uid-rotate-token",
                           AnyMap{{"uid-token", Any::Of(token)}, {"with-manual-ack", Any::Of(true)}},
                           kRotatorClientType, 200);
  if (!r) return Fail(Wrapf(r.error(), "failed to rotate token: {}"));
  auto parsed = json::ParseAny(*r);
  if (!parsed) return Fail(Wrapf(parsed.error(), "failed to parse rotation response: {}"));
  const AnyMap* m = parsed->As<AnyMap>();
  if (m == nullptr) return Fail(Errorf("failed to parse rotation response: the reply is no JSON object"));
  auto it = m->find("token");
  if (it == m->end()) return std::string();
  const std::string* t = it->second.As<std::string>();
  if (t == nullptr) return Fail(Errorf("failed to parse rotation response: \"token\" is no text"));
  return *t;
}

Result<void> gatewayClient::AckRotation(const CancelContext& ctx, const std::string& oldToken,
                                        const std::string& newToken) {
  auto r = agent::PostJSON(ctx, gatewayURL, "/v2/uid-rotate-token",
                           AnyMap{{"uid-token", Any::Of(oldToken)}, {"send-manual-ack-token", Any::Of(newToken)}},
                           kRotatorClientType, 200);
  if (!r) return Fail(Wrapf(r.error(), "failed to ack rotation: {}"));
  return {};
}

std::unique_ptr<Client> NewRotationClient(const std::string& gatewayURL) {
  if (gatewayURL.empty()) return std::make_unique<directClient>();
  return std::make_unique<gatewayClient>(trimTrailingSlashes(gatewayURL));
}

}  // namespace morvelin::uid_auto_rotate
