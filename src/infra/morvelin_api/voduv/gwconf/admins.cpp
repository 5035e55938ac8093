#include "infra/morvelin_api/voduv/gwconf/admins.h"

#include <algorithm>
#include <utility>

#include "core/json.h"
#include "infra/morvelin_api/voduv/gwconf/part.h"

namespace morvelin::voduv {

Result<void> AdminsConfigPart::Scan(const Any& value) { return ScanRecord(value, *this); }

std::vector<AllowedAccessOld> AdminsConfigPart::GetAllowLogin() const {
  std::vector<AllowedAccessOld> out;
  for (const auto& [id, a] : Allowed) {
    if (a.IsValid && a.AllowedsLogin) out.push_back(a);
  }
  return out;
}

std::vector<AllowedAccessOld> AdminsConfigPart::GetAllAllow() const {
  std::vector<AllowedAccessOld> out;
  for (const auto& [id, a] : Allowed) out.push_back(a);
  return out;
}

bool AdminsConfigPart::FindAdmin(const std::string& accessId, const ClaimValues& callerClaims,
                                 bool loginOnly) const {
  auto it = Allowed.find(accessId);
  if (it == Allowed.end()) return false;
  const AllowedAccessOld& a = it->second;
  if (a.AccId != accessId || !a.IsValid || (loginOnly && !a.AllowedsLogin)) return false;
  if (!a.SubClaims.value) return true;
  for (const auto& [name, allowed] : *a.SubClaims.value) {
    auto given = callerClaims.find(name);
    if (given == callerClaims.end()) continue;
    for (const auto& v : given->second) {
      if (std::ranges::find(allowed, v) != allowed.end()) return true;
    }
  }
  return false;
}

void AdminsConfigPart::AddAdmins(const std::vector<AllowedAccessOld>& entries) {
  for (const auto& given : entries) {
    auto it = Allowed.find(given.AccId);
    if (it == Allowed.end()) {
      Allowed.emplace(given.AccId, given);
      continue;
    }
    AllowedAccessOld& existing = it->second;
    if (given.SubClaims.value) {
      if (!existing.SubClaims.value) existing.SubClaims.value.emplace();
      for (const auto& [name, values] : *given.SubClaims.value) {
        auto& held = (*existing.SubClaims.value)[name];
        std::vector<std::string> merged;
        for (const std::vector<std::string>* list : {&std::as_const(held), &values}) {
          for (const auto& v : *list) {
            if (std::ranges::find(merged, v) == merged.end()) merged.push_back(v);
          }
        }
        held = std::move(merged);
      }
    }
    existing.IsValid = given.IsValid;
    existing.AllowedsLogin = given.AllowedsLogin;
    existing.ErrMsg = given.ErrMsg;
    existing.AllowedApi = given.AllowedApi;
    existing.AccId = given.AccId;
    existing.Name = given.Name;
    existing.AccessRulesType = given.AccessRulesType;
  }
}

void AdminsConfigPart::RemoveAdmins(const std::vector<AllowedAccessOld>& entries) {
  for (const auto& e : entries) Allowed.erase(e.AccId);
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_ADMINS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
