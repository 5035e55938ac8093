// Role operations: the client trims the role name it creates or renames,
// copies the rules into the request and encodes sub-claim conditions for
// the wire (JSON of the claim map, then standard base64).
#include <utility>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/utils/utils.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/ops_helpers.h"

namespace morvelin::sdk::internal {

namespace {

// The claim map as the service takes it. A map without members stands for
// "no conditions" and goes out as the JSON null.
Result<std::string> encodeSubClaims(const types::SubClaimsMap& subClaims) {
  if (subClaims.empty()) return urlx::Base64StdEncode("null");
  MORVELIN_TRY(text, json::Marshal(subClaims));
  return urlx::Base64StdEncode(text);
}

}  // namespace

Result<CreateRoleOutput> ClientImpl::CreateRole(const types::CreateRoleInput& in) {
  std::string name = in.Name;
  utils::TrimSpacesInObjectName(name);
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::SetRoleRequestParams params;
  params.NewRoleName = name;
  params.Comment = in.Comment;
  params.DeleteProtection = in.DeleteProtection;
  if (in.Rules) {
    params.Rules.PathRules = in.Rules->PathRules;
    params.Rules.Admin = in.Rules->Admin;
  }
  return emptyOnSuccess<CreateRoleOutput>(duzApi_->CreateRole(creds, params));
}

Result<CreateRoleComposeOutput> ClientImpl::CreateRoleCompose(const types::CreateRoleComposeInput& in) {
  std::string name = in.RoleName;
  utils::TrimSpacesInObjectName(name);
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::CreateRoleComposeBodyParams body;
  for (const auto& a : in.Associations) {
    MORVELIN_TRY(encoded, encodeSubClaims(a.SubClaims));
    body.Associations.push_back({.AuthMethodName = a.AuthMethodName,
                                 .AuthMethodSubClaims = std::move(encoded),
                                 .IsSubClaimsCaseSensitive = a.IsSubClaimsCaseSensitive});
  }
  body.Comment = in.Comment;
  body.DeleteProtection = in.DeleteProtection;
  body.Rules = in.Rules;
  return emptyOnSuccess<CreateRoleComposeOutput>(
      duzApi_->CreateRoleCompose(creds, duz::CreateRoleComposeRequestParams{.RoleName = name}, body));
}

Result<types::GetRoleOutput> ClientImpl::GetRole(const types::GetRoleInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(role, duzApi_->GetRole(in.Name, in.Id, creds));
  types::GetRoleOutput out;
  out.Role = std::move(role);
  return out;
}

Result<UpdateRoleOutput> ClientImpl::UpdateRole(const types::UpdateRoleInput& in) {
  std::string newName = in.NewName;
  utils::TrimSpacesInObjectName(newName);
  MORVELIN_TRY(creds, GetDUZCreds());
  duz::SetRoleRequestParams params;
  params.NewRoleName = newName;
  params.Rules.PathRules = in.Rules.PathRules;
  params.Rules.Admin = in.Rules.Admin;
  params.Comment = in.NewComment;
  params.DeleteProtection = in.RoleProtection;
  return emptyOnSuccess<UpdateRoleOutput>(duzApi_->UpdateRole(in.Name, creds, params));
}

Result<DeleteRoleOutput> ClientImpl::DeleteRole(const types::DeleteRoleInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  return emptyOnSuccess<DeleteRoleOutput>(duzApi_->DeleteRole(in.Name, creds));
}

Result<types::CreateRoleAuthMethodAssocOutput> ClientImpl::CreateRoleAuthMethodAssoc(
    const types::CreateRoleAuthMethodAssocInput& in) {
  MORVELIN_TRY(encoded, encodeSubClaims(in.SubClaims));
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(reply, duzApi_->CreateRoleAuthMethodAssoc(
                          creds, duz::CreateRoleAuthMethodAssocRequestParams{
                                     .RoleName = in.RoleName,
                                     .AssociatedName = in.AuthMethodName,
                                     .AuthMethodSubClaims = std::move(encoded),
                                     .IsSubClaimsCaseSensitive = in.IsSubClaimsCaseSensitive}));
  types::CreateRoleAuthMethodAssocOutput out;
  if (reply) out.AssociationID = reply->AssociationId;
  return out;
}

Result<UpdateRoleAuthMethodAssocOutput> ClientImpl::UpdateRoleAuthMethodAssoc(
    const types::UpdateRoleAuthMethodAssocInput& in) {
  MORVELIN_TRY(encoded, encodeSubClaims(in.SubClaims));
  MORVELIN_TRY(creds, GetDUZCreds());
  return emptyOnSuccess<UpdateRoleAuthMethodAssocOutput>(duzApi_->UpdateRoleAuthMethodAssoc(
      creds, duz::UpdateRoleAuthMethodAssocRequestParams{.AssociationId = in.AssociationID,
                                                         .AuthMethodSubClaims = std::move(encoded),
                                                         .IsSubClaimsCaseSensitive = in.IsSubClaimsCaseSensitive}));
}

Result<types::DescribeRoleAssociationOutput> ClientImpl::DescribeRoleAuthMethodAssoc(
    const types::DescribeRoleAssociationInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY(details, duzApi_->GetRoleAuthMethodAssoc(in.AssociationID, creds));
  types::DescribeRoleAssociationOutput out;
  out.AssocDetails = std::move(details);
  return out;
}

Result<DeleteRoleAuthMethodAssocOutput> ClientImpl::DeleteRoleAuthMethodAssoc(
    const types::DeleteRoleAuthMethodAssocInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  return emptyOnSuccess<DeleteRoleAuthMethodAssocOutput>(
      duzApi_->DeleteRoleAuthMethodAssoc(creds, duz::DeleteRoleAuthMethodAssocRequestParams{in.AssociationID}));
}

}  // namespace morvelin::sdk::internal
