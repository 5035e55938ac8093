// The Kubernetes auth part: the cluster's Kubernetes auth configurations,
// each tying an auth method's signing key to one Kubernetes cluster.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/types/target_details_clouds.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

struct K8SAuth {
  std::string Name;
  std::string Id;
  std::string AuthMethodAccessId;
  std::string AuthMethodSigningKey;
  int64_t AuthMethodTokenExpiration = 0;
  std::string K8SHost;
  std::string K8SCACert;
  std::string K8STokenReviewerJWT;
  types::NativeK8sAuthType K8sAuthType;
  std::string K8sClientCertData;
  std::string K8sClientKeyData;
  std::string K8SIssuer;
  std::vector<std::string> K8SPublicKeysPEM;
  std::optional<bool> DisableISSValidation;
  std::optional<bool> UseLocalCAJwt;
  std::string ClusterApiType;  // "native_k8s" or "rancher"
  std::string RancherApiKey;
  std::string RancherClusterId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Id, R"(json:"id,omitempty")");
    MV_FIELD(AuthMethodAccessId, R"(json:"auth_method_access_id,omitempty")");
    MV_FIELD(AuthMethodSigningKey, R"(json:"auth_method_prv_key_pem,omitempty")");
    MV_FIELD(AuthMethodTokenExpiration, R"(json:"am_token_expiration,omitempty")");
    MV_FIELD(K8SHost, R"(json:"k8s_host,omitempty")");
    MV_FIELD(K8SCACert, R"(json:"k8s_ca_cert,omitempty")");
    MV_FIELD(K8STokenReviewerJWT, R"(json:"k8s_token_reviewer_jwt,omitempty")");
    MV_FIELD(K8sAuthType, R"(json:"k8s_auth_type,omitempty")");
    MV_FIELD(K8sClientCertData, R"(json:"k8s_client_cert_data,omitempty")");
    MV_FIELD(K8sClientKeyData, R"(json:"k8s_client_key_data,omitempty")");
    MV_FIELD(K8SIssuer, R"(json:"k8s_issuer,omitempty")");
    MV_FIELD(K8SPublicKeysPEM, R"(json:"k8s_pub_keys_pem,omitempty")");
    MV_FIELD(DisableISSValidation, R"(json:"disable_iss_validation,omitempty")");
    MV_FIELD(UseLocalCAJwt, R"(json:"use_local_ca_jwt,omitempty")");
    MV_FIELD(ClusterApiType, R"(json:"cluster_api_type,omitempty")");
    MV_FIELD(RancherApiKey, R"(json:"rancher_api_key,omitempty")");
    MV_FIELD(RancherClusterId, R"(json:"rancher_cluster_id,omitempty")");
  }
  // The set secrets, the signing key exactly once; Decrypt undoes Encrypt.
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
  // Replies always carry both switches.
  void AdjustReply();
  bool IsDisableISSValidation() const { return DisableISSValidation.value_or(false); }
  bool IsUseLocalCAJwt() const { return UseLocalCAJwt.value_or(false); }
};

struct K8SAuthsConfigPart {
  std::vector<K8SAuth> K8SAuths;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(K8SAuths, R"(json:"k8s_auths")"); }
  Result<void> Scan(const Any& value) { return ScanRecord(value, *this); }
  Result<void> Encrypt(const EncDecFunc& f);
  Result<void> Decrypt(const EncDecFunc& f) { return Encrypt(f); }
  std::vector<std::string> GetIDs() const;
  // A new 32-character id for each configuration without one.
  Result<void> GenerateIdIfNeeded(const RandomText& random = SharedRandomText());
  // Replaces stored configurations by the given ones with the same id;
  // returns the ids replaced.
  std::vector<std::string> UpdateK8SAuths(const std::vector<K8SAuth>& given);
  K8SAuth* GetK8SAuths(const std::string& id);
  // Removes configurations named by id or by name; returns their ids.
  std::vector<std::string> DeleteK8SAuths(const std::vector<std::string>& ids,
                                          const std::vector<std::string>& names);
};

// The body of a request that carries one configuration.
struct GatewayK8SAuthsConfigRequestParams {
  voduv::K8SAuth K8SAuth;
  bool IsPartialUpdate = false;
  bool IsInternalCall = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(K8SAuth, R"(json:"k8s_auths")");
    MV_FIELD(IsPartialUpdate, R"(json:"is_partial_update")");
    MV_FIELD(IsInternalCall, R"(json:"-")");
  }
  Result<void> Encrypt(const EncDecFunc& f) { return K8SAuth.Encrypt(f); }
  Result<void> Decrypt(const EncDecFunc& f) { return K8SAuth.Decrypt(f); }
  void AdjustReply() { K8SAuth.AdjustReply(); }
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in k8s_auth.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_K8S_AUTH_RECORDS(X) \
  X(morvelin::voduv::K8SAuth)                     \
  X(morvelin::voduv::K8SAuthsConfigPart)          \
  X(morvelin::voduv::GatewayK8SAuthsConfigRequestParams)
MORVELIN_VODUV_GWCONF_K8S_AUTH_RECORDS(MORVELIN_REFLECT_EXTERN)
