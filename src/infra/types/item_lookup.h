// Inputs that name one item by name, display id or numeric id, with the
// identifier under which the client's caches keep the fetch of that item.
#pragma once

#include <cstdint>
#include <string>

#include "infra/types/item_types.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct DescribeItemInput {
  std::string Name;
  int32_t ItemVersion = 0;
  bool AllVersions = false;
  bool WithGatewayDetails = false;
  bool WithDownloadUrl = false;
  bool WithBastionDetails = false;
  bool WithServicesDetails = false;
  bool WithExtendedCertificateStatuses = false;
  bool WithQJNSyncDetails = false;
  bool WithCustomFieldsDetails = false;
  int64_t ID = 0;
  std::string DisplayId;
  types::ItemAccessibility ItemAccessibility;
  std::string InternalUse;
  bool IsKmipOperation = false;
  bool IsSignOperation = false;
  bool IgnoreCache = false;
  std::string GwJWT;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(ItemVersion, "");
    MV_FIELD(AllVersions, "");
    MV_FIELD(WithGatewayDetails, "");
    MV_FIELD(WithDownloadUrl, "");
    MV_FIELD(WithBastionDetails, "");
    MV_FIELD(WithServicesDetails, "");
    MV_FIELD(WithExtendedCertificateStatuses, "");
    MV_FIELD(WithQJNSyncDetails, "");
    MV_FIELD(WithCustomFieldsDetails, "");
    MV_FIELD(ID, "");
    MV_FIELD(DisplayId, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(InternalUse, "");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
    MV_FIELD(IsSignOperation, R"(json:"-")");
    MV_FIELD(IgnoreCache, R"(json:"-")");
    MV_FIELD(GwJWT, R"(json:"-")");
  }
  // The name, else the display id, else a positive id in decimal, else "".
  std::string CacheIdentifier() const;
};

struct GetClassicKeyValueInput {
  int64_t ItemId = 0;
  std::string ItemName;
  std::string DisplayId;
  int32_t Version = 0;
  bool IgnoreCache = false;
  bool PublicKeyOnly = false;
  std::string InternalUse;
  types::ItemAccessibility ItemAccessibility;
  bool ForCodeSigning = false;
  std::string TdeInstanceID;
  bool IsSignOperation = false;
  bool IsEncryptionOperation = false;
  bool IsTokenizationOperation = false;
  bool IsKmipOperation = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemId, R"(json:"item_id,omitempty")");
    MV_FIELD(ItemName, R"(json:"item_name,omitempty")");
    MV_FIELD(DisplayId, R"(json:"display_id,omitempty")");
    MV_FIELD(Version, R"(json:"version,omitempty")");
    MV_FIELD(IgnoreCache, R"(json:"ignore_cache,omitempty")");
    MV_FIELD(PublicKeyOnly, R"(json:"public_key_only,omitempty")");
    MV_FIELD(InternalUse, "");
    MV_FIELD(ItemAccessibility, "");
    MV_FIELD(ForCodeSigning, R"(json:"-")");
    MV_FIELD(TdeInstanceID, R"(json:"-")");
    MV_FIELD(IsSignOperation, R"(json:"-")");
    MV_FIELD(IsEncryptionOperation, R"(json:"-")");
    MV_FIELD(IsTokenizationOperation, R"(json:"-")");
    MV_FIELD(IsKmipOperation, R"(json:"-")");
  }
  // The same rule over ItemName, DisplayId and ItemId.
  std::string CacheIdentifier() const;
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in item_lookup.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ITEM_LOOKUP_RECORDS(X) \
  X(morvelin::types::DescribeItemInput)       \
  X(morvelin::types::GetClassicKeyValueInput)
MORVELIN_TYPES_ITEM_LOOKUP_RECORDS(MORVELIN_REFLECT_EXTERN)
