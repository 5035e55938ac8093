// Reverse RBAC: which clients (auth methods) can reach a path, in the plain
// and in the matrix form that a caller keeps and refreshes by date.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/gotime.h"
#include "infra/types/auth_methods.h"
#include "infra/types/item_types.h"
#include "infra/types/roles.h"

namespace morvelin::types {

struct ReverseRBACClient {
  int64_t AuthMethodId = 0;
  std::string AuthMethodName;
  std::vector<std::optional<AuthMethodRoleAssociation>> Assocs;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthMethodId, R"(json:"auth_method_id,omitempty")");
    MV_FIELD(AuthMethodName, R"(json:"auth_method_name")");
    MV_FIELD(Assocs, R"(json:"assocs")");
  }
};

struct ReverseRBACInput {
  std::string Path;
  PathRuleType Type;
  types::ItemAccessibility ItemAccessibility;
  bool Minimal = false;
  std::string InternalUse;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"path")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(ItemAccessibility, R"(json:"item_accessibility")");
    MV_FIELD(Minimal, R"(json:"Minimal")");
    MV_FIELD(InternalUse, R"(json:"InternalUse")");
  }
};

struct ReverseRBACOutput {
  std::map<std::string, std::optional<ReverseRBACClient>> Clients;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Clients, R"(json:"clients")"); }
};

struct ReverseRBACMatrixInput {
  std::string Path;
  PathRuleType Type;
  std::optional<Time> LastModified;
  std::string InternalUse;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Path, R"(json:"Path")");
    MV_FIELD(Type, R"(json:"type")");
    MV_FIELD(LastModified, R"(json:"LastModified")");
    MV_FIELD(InternalUse, R"(json:"InternalUse")");
  }
};

struct ReverseRBACMatrixOutput {
  std::map<std::string, std::optional<ReverseRBACClient>> Clients;
  Time LastModified;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Clients, R"(json:"clients")");
    MV_FIELD(LastModified, R"(json:"last_modified,omitempty")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in reverse_rbac_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_REVERSE_RBAC_RECORDS(X) \
  X(morvelin::types::ReverseRBACClient)        \
  X(morvelin::types::ReverseRBACInput)         \
  X(morvelin::types::ReverseRBACOutput)        \
  X(morvelin::types::ReverseRBACMatrixInput)   \
  X(morvelin::types::ReverseRBACMatrixOutput)
MORVELIN_TYPES_REVERSE_RBAC_RECORDS(MORVELIN_REFLECT_EXTERN)
