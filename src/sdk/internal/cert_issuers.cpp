#include "sdk/internal/cert_issuers.h"

#include "infra/utils/utils.h"
#include "sdk/internal/ops_helpers.h"

namespace morvelin::sdk::internal {

namespace {

// The item type of each issuer kind.
Result<std::string_view> issuerItemType(const types::CertIssuerType& kind) {
  if (kind == types::kPKICertIssuer) return std::string_view("PKI_CERT_ISSUER");
  if (kind == types::kSSHCertIssuer) return std::string_view("SSH_CERT_ISSUER");
  return Fail("CertIssuer type [{}] is invalid", kind.str());
}

// An SSH issuer created without extensions lets its certificates use the
// usual session features.
void fillSSHDefaults(types::CertificateIssueInfo& info) {
  if (!info.SSHCertIssueDetails) info.SSHCertIssueDetails.emplace();
  auto& ext = info.SSHCertIssueDetails->Extensions;
  if (!ext.empty()) return;
  for (const char* name : {"permit-X11-forwarding", "permit-agent-forwarding", "permit-port-forwarding",
                           "permit-pty", "permit-user-rc"})
    ext[name] = "";
}

void fillPKIDefaults(types::CertificateIssueInfo& info) {
  if (!info.PKICertIssueDetails) info.PKICertIssueDetails.emplace();
  auto& usage = info.PKICertIssueDetails->KeyUsage;
  if (usage.empty()) usage = {"DigitalSignature", "KeyEncipherment", "KeyAgreement"};
}

}  // namespace

Result<void> createCertIssuerItem(ClientImpl& c, const std::string& name, const std::string& signerKeyName,
                                  const std::string& metadata,
                                  std::optional<types::SetItemRequestBodyParams> body,
                                  std::optional<bool> itemProtected, const certIssuerCreateDetails& details) {
  types::CertificateIssueInfo localInfo;
  types::CertificateIssueInfo& info = details.issueInfo != nullptr ? *details.issueInfo : localInfo;
  std::string trimmed = name;
  utils::TrimSpacesInObjectName(trimmed);
  MORVELIN_TRY(itemType, issuerItemType(info.CertIssuerType));

  duz::CreateItemRequestParams req;
  req.ItemName = trimmed;
  req.ItemType = types::ItemType(std::string(itemType));
  req.Size = 0;
  req.ItemMetadata = metadata;
  req.Tags = joinTags(details.tags);
  req.SignerKeyName = signerKeyName;
  req.ItemProtected = itemProtected;
  req.ItemCustomFieldsDetails = details.customFields;

  MORVELIN_TRY(creds, c.GetDUZCreds());

  duz::CreateTargetItemAssocRequestParams assoc;
  if (info.CertIssuerType == types::kSSHCertIssuer) {
    fillSSHDefaults(info);
  } else {
    fillPKIDefaults(info);
    // The association names the issuer as it is stored, whatever item name
    // the caller's association record carries.
    if (details.targetAssoc != nullptr) {
      assoc.TargetName = details.targetAssoc->TargetName;
      assoc.ItemAssociatedName = trimmed;
      assoc.Attributes = details.targetAssoc->Attributes;
    }
  }

  types::SetItemRequestBodyParams sent = body ? std::move(*body) : types::SetItemRequestBodyParams{};
  sent.CertificateIssueInfo = info;
  auto out = c.GetDuzApi()->CreateItem(creds, req, sent, assoc);
  if (!out) return Fail(std::move(out).error());
  return {};
}

Result<void> updateCertIssuer(ClientImpl& c, const std::string& name, const std::string& newName,
                              const std::string& metadata, const std::string& signerKeyName,
                              const certIssuerUpdateDetails& details) {
  std::string trimmedNew = newName;
  utils::TrimSpacesInObjectName(trimmedNew);
  MORVELIN_TRY(creds, c.GetDUZCreds());

  types::SetItemRequestBodyParams body = details.body.value_or(types::SetItemRequestBodyParams{});
  body.CertificateIssueInfo = details.issueInfo;

  duz::UpdateItemRequestParams req;
  req.CurrentItemName = name;
  req.NewItemName = trimmedNew;
  req.ItemMetadata = metadata;
  req.AddTags = joinTags(details.addTags);
  req.RemoveTags = joinTags(details.removeTags);
  req.SignerKeyName = signerKeyName;
  req.ItemProtected = details.itemProtected;
  auto out = c.GetDuzApi()->UpdateItem(creds, req, body);
  if (!out) return Fail(std::move(out).error());
  return {};
}

Result<types::CreateCertIssuerOutput> ClientImpl::CreateCertIssuer(const types::CreateCertIssuerInput& in) {
  types::CertificateIssueInfo info = in.IssueInfo;
  certIssuerCreateDetails details{in.Tags, &info, in.TargetAssoc ? &*in.TargetAssoc : nullptr,
                                  in.ItemCustomFieldsDetails};
  return emptyOnSuccess<types::CreateCertIssuerOutput>(createCertIssuerItem(
      *this, in.Name, in.SignerKeyName, in.Metadata, in.Body, in.ItemProtected, details));
}

Result<types::UpdateCertIssuerOutput> ClientImpl::UpdateCertIssuer(const types::UpdateCertIssuerInput& in) {
  certIssuerUpdateDetails details{in.AddTags, in.RemoveTags, in.IssueInfo, in.Body, in.ItemProtected};
  return emptyOnSuccess<types::UpdateCertIssuerOutput>(
      updateCertIssuer(*this, in.Name, in.NewName, in.Metadata, in.SignerKeyName, details));
}

}  // namespace morvelin::sdk::internal
