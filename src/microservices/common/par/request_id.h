// Pushed authorization requests: the ids a request may be stored under and
// the stored records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/reflect.h"
#include "infra/types/auth_methods.h"

namespace morvelin::par {

// Letters, digits, "_" and "-", at least one.
bool IsRequestId(std::string_view id);

// One pushed request, kept until it is redeemed or expires.
struct Record {
  std::string CodeChallenge;
  std::string CodeChallengeMethod;
  std::string State;
  std::string RedirectURI;
  std::string AccessID;
  std::string Tenant;
  std::string GatewayRelayURL;
  int64_t CreatedAt = 0;  // seconds since 1970
  int64_t ExpiresAt = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CodeChallenge, R"(json:"code_challenge")");
    MV_FIELD(CodeChallengeMethod, R"(json:"code_challenge_method")");
    MV_FIELD(State, R"(json:"state")");
    MV_FIELD(RedirectURI, R"(json:"redirect_uri")");
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(Tenant, R"(json:"tenant,omitempty")");
    MV_FIELD(GatewayRelayURL, R"(json:"gateway_relay_url,omitempty")");
    MV_FIELD(CreatedAt, R"(json:"created_at")");
    MV_FIELD(ExpiresAt, R"(json:"expires_at,omitempty")");
  }
};

// A pushed request as a gateway keeps it, with the auth method's access
// information.
struct GatewayRecord {
  par::Record Record;
  std::optional<types::AuthMethodAccessInfo> AccessInfo;
  bool EnforceClientType = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Record, R"(json:"record")");
    MV_FIELD(AccessInfo, R"(json:"access_info,omitempty")");
    MV_FIELD(EnforceClientType, R"(json:"enforce_client_type,omitempty")");
  }
};

}  // namespace morvelin::par
