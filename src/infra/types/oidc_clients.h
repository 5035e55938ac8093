// Parameters shared by OIDC clients, in the form that OIDC-client items
// carry them. The OIDC provider records join this file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "infra/types/text_types.h"

namespace morvelin::types {

// One member of a group or OIDC client: an access id, optionally narrowed by
// sub-claims.
struct AccessPermissionAssignment {
  std::string AccessID;
  std::string AccessType;
  std::map<std::string, std::vector<std::string>> SubClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessID, R"(json:"access_id,omitempty")");
    MV_FIELD(AccessType, R"(json:"access_type,omitempty")");
    MV_FIELD(SubClaims, R"(json:"sub_claims,omitempty")");
  }
};

struct GroupPermissionAssignment {
  std::string GroupId;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(GroupId, R"(json:"group_id,omitempty")"); }
};

struct AccessOrGroupPermissionAssignment {
  types::AccessPermissionAssignment AccessPermissionAssignment;
  types::GroupPermissionAssignment GroupPermissionAssignment;
  std::string AssignmentType;
  std::string AssignmentName;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(AccessPermissionAssignment);
    MV_EMBED(GroupPermissionAssignment);
    MV_FIELD(AssignmentType, R"(json:"assignment_type")");
    MV_FIELD(AssignmentName, R"(json:"assignment_name,omitempty")");
  }
};
using AccessOrGroupPermissionAssignments = std::vector<AccessOrGroupPermissionAssignment>;

// Every key is always written.
struct ClientSharedParams {
  std::vector<std::string> RedirectURIs;
  std::vector<std::string> LogoutURIs;
  std::vector<std::string> GrantTypes;
  std::vector<std::string> ResponseTypes;
  std::vector<std::string> Scopes;
  std::vector<std::string> Audience;
  bool Public = false;
  AccessOrGroupPermissionAssignments AccessPermissionAssignment;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(RedirectURIs, R"(json:"redirect_uris")");
    MV_FIELD(LogoutURIs, R"(json:"logout_uris")");
    MV_FIELD(GrantTypes, R"(json:"grant_types")");
    MV_FIELD(ResponseTypes, R"(json:"response_types")");
    MV_FIELD(Scopes, R"(json:"scopes")");
    MV_FIELD(Audience, R"(json:"audience")");
    MV_FIELD(Public, R"(json:"public")");
    MV_FIELD(AccessPermissionAssignment, R"(json:"access_permission_assignment")");
  }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in oidc_clients_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_OIDC_CLIENTS_RECORDS(X)          \
  X(morvelin::types::AccessPermissionAssignment)        \
  X(morvelin::types::GroupPermissionAssignment)         \
  X(morvelin::types::AccessOrGroupPermissionAssignment) \
  X(morvelin::types::ClientSharedParams)
MORVELIN_TYPES_OIDC_CLIENTS_RECORDS(MORVELIN_REFLECT_EXTERN)
