// The records an importer hands to the migration runner: one secret to
// create with its versions, oldest first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/types/item_general_info.h"
#include "infra/types/item_types.h"

namespace morvelin::types {

// 0 enabled (also every version of a source without states), 1 another
// state, 2 disabled, 3 destroyed.
using SecretVersionState = int32_t;

struct SecretVersion {
  std::string Value;
  std::string Version;
  SecretVersionState State = 0;
  int64_t SourceVersion = 0;  // not serialised
  Time SourceCreatedTime;     // not serialised
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Value, R"(json:"value")");
    MV_FIELD(Version, R"(json:"version")");
    MV_FIELD(State, R"(json:"state")");
  }
};

struct Secret {
  std::string Name;
  std::vector<SecretVersion> Versions;
  std::string Metadata;
  std::vector<std::string> Tags;
  Time LastUpdated;
  ItemSubType SubType;
  std::optional<ItemGeneralInfo> ItemAttributes;
  types::ItemAccessibility ItemAccessibility;
  bool IsDupName = false;
  std::string RemoteNamespace;
  std::string RemoteSecretName;
  void Reflect(reflect::Fields& f) {
    MV_FIELD(Name, R"(json:"name")");
    MV_FIELD(Versions, R"(json:"versions")");
    MV_FIELD(Metadata, R"(json:"metadata,omitempty")");
    MV_FIELD(Tags, R"(json:"tags,omitempty")");
    MV_FIELD(LastUpdated, R"(json:"last_updated")");
    MV_FIELD(SubType, R"(json:"sub_type,omitempty")");
    MV_FIELD(ItemAttributes, R"(json:"item_attributes")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(IsDupName, R"(json:"is_dup_name")");
    MV_FIELD(RemoteNamespace, R"(json:"remote_namespace,omitempty")");
    MV_FIELD(RemoteSecretName, R"(json:"remote_secret_name,omitempty")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in importer_records_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_IMPORTER_RECORDS(X) \
  X(morvelin::types::SecretVersion)        \
  X(morvelin::types::Secret)
MORVELIN_TYPES_IMPORTER_RECORDS(MORVELIN_REFLECT_EXTERN)
