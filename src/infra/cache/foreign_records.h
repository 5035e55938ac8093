// JSON forms of records that the gateway cache stores and reads back but
// whose owners (gateway configuration, Kubernetes auth, pushed authorisation
// requests, password logins) are gateway-side code not in this build. Only
// the JSON form is needed here; each owner replaces its stand-in when it lands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/reflect.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/voduv/records.h"

namespace morvelin::cache {

// A password login's cache entry: the bcrypt hash and the credentials.
struct AuthCredsWithPassword {
  std::vector<uint8_t> Password;
  auth::SystemAccessCredentialsReplyObj Creds;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Password", Password, R"(json:"password")");
    f("Creds", Creds, R"(json:"creds")");
  }
};

// A Kubernetes auth configuration; its token-review factory is not part of
// the JSON form and is set again after decoding.
struct K8SAuth {
  Any ClusterConfig;
  Any Issuer;
  Any K8SClaims;
  // Not serialised: whether the default token-review factory is set.
  bool tokenReviewFactorySet = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClusterConfig", ClusterConfig, "");
    f("Issuer", Issuer, "");
    f("K8SClaims", K8SClaims, "");
  }
  bool IsTokenReviewFactorySet() const { return tokenReviewFactorySet; }
};

// The configuration service client's own reply records.
using voduv::GetGatewayConfigPartReplyObj;
using voduv::GetGatewayConfigReplyObj;

// A pushed authorisation request kept by the gateway.
struct GatewayRecord {
  Any Record;
  Any AccessInfo;
  bool EnforceClientType = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Record", Record, R"(json:"record")");
    f("AccessInfo", AccessInfo, R"(json:"access_info")");
    f("EnforceClientType", EnforceClientType, R"(json:"enforce_client_type")");
  }
};

}  // namespace morvelin::cache
