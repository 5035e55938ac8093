// Secret-sync (Pellowin) associations in the forms that items and folders
// carry them. The connector records join this file.
#pragma once

#include <cstdint>
#include <string>

#include "infra/types/text_types.h"

namespace morvelin::types {

// The remote secret of a sync (not needed by the item records yet).
struct RemoteSecretInfo {
  void Reflect(reflect::Fields&) {}
};

struct QjnSyncInfo {
  types::RemoteSecretInfo RemoteSecretInfo;
  std::string SelectedRepositories;
  std::string SelectedEnvironments;
  std::string LastError;
  std::string JqSecretFilter;
  bool DeleteRemote = false;
  void Reflect(reflect::Fields& f) {
    MV_EMBED(RemoteSecretInfo);
    MV_FIELD(SelectedRepositories, R"(json:"selected_repositories,omitempty")");
    MV_FIELD(SelectedEnvironments, R"(json:"selected_environments,omitempty")");
    MV_FIELD(LastError, R"(json:"last_error,omitempty")");
    MV_FIELD(JqSecretFilter, R"(json:"jq_secret_filter")");
    MV_FIELD(DeleteRemote, R"(json:"delete_remote,omitempty")");
  }
};

struct ItemQJNSyncAssociation {
  std::string AssociationID;
  std::string ItemName;
  std::string ItemType;
  int64_t ItemID = 0;
  QjnSyncInfo Attributes;
  bool DeleteRemote = false;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(AssociationID, R"(json:"assoc_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(ItemType, R"(json:"item_type,omitempty")");
    MV_FIELD(ItemID, R"(json:"item_id,omitempty")");
    MV_FIELD(Attributes, R"(json:"attributes,omitempty")");
    MV_FIELD(DeleteRemote, R"(json:"delete_remote")");
  }
};

struct ItemQJNSyncInput {
  std::string QJNItemName;
  types::QjnSyncInfo QjnSyncInfo;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(QJNItemName, R"(json:"qjn_item_name,omitempty")");
    MV_EMBED(QjnSyncInfo);
  }
};

struct FolderQJNSyncConfig {
  int64_t QJNItemId = 0;
  std::string QJNItemName;
  bool DeleteRemote = false;
  std::string Namespace;
  std::string EngineName;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(QJNItemId, R"(json:"qjn_item_id")");
    MV_FIELD(QJNItemName, R"(json:"qjn_item_name")");
    MV_FIELD(DeleteRemote, R"(json:"delete_remote")");
    MV_FIELD(Namespace, R"(json:"namespace,omitempty")");
    MV_FIELD(EngineName, R"(json:"engine_name,omitempty")");
  }
};

}  // namespace morvelin::types
