// Secret sync (Pellowin, item type "ESM"): the connector's create input, the
// item and folder syncs, the connector summary, the GCP scope enumeration and
// the checks of GCP scope settings.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/types/account_details.h"
#include "infra/types/item_types.h"
#include "infra/types/target_details_clouds.h"
#include "infra/types/target_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// "project", "folder", "organization", or empty (the project scope).
struct GcpScope : TextType {
  using TextType::TextType;
  bool IsValid() const {
    return empty() || *this == "project" || *this == "folder" || *this == "organization";
  }
  const std::string& String() const { return *this; }
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::GcpScope)

namespace morvelin::types {

// The comma-separated project ids, trimmed, empty ones left out.
std::vector<std::string> ParseProjectList(std::string_view text);
// The ids that each GCP scope requires or forbids.
Result<void> ValidateGcpScopeParams(std::string_view scope, std::string_view folderId,
                                    std::string_view organizationId, std::string_view projectId);

struct CreateExternalSecretItemInput {
  std::string Name;
  std::string Tags;
  std::string Metadata;
  std::vector<std::string> QJNTags;
  bool UseTagsAsFilter = false;
  std::string TargetToAssociate;
  std::optional<bool> ItemProtected;
  int64_t GWClusterID = 0;
  std::string AzureVault;
  std::string K8sNamespace;
  std::string QJNPrefix;
  bool UsePrefixAsFilter = false;
  types::GcpParams GcpParams;
  std::vector<std::string> GcpDiscoveredProjectIds;
  std::vector<std::string> GcpSmRegions;
  types::AwsParams AwsParams;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  types::GithubParams GithubParams;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, R"(json:"item_name,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(Metadata, R"(json:"item_metadata,omitempty")");
    MV_FIELD(QJNTags, R"(json:"qjn_tags,omitempty")");
    MV_FIELD(UseTagsAsFilter, R"(json:"use_tags_as_filter,omitempty")");
    MV_FIELD(TargetToAssociate, R"(json:"target_to_associate,omitempty")");
    MV_FIELD(ItemProtected, R"(json:"delete_protection")");
    MV_FIELD(GWClusterID, R"(json:"gw_cluster_id,omitempty")");
    MV_FIELD(AzureVault, R"(json:"azure_vault,omitempty")");
    MV_FIELD(K8sNamespace, R"(json:"k8s_namespace,omitempty")");
    MV_FIELD(QJNPrefix, R"(json:"qjn_prefix,omitempty")");
    MV_FIELD(UsePrefixAsFilter, R"(json:"use_prefix_as_filter,omitempty")");
    MV_FIELD(GcpParams, R"(json:"gcp_params,omitempty")");
    MV_FIELD(GcpDiscoveredProjectIds, R"(json:"gcp_discovered_project_ids,omitempty")");
    MV_FIELD(GcpSmRegions, R"(json:"gcp_sm_regions,omitempty")");
    MV_FIELD(AwsParams, R"(json:"aws_params,omitempty")");
    MV_FIELD(ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
    MV_FIELD(GithubParams, R"(json:"github_params,omitempty")");
  }
};

// Report of one remote-store request of a connector.
struct ExternalSecretSecretReqParams {
  std::string ItemName;
  int64_t StatusCode = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(StatusCode, R"(json:"status_code,omitempty")");
  }
};

// A secret in the remote store.
struct RemoteSecretInfo {
  std::string SecretName;
  std::string SecretId;
  std::string Namespace;
  std::string Project;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SecretName, R"(json:"secret_name")");
    MV_FIELD(SecretId, R"(json:"secret_id")");
    MV_FIELD(Namespace, R"(json:"namespace")");
    MV_FIELD(Project, R"(json:"project,omitempty")");
  }
};

// The remote secret and options of one sync.
struct QjnSyncInfo {
  types::RemoteSecretInfo RemoteSecretInfo;
  std::string SelectedRepositories;
  std::string SelectedEnvironments;
  std::string LastError;
  std::string JqSecretFilter;
  bool DeleteRemote = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(RemoteSecretInfo);
    MV_FIELD(SelectedRepositories, R"(json:"selected_repositories,omitempty")");
    MV_FIELD(SelectedEnvironments, R"(json:"selected_environments,omitempty")");
    MV_FIELD(LastError, R"(json:"last_error,omitempty")");
    MV_FIELD(JqSecretFilter, R"(json:"jq_secret_filter")");
    MV_FIELD(DeleteRemote, R"(json:"delete_remote,omitempty")");
  }
};

// An item's association with a connector.
struct ItemQJNSyncAssociation {
  std::string AssociationID;
  std::string ItemName;
  std::string ItemType;
  int64_t ItemID = 0;
  QjnSyncInfo Attributes;
  bool DeleteRemote = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AssociationID, R"(json:"assoc_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(ItemType, R"(json:"item_type,omitempty")");
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
    MV_FIELD(DeleteRemote, R"(json:"delete_remote")");
  }
};

// The sync of one item through a connector.
struct ItemQJNSyncInput {
  std::string QJNItemName;
  types::QjnSyncInfo QjnSyncInfo;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(QJNItemName, R"(json:"qjn_item_name,omitempty")");
    MV_EMBED(QjnSyncInfo);
  }
  // The same connector, remote secret name and namespace, each compared
  // without leading and trailing slashes.
  bool IsAssociation(const ItemQJNSyncAssociation& a) const;
};

struct FolderQJNSyncConfig {
  int64_t QJNItemId = 0;
  std::string QJNItemName;
  bool DeleteRemote = false;
  std::string Namespace;
  std::string EngineName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(QJNItemId, R"(json:"qjn_item_id")");
    MV_FIELD(QJNItemName, R"(json:"qjn_item_name")");
    MV_FIELD(DeleteRemote, R"(json:"delete_remote")");
    MV_FIELD(Namespace, R"(json:"namespace,omitempty")");
    MV_FIELD(EngineName, R"(json:"engine_name,omitempty")");
  }
};

struct FolderQJNSyncInput {
  int64_t FolderID = 0;
  std::string FolderName;
  ItemAccessibility Accessibility;
  std::string QJNItemName;
  std::optional<bool> DeleteRemote;
  std::string Namespace;
  std::string EngineName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderID, R"(json:"folder_id,omitempty")");
    MV_FIELD(FolderName, R"(json:"folder_name,omitempty")");
    MV_FIELD(Accessibility, R"(json:"accessibility,omitempty")");
    MV_FIELD(QJNItemName, R"(json:"qjn_item_name,omitempty")");
    MV_FIELD(DeleteRemote, R"(json:"delete_remote,omitempty")");
    MV_FIELD(Namespace, R"(json:"namespace,omitempty")");
    MV_FIELD(EngineName, R"(json:"engine_name,omitempty")");
  }
};

struct FolderQJNSyncOutput {
  int64_t FolderID = 0;
  std::string FolderName;
  ItemAccessibility Accessibility;
  std::vector<FolderQJNSyncConfig> QJNSyncConfigs;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(FolderID, R"(json:"folder_id,omitempty")");
    MV_FIELD(FolderName, R"(json:"folder_name,omitempty")");
    MV_FIELD(Accessibility, R"(json:"accessibility,omitempty")");
    MV_FIELD(QJNSyncConfigs, R"(json:"qjn_sync_configs,omitempty")");
  }
};

MORVELIN_EMPTY_RECORD(CreateItemQJNSyncOutput)
MORVELIN_EMPTY_RECORD(DeleteItemQJNSyncOutput)
MORVELIN_EMPTY_RECORD(UpdateItemQJNSyncOutput)
MORVELIN_EMPTY_RECORD(QJNSyncAllOutput)

// ---- connector summary ----

struct ItemQJNInfo {
  int64_t ItemId = 0;
  std::string ItemName;
  types::ItemType ItemType;
  types::TargetType TargetType;
  int64_t TotalSyncedSecrets = 0;
  std::string GatewayId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id")");
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(ItemType, R"(json:"item_type")");
    MV_FIELD(TargetType, R"(json:"target_type")");
    MV_FIELD(TotalSyncedSecrets, R"(json:"total_synced_secrets")");
    MV_FIELD(GatewayId, R"(json:"gateway_id")");
  }
};

// A total and counts by store kind (a target type).
struct ConnectorSummary {
  int64_t Total = 0;
  std::map<TargetType, int64_t> Connectors;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Total, R"(json:"total")");
    MV_FIELD(Connectors, R"(json:"connectors")");
  }
};

struct QjnSummary {
  ConnectorSummary Pellowins;
  ConnectorSummary SyncedRotatedSecrets;
  ConnectorSummary SyncedStaticSecrets;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Pellowins, R"(json:"pellowins,omitempty")");
    MV_FIELD(SyncedRotatedSecrets, R"(json:"synced_rotated_secrets,omitempty")");
    MV_FIELD(SyncedStaticSecrets, R"(json:"synced_static_secrets,omitempty")");
  }
};

// The connector summary of an account.
struct GetDovodedidUruzevirisSummaryOutput {
  types::QjnSummary QjnSummary;
  std::vector<ItemQJNInfo> QjnItems;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(QjnSummary, R"(json:"qjn_summary,omitempty")");
    MV_FIELD(QjnItems, R"(json:"qjn_items,omitempty")");
  }
};
// The name the account-service client uses for it.
using GetPellowinsSummaryOutput = GetDovodedidUruzevirisSummaryOutput;

// The GCP projects that a connector syncs.
struct QjnGcpProjectUsageInput {
  std::string QJNItemName;
  std::vector<std::string> ProjectIds;
  bool GcpProjectSnapshot = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(QJNItemName, R"(json:"qjn_item_name")");
    MV_FIELD(ProjectIds, R"(json:"project_ids")");
    MV_FIELD(GcpProjectSnapshot, R"(json:"gcp_project_snapshot,omitempty")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in secret_sync.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_SECRET_SYNC_RECORDS(X)             \
  X(morvelin::types::CreateExternalSecretItemInput)       \
  X(morvelin::types::ExternalSecretSecretReqParams)       \
  X(morvelin::types::RemoteSecretInfo)                    \
  X(morvelin::types::QjnSyncInfo)                         \
  X(morvelin::types::ItemQJNSyncAssociation)              \
  X(morvelin::types::ItemQJNSyncInput)                    \
  X(morvelin::types::FolderQJNSyncConfig)                 \
  X(morvelin::types::FolderQJNSyncInput)                  \
  X(morvelin::types::FolderQJNSyncOutput)                 \
  X(morvelin::types::ItemQJNInfo)                         \
  X(morvelin::types::ConnectorSummary)                    \
  X(morvelin::types::QjnSummary)                          \
  X(morvelin::types::GetDovodedidUruzevirisSummaryOutput) \
  X(morvelin::types::QjnGcpProjectUsageInput)
MORVELIN_TYPES_SECRET_SYNC_RECORDS(MORVELIN_REFLECT_EXTERN)
