#include "gateway/requests/parent_target.h"

#include "remote/ldap/dn.h"

namespace morvelin::gateway::requests {

Result<types::GetTargetDetailsOutput> GetTargetDetailsFromTargetWithParent(sdk::Client& client,
                                                                            const types::GetTargetDetailsOutput& child) {
  const std::string name = child.Target ? child.Target->TargetName : "";
  if (!child.Target || child.Target->TargetItemsAssoc.empty())
    return Fail("failed to get parent target, child target: {} is not associate to a parent target", name);
  std::string parentName;
  for (const auto& a : child.Target->TargetItemsAssoc) {
    if (a.ItemRelationship == "parent" && a.ItemType == "target") {
      parentName = a.ItemName;
      break;
    }
  }
  if (parentName.empty())
    return Fail("failed to get parent target, Linked Target: {} is not associate to a Parent Target", name);
  types::GetTargetDetailsInput in;
  in.Name = parentName;
  auto parent = client.GetTargetDetails(in);
  if (!parent) return Fail(Wrapf(parent.error(), "failed to get parent target details, error: {}"));
  const std::string parentType = parent->Target ? std::string(parent->Target->TargetType) : "";
  if (parentType != "ldap")
    return Fail("parent target connection type is not supported for parent target type '{}'", parentType);
  if (!parent->Value || !parent->Value->LdapTargetDetails)
    return Fail("parent target {} holds no LDAP details", parentName);
  const auto& ldap = *parent->Value->LdapTargetDetails;
  auto ud = remote::ldap::ExtractUserAndDomain(ldap.BindDn);
  if (ud.Err) return Fail(Wrapf(*ud.Err, "failed to extract username and domain from ldap bind dn, error: {}"));

  types::GetTargetDetailsOutput out = child;
  const std::string childType = std::string(child.Target->TargetType);
  if (childType == "mssql") {
    if (!out.Value || !out.Value->DbTargetDetails) return Fail("invalid target details of db target");
    out.Value->DbTargetDetails->DbUserName = ud.Domain + "\\" + ud.User;
    out.Value->DbTargetDetails->DbPwd = ldap.BindPass;
    return out;
  }
  if (childType == "windows") {
    if (!out.Value || !out.Value->WindowsTargetDetails) return Fail("invalid target details of windows target");
    out.Value->WindowsTargetDetails->Username = ud.User;
    out.Value->WindowsTargetDetails->DomainName = ud.Domain;
    out.Value->WindowsTargetDetails->Password = ldap.BindPass;
    return out;
  }
  return Fail("parent target connection type is not supported for child target type '{}'", childType);
}

}  // namespace morvelin::gateway::requests
