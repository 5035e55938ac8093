// The "Admins" part: who may administer a gateway cluster and log in to it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"
#include "infra/types/gateways.h"
#include "infra/types/text_types.h"

namespace morvelin::voduv {

using ClaimValues = std::map<std::string, std::vector<std::string>>;

// Sub-claims of an allowed access: absent admits every identity of the
// access id, present but empty admits none.
using SubClaims = Nilable<ClaimValues>;

using AccessPermission = types::AccessPermission;
using Permissions = std::vector<AccessPermission>;
inline bool IsAccessPermissionGeneral(const AccessPermission& p) { return p == "general"; }
inline bool IsAccessPermissionDefaults(const AccessPermission& p) { return p == "defaults"; }

struct AllowedAccessOld {
  std::string AccId;
  voduv::SubClaims SubClaims;
  bool IsValid = false;
  std::string ErrMsg;
  bool AllowedsLogin = false;
  bool AllowedApi = false;
  std::string AccessRulesType;
  std::string Name;
  std::string Hash;
  bool Editable = false;
  Permissions AccessPermissions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccId, R"(json:"acc_id,omitempty")");
    MV_FIELD(SubClaims, R"(json:"sub_claims,omitempty")");
    MV_FIELD(IsValid, R"(json:"is_valid,omitempty")");
    MV_FIELD(ErrMsg, R"(json:"err_msg,omitempty")");
    MV_FIELD(AllowedsLogin, R"(json:"alloweds_login,omitempty")");
    MV_FIELD(AllowedApi, R"(json:"allowed_api,omitempty")");
    MV_FIELD(AccessRulesType, R"(json:"access_rules_type,omitempty")");
    MV_FIELD(Name, R"(json:"name,omitempty")");
    MV_FIELD(Hash, R"(json:"hash,omitempty")");
    MV_FIELD(Editable, R"(json:"editable,omitempty")");
    MV_FIELD(AccessPermissions, R"(json:"access_permissions,omitempty")");
  }
};

struct AdminsConfigPart {
  std::map<std::string, AllowedAccessOld> Allowed;  // empty: no entries
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Allowed, R"(json:"allowed_access")"); }

  Result<void> Scan(const Any& value);
  // Both lists are in access-id order.
  std::vector<AllowedAccessOld> GetAllowLogin() const;
  std::vector<AllowedAccessOld> GetAllAllow() const;
  void DeleteAll() { Allowed.clear(); }
  bool FindAdmin(const std::string& accessId, const ClaimValues& callerClaims, bool loginOnly) const;
  void AddAdmins(const std::vector<AllowedAccessOld>& entries);
  void RemoveAdmins(const std::vector<AllowedAccessOld>& entries);
};

}  // namespace morvelin::voduv

// The type descriptions of these records are compiled once, in admins.cpp;
// every other unit calls them.
#define MORVELIN_VODUV_GWCONF_ADMINS_RECORDS(X) \
  X(morvelin::voduv::AllowedAccessOld)          \
  X(morvelin::voduv::AdminsConfigPart)
MORVELIN_VODUV_GWCONF_ADMINS_RECORDS(MORVELIN_REFLECT_EXTERN)
