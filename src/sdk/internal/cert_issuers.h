// Certificate-issuer items (SSH and PKI): the checks and defaults of their
// creation and the create and update requests to the account service.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "infra/types/cert_issuer_ops.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// The rest of an issuer's creation, beside name, signer key, metadata, body
// and delete protection. The issue information is filled with the defaults
// of its kind in place, so the caller's record holds what was stored.
struct certIssuerCreateDetails {
  std::vector<std::string> tags;
  types::CertificateIssueInfo* issueInfo = nullptr;
  const types::CreateTargetItemAssocInput* targetAssoc = nullptr;  // optional
  std::vector<types::ItemCustomFieldsDetails> customFields;
};

// Creates the issuer item; "CertIssuer type [%v] is invalid" for an issuer
// kind other than "ssh_certificate" and "pki_certificate", before anything
// is sent. Credential and service errors come back unchanged.
Result<void> createCertIssuerItem(ClientImpl& c, const std::string& name, const std::string& signerKeyName,
                                  const std::string& metadata,
                                  std::optional<types::SetItemRequestBodyParams> body,
                                  std::optional<bool> itemProtected, const certIssuerCreateDetails& details);

// The rest of an issuer's update.
struct certIssuerUpdateDetails {
  std::vector<std::string> addTags;
  std::vector<std::string> removeTags;
  types::CertificateIssueInfo issueInfo;
  std::optional<types::SetItemRequestBodyParams> body;
  std::optional<bool> itemProtected;
};

// Updates the issuer item (the new name trimmed, the current one sent as
// given); nothing is defaulted.
Result<void> updateCertIssuer(ClientImpl& c, const std::string& name, const std::string& newName,
                              const std::string& metadata, const std::string& signerKeyName,
                              const certIssuerUpdateDetails& details);

}  // namespace morvelin::sdk::internal
