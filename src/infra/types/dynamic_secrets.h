// Dynamic secrets: the producer state that items carry, the requester that a
// producer sees, the value records and the report of one produced
// credential. The create, read and update records of the item are in
// dynamic_secret_ops.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/duration.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct ProducerStatus : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::ProducerStatus)

namespace morvelin::types {

struct DynamicSecretProducerInfo {
  types::ProducerStatus ProducerStatus;
  std::optional<std::string> FailureMessage;
  std::string ProducerLastKeepAlive;
  std::string ProducerType;
  std::string ProducerMetadata;
  int64_t GWClusterID = 0;
  std::optional<bool> DynamicMode;
  std::string AllowedNamespaces;
  std::string UserTtl;
  std::optional<bool> SkipDryRun;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ProducerStatus, R"(json:"producer_status,omitempty")");
    MV_FIELD(FailureMessage, R"(json:"failure_message,omitempty")");
    MV_FIELD(ProducerLastKeepAlive, R"(json:"producer_last_keep_alive,omitempty")");
    MV_FIELD(ProducerType, R"(json:"producer_type,omitempty")");
    MV_FIELD(ProducerMetadata, R"(json:"producer_metadata,omitempty")");
    MV_FIELD(GWClusterID, R"(json:"gw_cluster_id,omitempty")");
    MV_FIELD(DynamicMode, R"(json:"k8s_dynamic_mode,omitempty")");
    MV_FIELD(AllowedNamespaces, R"(json:"k8s_allowed_namespaces,omitempty")");
    MV_FIELD(UserTtl, R"(json:"user_ttl")");
    MV_FIELD(SkipDryRun, R"(json:"skip_dry_run,omitempty")");
  }
  // No keep-alive, producer type or producer metadata (the other fields are
  // not looked at).
  bool IsEmpty() const {
    return ProducerLastKeepAlive.empty() && ProducerType.empty() && ProducerMetadata.empty();
  }
};

// The requester of a dynamic-secret value, as the producer sees it.
struct DynamicSecretClientInfo {
  std::map<std::string, std::vector<std::string>> SubClaims;
  std::string AccessID;
  std::string Host;
  std::string DBName;
  std::string TargetName;
  std::string Metadata;
  std::string UniqueIdentifier;
  std::string TvxClientIP;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SubClaims, R"(json:"sub_claims")");
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(Host, R"(json:"host")");
    MV_FIELD(DBName, R"(json:"dbname")");
    MV_FIELD(TargetName, R"(json:"target_name")");
    MV_FIELD(Metadata, R"(json:"metadata")");
    MV_FIELD(UniqueIdentifier, R"(json:"unique_identifier")");
    MV_FIELD(TvxClientIP, R"(json:"tvx_client_ip")");
  }
};

struct CreateDynamicSecretOutput {
  int64_t ItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ItemID, ""); }
};

// Reading a dynamic secret's definition, by name or id.
struct GetDynamicSecretDetailsInput {
  std::string Name;
  int64_t ItemID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(ItemID, "");
  }
};

struct UpdateDynamicSecretDetailsOutput {
  std::string ProducerDetailsSummery;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(ProducerDetailsSummery, ""); }
};

struct GetDynamicSecretValueInput {
  std::string Name;
  std::string TargetName;
  std::string Host;
  std::string DBName;
  std::map<std::string, Any> Arguments;
  Duration Timeout;
  bool IsDirect = false;
  bool WithProtectionKey = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(TargetName, "");
    MV_FIELD(Host, "");
    MV_FIELD(DBName, "");
    MV_FIELD(Arguments, "");
    MV_FIELD(Timeout, "");
    MV_FIELD(IsDirect, "");
    MV_FIELD(WithProtectionKey, "");
  }
};

struct GetDynamicSecretValueOutput {
  std::string Value;
  std::string Error;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Value, "");
    MV_FIELD(Error, "");
  }
};

// Report of one produced credential.
struct DynamicSecretReportReqParams {
  std::string ItemName;
  std::string DsUniqueIdentifier;
  std::string TvxUniqueIdentifier;
  std::string Host;
  std::string TempUserName;
  int64_t StatusCode = 0;
  std::string TvxClientIP;
  std::string TvxTargetHost;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(DsUniqueIdentifier, R"(json:"unique_identifier,omitempty")");
    MV_FIELD(TvxUniqueIdentifier, R"(json:"tvx_unique_identifier,omitempty")");
    MV_FIELD(Host, R"(json:"host,omitempty")");
    MV_FIELD(TempUserName, R"(json:"temp_user_name,omitempty")");
    MV_FIELD(StatusCode, R"(json:"status_code,omitempty")");
    MV_FIELD(TvxClientIP, R"(json:"tvx_client_ip,omitempty")");
    MV_FIELD(TvxTargetHost, R"(json:"tvx_target_host,omitempty")");
  }
};

// A request handed to a producer (in-process form).
struct DSRequestInfo {
  std::string ReqDetailsSummery;
  std::optional<DynamicSecretClientInfo> ClientInfo;
  std::string PreparationData;
  std::string ItemName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ReqDetailsSummery, "");
    MV_FIELD(ClientInfo, "");
    MV_FIELD(PreparationData, "");
    MV_FIELD(ItemName, "");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in dynamic_secrets_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_DYNAMIC_SECRETS_RECORDS(X)      \
  X(morvelin::types::DynamicSecretProducerInfo)        \
  X(morvelin::types::DynamicSecretClientInfo)          \
  X(morvelin::types::CreateDynamicSecretOutput)        \
  X(morvelin::types::GetDynamicSecretDetailsInput)     \
  X(morvelin::types::UpdateDynamicSecretDetailsOutput) \
  X(morvelin::types::GetDynamicSecretValueInput)       \
  X(morvelin::types::GetDynamicSecretValueOutput)      \
  X(morvelin::types::DynamicSecretReportReqParams)     \
  X(morvelin::types::DSRequestInfo)
MORVELIN_TYPES_DYNAMIC_SECRETS_RECORDS(MORVELIN_REFLECT_EXTERN)
