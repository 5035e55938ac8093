// Groups, identities and SCIM status. Group writes are signed by the
// authentication service over the group record; the account service gets
// that token in "morvelin-setgroupcreds" and the names in the query.
#include <utility>

#include "infra/utils/utils.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

namespace {

// A group name with its leading "/" (a lone "/" for an empty name).
std::string withLeadingSlash(std::string name) {
  // At -O3 (Release) GCC 12 reports the short-string bytes of `name`, moved
  // in by newGroupName, as "may be used uninitialized" in the insert: the
  // false report of a string moved out of another (install.cpp has it too).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  if (name.empty() || name.front() != '/') name.insert(name.begin(), '/');
#pragma GCC diagnostic pop
  return name;
}

std::string newGroupName(std::string name) {
  utils::TrimSpacesInObjectName(name);
  return withLeadingSlash(std::move(name));
}

Result<std::string> authCreds(const std::shared_ptr<auth::CredsManagerI>& manager) {
  if (!manager) return Fail(Errorf("failed to get auth creds: the client has no credentials manager"));
  auto creds = manager->GetAuthCreds();
  if (!creds) return Fail(Wrapf(std::move(creds).error(), "failed to get auth creds: {}"));
  return std::move(*creds);
}

Result<std::string> signGroup(auth::API& authApi, const types::GroupBasicDetails& details,
                              const std::string& groupId, bool update, const std::string& creds) {
  types::SignSetGroupRequest req;
  req.Group.GroupId = groupId;
  req.Group.GroupBasicDetails = details;
  req.Update = update;
  auto token = authApi.SignSetGroupRequest(req, creds);
  if (!token) return Fail(Wrapf(std::move(token).error(), "failed to sign set group request: {}"));
  return std::move(*token);
}

Result<void> requireAuthMethodName(const std::string& name) {
  if (name.empty()) return Fail(Errorf("auth method name is required"));
  return {};
}
Result<void> requireIdentityId(int64_t id) {
  if (id <= 0) return Fail(Errorf("identity id is required"));
  return {};
}
Result<void> requireUniqueIdentifier(const std::string& uid) {
  if (uid.empty()) return Fail(Errorf("unique identifier is required"));
  return {};
}

}  // namespace

Result<duz::CreateGroupOutput> ClientImpl::CreateGroup(const types::CreateGroupInput& input) {
  types::CreateGroupInput in = input;
  in.Group.GroupName = newGroupName(in.Group.GroupName);
  MORVELIN_TRY_VOID(in.Group.Valid());
  MORVELIN_TRY(ac, authCreds(credsManager_));
  MORVELIN_TRY(token, signGroup(*authApi_, in.Group, "", false, ac));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->CreateGroup(in, token, creds);
}

Result<duz::UpdateGroupOutput> ClientImpl::UpdateGroup(const types::UpdateGroupInput& input) {
  types::UpdateGroupInput in = input;
  in.Group.GroupName = newGroupName(in.Group.GroupName);
  in.GroupName = withLeadingSlash(in.GroupName);
  MORVELIN_TRY_VOID(in.Group.Valid());
  MORVELIN_TRY(creds, GetDUZCreds());
  if (input.GroupName.empty()) return Fail(Errorf("must provide group name"));
  auto current = duzApi_->GetGroup(types::GetGroupInput{.GroupName = in.GroupName}, creds);
  if (!current) return Fail(Wrapf(std::move(current).error(), "cannot fetch group {}: {}", in.GroupName));
  MORVELIN_TRY(ac, authCreds(credsManager_));
  MORVELIN_TRY(token, signGroup(*authApi_, in.Group, current->Group.GroupCommon.GroupId, true, ac));
  return duzApi_->UpdateGroup(in, token, creds);
}

Result<std::optional<duz::ScimStatus>> ClientImpl::GetScimStatus(const types::GetScimStatusInput& in) {
  MORVELIN_TRY_VOID(requireAuthMethodName(in.AuthMethodName));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->GetScimStatus(in.AuthMethodName, creds);
}

Result<std::optional<duz::ListIdentitiesOutput>> ClientImpl::ListIdentities(const types::ListIdentitiesInput& in) {
  MORVELIN_TRY_VOID(requireAuthMethodName(in.AuthMethodName));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->ListIdentities(in, creds);
}

Result<std::optional<types::Identity>> ClientImpl::GetIdentity(const types::GetIdentityInput& in) {
  MORVELIN_TRY_VOID(requireIdentityId(in.Id));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->GetIdentity(in.Id, creds);
}

Result<std::optional<types::Identity>> ClientImpl::CreateIdentity(const types::CreateIdentityInput& in) {
  MORVELIN_TRY_VOID(requireAuthMethodName(in.AuthMethodName));
  MORVELIN_TRY_VOID(requireUniqueIdentifier(in.UniqueIdentifier));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->CreateIdentity(in, creds);
}

Result<std::optional<types::Identity>> ClientImpl::UpdateIdentity(const types::UpdateIdentityInput& in) {
  MORVELIN_TRY_VOID(requireIdentityId(in.Id));
  MORVELIN_TRY_VOID(requireUniqueIdentifier(in.UniqueIdentifier));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->UpdateIdentity(in, creds);
}

Result<void> ClientImpl::DeleteIdentity(const types::DeleteIdentityInput& in) {
  MORVELIN_TRY_VOID(requireIdentityId(in.Id));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->DeleteIdentity(in.Id, creds);
}

}  // namespace morvelin::sdk::internal
