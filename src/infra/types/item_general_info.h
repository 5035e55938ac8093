// Per-kind details of an item (ItemGeneralInfo) and how an update body is
// merged into them; client permissions, MFA kinds, Kovantis rules of items,
// sharing records and OIDC-client records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/box.h"
#include "core/error.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/certificates.h"
#include "infra/types/classic_keys.h"
#include "infra/types/client_types.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/item_types.h"
#include "infra/types/kovantis.h"
#include "infra/types/oidc_clients.h"
#include "infra/types/password_policy.h"
#include "infra/types/remote_access.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/static_secrets.h"
#include "infra/types/text_types.h"
#include "infra/types/tokenizers.h"

namespace morvelin::types {

// The second factor of a login: "email", "google" or none (empty).
struct MFAType : TextType {
  using TextType::TextType;
  bool IsEmail() const { return *this == "email"; }
  bool IsGoogle() const { return *this == "google"; }
  bool IsNone() const { return empty(); }
  bool IsValid() const { return IsNone() || IsEmail() || IsGoogle(); }
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::MFAType)

namespace morvelin::types {

// The caller's permissions on an object ("read", "list", "create", ...).
using ClientPermissions = std::vector<std::string>;
bool HasPermissions(const ClientPermissions& p, std::string_view name);
inline bool HasRead(const ClientPermissions& p) { return HasPermissions(p, "read"); }
inline bool HasList(const ClientPermissions& p) { return HasPermissions(p, "list"); }
inline bool HasUpdate(const ClientPermissions& p) { return HasPermissions(p, "update"); }
inline bool HasDelete(const ClientPermissions& p) { return HasPermissions(p, "delete"); }
inline bool HasCreate(const ClientPermissions& p) { return HasPermissions(p, "create"); }

// Kovantis rules of an item. The rule lists are omitted only when absent; an
// empty list is written as [].
struct AgenticRules {
  std::optional<bool> Enabled;
  std::optional<std::vector<AgenticRule>> InputRules;
  std::optional<std::vector<AgenticRule>> OutputRules;
  std::optional<bool> QuorumEnabled;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Enabled, R"(json:"enabled,omitempty")");
    MV_FIELD(InputRules, R"(json:"input_rules,omitzero")");
    MV_FIELD(OutputRules, R"(json:"output_rules,omitzero")");
    MV_FIELD(QuorumEnabled, R"(json:"quorum_enabled,omitempty")");
  }
};

// Each accepts an absent record.
bool IsEnabled(const AgenticRules* r);          // true unless switched off
bool ExplicitlyEnabled(const AgenticRules* r);  // Enabled present and true
bool IsQuorumEnabled(const AgenticRules* r);
bool IsZero(const AgenticRules* r);  // present and every member absent
std::optional<bool> RulesEnabledForUsage(const AgenticRules* r);
// (input rules, output rules); both empty when absent or switched off.
std::pair<std::vector<AgenticRule>, std::vector<AgenticRule>> EffectiveRules(const AgenticRules* r);
// Rule names must be set and unique within each list.
Result<void> Validate(const AgenticRules* r);

struct OidcClientInfo {
  std::string ClientId;
  types::ClientSharedParams ClientSharedParams;
  std::string IssuerUrl;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClientId, R"(json:"client_id")");
    MV_EMBED(ClientSharedParams);
    MV_FIELD(IssuerUrl, R"(json:"issuer_url")");
  }
};

struct SetOidcClientInfo {
  std::string SetOidcClientSignedRequest;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(SetOidcClientSignedRequest, R"(json:"set_oidc_client_signed_request")");
  }
};

// The form in which a share or an end of share is authorised.
struct ItemForShareAuthorizations {
  std::string ItemName;
  std::vector<std::string> Emails;
  ItemAccessibility Accessibility;
  std::vector<std::string> Permissions;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(Emails, R"(json:"emails")");
    MV_FIELD(Accessibility, R"(json:"accessibility")");
    MV_FIELD(Permissions, R"(json:"permissions")");
  }
};

struct ItemToShare {
  std::string ItemName;
  std::vector<std::string> Emails;
  std::vector<std::string> Permissions;
  ItemAccessibility Accessibility;
  int32_t TtlSeconds = 0;
  int64_t NumberOfAllowedAccess = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(Emails, R"(json:"emails")");
    MV_FIELD(Permissions, R"(json:"permissions")");
    MV_FIELD(Accessibility, R"(json:"accessibility")");
    MV_FIELD(TtlSeconds, R"(json:"ttl")");
    MV_FIELD(NumberOfAllowedAccess, R"(json:"number_of_allowed_access")");
  }
  ItemForShareAuthorizations ToItemForShareAuthorizations() const {
    return {ItemName, Emails, Accessibility, Permissions};
  }
};

struct ItemToStopShare {
  std::string ItemName;
  std::vector<std::string> Emails;
  ItemAccessibility Accessibility;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ItemName, R"(json:"item_name")");
    MV_FIELD(Emails, R"(json:"emails")");
    MV_FIELD(Accessibility, R"(json:"accessibility")");
  }
  ItemForShareAuthorizations ToItemForShareAuthorizations() const {
    return {ItemName, Emails, Accessibility, {}};
  }
};

struct SetItemRequestBodyParams;

// The per-kind details of an item.
struct ItemGeneralInfo {
  types::CertificateIssueInfo CertificateIssueInfo;
  // An item carries the details of its own kind alone: the others cost a
  // pointer each, not their records (an item listing holds many).
  ValueBox<types::DynamicSecretProducerInfo> DynamicSecretProducerInfo;
  ValueBox<types::RotatedSecretDetailsInfo> RotatedSecretDetailsInfo;
  ValueBox<ClassicKeyDetailsInfo> ClassicKeyInfo;
  Box<Trellant> TrellantInfo;
  Box<PasswordPolicyInfo> PasswordPolicy;
  ValueBox<StaticSecretDetailsInfo> StaticSecretInfo;
  Box<types::TokenizerInfo> TokenizerInfo;
  Box<types::CertificateChainInfo> CertificateChainInfo;
  Box<types::OidcClientInfo> OidcClientInfo;
  Box<types::ImporterInfo> ImporterInfo;
  std::string DisplayMetadata;
  std::string ClusterGWUrl;
  Box<types::CertificateTemplateInfo> CertificateTemplateInfo;
  types::CertificateFormat CertificateFormat;
  std::vector<CertificateExpirationEvent> KeyExpirationEvents;
  std::vector<NextAutoRotationEvent> NextRotationEvents;
  Box<types::IssuerOverviewInfo> IssuerOverviewInfo;
  Box<types::AgenticRules> AgenticRules;
  std::optional<bool> LockOnRead;
  std::optional<bool> RotateOnUnlock;
  std::optional<int64_t> LockTTL;
  std::optional<bool> PendingRotateOnUnlock;

  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertificateIssueInfo, R"(json:"cert_issue_details,omitzero")");
    MV_FIELD(DynamicSecretProducerInfo, R"(json:"dynamic_secret_producer_details,omitzero")");
    MV_FIELD(RotatedSecretDetailsInfo, R"(json:"rotated_secret_details,omitzero")");
    MV_FIELD(ClassicKeyInfo, R"(json:"classic_key_details,omitzero")");
    MV_FIELD(TrellantInfo, R"(json:"trellant_details,omitempty")");
    MV_FIELD(PasswordPolicy, R"(json:"password_policy,omitempty")");
    MV_FIELD(StaticSecretInfo, R"(json:"static_secret_info,omitzero")");
    MV_FIELD(TokenizerInfo, R"(json:"tokenizer_info,omitempty")");
    MV_FIELD(CertificateChainInfo, R"(json:"certificate_chain_info,omitempty")");
    MV_FIELD(OidcClientInfo, R"(json:"oidc_client_info,omitempty")");
    MV_FIELD(ImporterInfo, R"(json:"importer_info,omitempty")");
    MV_FIELD(DisplayMetadata, R"(json:"display_metadata,omitempty")");
    MV_FIELD(ClusterGWUrl, R"(json:"cluster_gw_url,omitempty")");
    MV_FIELD(CertificateTemplateInfo, R"(json:"certificates_template_info,omitempty")");
    MV_FIELD(CertificateFormat, R"(json:"certificate_format,omitzero")");
    MV_FIELD(KeyExpirationEvents, R"(json:"expiration_events,omitempty")");
    MV_FIELD(NextRotationEvents, R"(json:"next_rotation_events,omitempty")");
    MV_FIELD(IssuerOverviewInfo, R"(json:"issuer_overview_info,omitempty")");
    MV_FIELD(AgenticRules, R"(json:"agentic_rules,omitempty")");
    MV_FIELD(LockOnRead, R"(json:"lock_on_read,omitempty")");
    MV_FIELD(RotateOnUnlock, R"(json:"rotate_on_unlock,omitempty")");
    MV_FIELD(LockTTL, R"(json:"lock_ttl,omitempty")");
    MV_FIELD(PendingRotateOnUnlock, R"(json:"pending_rotate_on_unlock,omitempty")");
  }

  // Merges an item-update body into these details; an absent body changes
  // nothing.
  void ItemGeneralInfoFromSetItemRequestBodyParams(const SetItemRequestBodyParams* body);
};

// Lock on read of an item; each accepts an absent record.
bool IsLockOnRead(const ItemGeneralInfo* g);
bool IsRotateOnUnlock(const ItemGeneralInfo* g);
int64_t GetLockOnReadTTLMins(const ItemGeneralInfo* g, int64_t defaultMins);
// Sets the Trellant session lock and rotation after disconnect from the
// lock-on-read settings; nothing is cleared.
void ApplyLockOnReadSettings(ItemGeneralInfo* g);

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in item_general_info.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_ITEM_GENERAL_INFO_RECORDS(X) \
  X(morvelin::types::AgenticRules)                  \
  X(morvelin::types::OidcClientInfo)                \
  X(morvelin::types::SetOidcClientInfo)             \
  X(morvelin::types::ItemForShareAuthorizations)    \
  X(morvelin::types::ItemToShare)                   \
  X(morvelin::types::ItemToStopShare)               \
  X(morvelin::types::ItemGeneralInfo)
MORVELIN_TYPES_ITEM_GENERAL_INFO_RECORDS(MORVELIN_REFLECT_EXTERN)
