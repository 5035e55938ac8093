// Inputs of creating and updating a certificate issuer (in-memory records of
// the client).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "infra/types/account_details.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/item_operations.h"
#include "infra/types/items.h"

namespace morvelin::types {

struct CreateCertIssuerInput {
  std::string Name;
  std::string SignerKeyName;
  std::string Metadata;
  std::vector<std::string> Tags;
  CertificateIssueInfo IssueInfo;
  std::optional<SetItemRequestBodyParams> Body;
  std::optional<CreateTargetItemAssocInput> TargetAssoc;
  std::optional<bool> ItemProtected;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(SignerKeyName, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(Tags, "");
    MV_FIELD(IssueInfo, "");
    MV_FIELD(Body, "");
    MV_FIELD(TargetAssoc, "");
    MV_FIELD(ItemProtected, "");
    MV_FIELD(ItemCustomFieldsDetails, "");
  }
};

struct UpdateCertIssuerInput {
  std::string Name;
  std::string NewName;
  std::string Metadata;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::string SignerKeyName;
  CertificateIssueInfo IssueInfo;
  std::optional<SetItemRequestBodyParams> Body;
  std::optional<bool> ItemProtected;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Name, "");
    MV_FIELD(NewName, "");
    MV_FIELD(Metadata, "");
    MV_FIELD(AddTags, "");
    MV_FIELD(RemoveTags, "");
    MV_FIELD(SignerKeyName, "");
    MV_FIELD(IssueInfo, "");
    MV_FIELD(Body, "");
    MV_FIELD(ItemProtected, "");
  }
};

// The empty results of creating and updating an issuer.
struct CreateCertIssuerOutput {
  void Reflect(reflect::Fields&) {}
};
struct UpdateCertIssuerOutput {
  void Reflect(reflect::Fields&) {}
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in cert_issuer_ops_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_CERT_ISSUER_OPS_RECORDS(X) \
  X(morvelin::types::CreateCertIssuerInput)       \
  X(morvelin::types::UpdateCertIssuerInput)       \
  X(morvelin::types::CreateCertIssuerOutput)      \
  X(morvelin::types::UpdateCertIssuerOutput)
MORVELIN_TYPES_CERT_ISSUER_OPS_RECORDS(MORVELIN_REFLECT_EXTERN)
