// Folders, external-secrets items and file items: the checks and reshaping
// done on the client before the account service is called.
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "core/whole_tree.h"
#include "infra/utils/utils.h"
#include "sdk/folders.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/ops_helpers.h"

namespace morvelin::sdk {

Result<void> validateFolderName(const std::string& name) {
  if (whole_tree::NamesEverything(name)) return Fail("invalid folder name '{}'", name);
  return {};
}

}  // namespace morvelin::sdk

namespace morvelin::sdk::internal {
namespace {

Result<void> checkIdOrName(int64_t id, const std::string& name) {
  if (id != 0 && !name.empty()) return Fail("both folder-id and folder-name cannot be specified");
  return {};
}

Result<void> checkQJNSync(const types::FolderQJNSyncInput& in) {
  if (in.FolderID < 0) return Fail("folder-id must be a positive value");
  if (in.FolderID > 0 && !in.FolderName.empty())
    return Fail("both folder-id and folder-name cannot be specified");
  if (in.FolderID == 0 && in.FolderName.empty()) return Fail("folder-id or folder-name is required");
  if (!in.FolderName.empty()) MORVELIN_TRY_VOID(validateFolderName(in.FolderName));
  if (in.QJNItemName.empty()) return Fail("qjn-item-name is required");
  return {};
}

duz::FolderQJNSyncInput qjnSyncRequest(const types::FolderQJNSyncInput& in, std::string engineName) {
  return {.FolderID = in.FolderID,
          .FolderName = in.FolderName,
          .Accessibility = in.Accessibility,
          .QJNItemName = in.QJNItemName,
          .DeleteRemote = in.DeleteRemote,
          .Namespace = in.Namespace,
          .EngineName = std::move(engineName)};
}

// The association attributes of an external-secrets item: each entry only
// under its condition, a false flag never written.
Result<std::map<std::string, std::string>> externalSecretAttributes(
    const types::CreateExternalSecretItemInput& in) {
  std::map<std::string, std::string> m;
  auto put = [&m](const char* key, const std::string& value) {
    if (!value.empty()) m[key] = value;
  };
  m["gw_cluster_id"] = std::to_string(in.GWClusterID);
  put("azure_vault", in.AzureVault);
  put("k8s_namespace", in.K8sNamespace);
  put("qjn_prefix", in.QJNPrefix);
  if (in.UsePrefixAsFilter) m["use_prefix_as_filter"] = "true";
  put("gcp_project_id", in.GcpParams.GcpProjectId);
  put("gcp_scope", in.GcpParams.GcpScope);
  put("gcp_folder_id", in.GcpParams.GcpFolderId);
  put("gcp_organization_id", in.GcpParams.GcpOrganizationId);
  put("gcp_discovered_project_ids", joinTags(in.GcpDiscoveredProjectIds));
  put("gcp_sm_regions", joinTags(in.GcpSmRegions));
  put("aws_organization_id", in.AwsParams.AwsOrganizationId);
  if (!in.QJNTags.empty()) {
    auto tags = json::Marshal(in.QJNTags);
    if (!tags) return Fail(Wrapf(tags.error(), "failed to marshal qjn tags: {}"));
    m["qjn_tags"] = *tags;
  }
  if (in.UseTagsAsFilter) m["use_tags_as_filter"] = "true";
  const auto& gh = in.GithubParams;
  if (!gh.GithubScope.empty() || !gh.GithubRepositoriesNames.empty() || !gh.GithubOrganizationName.empty() ||
      !gh.GithubRepositoryAccess.empty() || !gh.GithubEnvironmentsNames.empty() ||
      gh.GithubInstallationId > 0) {
    auto params = json::Marshal(gh);
    if (!params) return Fail(Wrapf(params.error(), "failed to marshal github params: {}"));
    m["github_params"] = *params;
  }
  return m;
}

}  // namespace

Result<types::CreateFolderOutput> ClientImpl::CreateFolder(const types::CreateFolderInput& in) {
  MORVELIN_TRY(creds, GetDUZCreds());
  std::string name = in.FolderName;
  utils::TrimSpacesInObjectName(name);
  MORVELIN_TRY_VOID(validateFolderName(name));
  return duzApi_->CreateFolder(creds, {.FolderName = name,
                                       .Accessibility = in.Accessibility,
                                       .Metadata = in.Metadata,
                                       .Tags = joinTags(in.Tags),
                                       .DeleteProtection = in.DeleteProtection});
}

Result<types::UpdateFolderOutput> ClientImpl::UpdateFolder(const types::UpdateFolderInput& in) {
  MORVELIN_TRY_VOID(checkIdOrName(in.FolderID, in.FolderName));
  MORVELIN_TRY(creds, GetDUZCreds());
  if (!in.FolderName.empty()) MORVELIN_TRY_VOID(validateFolderName(in.FolderName));
  return duzApi_->UpdateFolder(creds, {.FolderID = in.FolderID,
                                       .FolderName = in.FolderName,
                                       .Accessibility = in.Accessibility,
                                       .Metadata = in.Metadata,
                                       .AddTags = joinTags(in.AddTags),
                                       .RemoveTags = joinTags(in.RemoveTags),
                                       .DeleteProtection = in.DeleteProtection});
}

Result<types::GetFolderOutput> ClientImpl::GetFolder(const types::GetFolderInput& in) {
  MORVELIN_TRY_VOID(checkIdOrName(in.FolderID, in.FolderName));
  MORVELIN_TRY(creds, GetDUZCreds());
  if (!in.FolderName.empty()) MORVELIN_TRY_VOID(validateFolderName(in.FolderName));
  return duzApi_->GetFolder(
      creds, {.FolderID = in.FolderID, .FolderName = in.FolderName, .Accessibility = in.Accessibility});
}

Result<types::FolderQJNSyncOutput> ClientImpl::UpsertFolderQJNSync(const types::FolderQJNSyncInput& in) {
  MORVELIN_TRY_VOID(checkQJNSync(in));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->UpsertFolderQJNSync(creds, qjnSyncRequest(in, in.EngineName));
}

// The removal never names an engine, whatever the input holds.
Result<types::FolderQJNSyncOutput> ClientImpl::DeleteFolderQJNSync(const types::FolderQJNSyncInput& in) {
  MORVELIN_TRY_VOID(checkQJNSync(in));
  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->DeleteFolderQJNSync(creds, qjnSyncRequest(in, ""));
}

// The item exists once CreateItem succeeds: a later failure leaves it in
// place.
Result<types::CreateItemOutput> ClientImpl::CreateExternalSecretItem(
    const types::CreateExternalSecretItemInput& in) {
  duz::CreateItemRequestParams item;
  item.ItemName = in.Name;
  item.ItemType = "ESM";
  item.Size = 0;
  item.ItemMetadata = in.Metadata;
  item.Tags = in.Tags;
  item.ItemProtected = in.ItemProtected;
  item.ItemCustomFieldsDetails = in.ItemCustomFieldsDetails;

  duz::CreateTargetItemAssocRequestParams first;
  first.TargetName = in.TargetToAssociate;
  first.ItemAssociatedName = in.Name;
  if (!in.AzureVault.empty()) first.Attributes["azure_vault"] = in.AzureVault;
  if (!in.K8sNamespace.empty()) first.Attributes["k8s_namespace"] = in.K8sNamespace;

  MORVELIN_TRY(creds, GetDUZCreds());
  MORVELIN_TRY_VOID(duzApi_->CreateItem(creds, item, std::nullopt, first));
  types::DescribeItemInput describe;
  describe.Name = in.Name;
  MORVELIN_TRY(created, duzApi_->GetItem(creds, describe));

  MORVELIN_TRY(attributes, externalSecretAttributes(in));
  types::CreateTargetItemAssocInput assoc;
  assoc.TargetName = in.TargetToAssociate;
  assoc.ItemName = created.ItemName;
  assoc.Attributes = std::move(attributes);
  if (auto r = CreateTargetItemAssoc(assoc); !r)
    return Fail(Wrapf(r.error(), "failed to create target association between target and item. error: {}"));

  types::CreateItemOutput out;
  out.ItemId = created.ItemID;
  out.DisplayId = created.DisplayId;
  return out;
}

Result<types::CreateItemOutput> ClientImpl::CreateFileItem(const types::CreateItemInput& given) {
  types::CreateItemInput in = given;
  utils::TrimSpacesInObjectName(in.Name);
  types::SetItemRequestBodyParams body = in.Body.value_or(types::SetItemRequestBodyParams{});
  if (in.Size == 0 && body.FileInfo && body.FileInfo->PlainSizeBytes > 0)
    in.Size = body.FileInfo->PlainSizeBytes;

  duz::CreateItemRequestParams item;
  item.ItemName = in.Name;
  item.ItemType = in.ItemType;
  item.ItemSubType = in.SubType;
  item.Size = in.Size;
  item.SplitLevel = in.SplitLevel;
  item.CustomerFragmentId = in.CustomerFragmentID;
  item.ItemMetadata = in.Metadata;
  item.ProtectionKeyName = in.ProtectionKey;
  item.Tags = joinTags(in.Tags);
  item.ItemAccessibility = in.ItemAccessibility;
  item.ItemProtected = in.ItemProtected;
  item.ItemCustomFieldsDetails = in.ItemCustomFieldsDetails;
  item.IdempotencyKey = in.IdempotencyKey;

  std::optional<duz::CreateTargetItemAssocRequestParams> assoc;
  if (in.TargetAssoc) {
    assoc.emplace();
    assoc->TargetName = in.TargetAssoc->TargetName;
    assoc->ItemAssociatedName = in.TargetAssoc->ItemName;
    assoc->Attributes = in.TargetAssoc->Attributes;
    assoc->OnBehalf.OnBehalfAccessID = in.TargetAssoc->OnBehalfIdentity.OnBehalfAccessID;
    assoc->OnBehalf.OnBehalfUniqueID = in.TargetAssoc->OnBehalfIdentity.OnBehalfUniqueID;
  }

  MORVELIN_TRY(creds, GetDUZCreds());
  return duzApi_->CreateItem(creds, item, body, assoc);
}

}  // namespace morvelin::sdk::internal
