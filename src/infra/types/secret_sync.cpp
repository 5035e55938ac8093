#include "infra/types/secret_sync.h"

#include "infra/types/text_ops.h"

namespace morvelin::types {

std::vector<std::string> ParseProjectList(std::string_view text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  for (std::string_view part : textops::Split(text, ",")) {
    std::string_view id = textops::TrimSpace(part);
    if (!id.empty()) out.emplace_back(id);
  }
  return out;
}

Result<void> ValidateGcpScopeParams(std::string_view scope, std::string_view folderId,
                                    std::string_view organizationId, std::string_view projectId) {
  if (!GcpScope(scope).IsValid()) {
    return Fail("gcp_scope: must be one of [{}, {}, {}]", "project", "folder", "organization");
  }
  if (scope == "folder") {
    if (folderId.empty()) return Fail(Error("gcp_folder_id is required when gcp_scope is folder"));
    if (organizationId.empty())
      return Fail(Error("gcp_organization_id is required when gcp_scope is folder"));
    if (!projectId.empty()) return Fail(Error("gcp_project_id must not be set when gcp_scope is folder"));
    return {};
  }
  if (scope == "organization") {
    if (organizationId.empty())
      return Fail(Error("gcp_organization_id is required when gcp_scope is organization"));
    if (!folderId.empty()) return Fail(Error("gcp_folder_id must not be set when gcp_scope is organization"));
    if (!projectId.empty())
      return Fail(Error("gcp_project_id must not be set when gcp_scope is organization"));
    return {};
  }
  if (!folderId.empty() || !organizationId.empty()) {
    return Fail(Error(
        "gcp_folder_id and gcp_organization_id are only valid when gcp_scope is folder or organization"));
  }
  if (ParseProjectList(projectId).size() > 1) {
    return Fail(
        Error("gcp_project_id accepts a single project for project scope; use folder or organization scope "
              "to manage "
              "multiple projects"));
  }
  return {};
}

bool ItemQJNSyncInput::IsAssociation(const ItemQJNSyncAssociation& a) const {
  auto same = [](std::string_view x, std::string_view y) {
    return textops::TrimSlashes(x) == textops::TrimSlashes(y);
  };
  return same(a.ItemName, QJNItemName) &&
         same(a.Attributes.RemoteSecretInfo.SecretName, QjnSyncInfo.RemoteSecretInfo.SecretName) &&
         same(a.Attributes.RemoteSecretInfo.Namespace, QjnSyncInfo.RemoteSecretInfo.Namespace);
}

}  // namespace morvelin::types

MORVELIN_TYPES_SECRET_SYNC_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
