// Dynamic-secret producer state in the form that items carry it. The rest of
// the dynamic-secret records join this file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
  void Reflect(reflect::Fields& f) {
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
};

}  // namespace morvelin::types
