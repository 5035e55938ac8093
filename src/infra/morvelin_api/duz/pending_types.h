// Records of other packages as this client names them. Those the owning
// package defines are brought in with `using`; the rest are still kept here
// until their owner defines them: the ACME state records (see the note
// there), the is-admin pair and the event details.
//
// Records whose members this client never reads are kept as raw JSON
// (types::RawMessage): whatever the service sends is written back unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/auth/oidc.h"
#include "infra/morvelin_api/auth/records.h"
#include "infra/types/access_types.h"
#include "infra/types/account_details.h"
#include "infra/types/account_settings.h"
#include "infra/types/accounts.h"
#include "infra/types/ai_insights.h"
#include "infra/types/auth_method_io.h"
#include "infra/types/auth_methods.h"
#include "infra/types/cert_provisioning.h"
#include "infra/types/certificate_ops.h"
#include "infra/types/client_types.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/event_types.h"
#include "infra/types/events.h"
#include "infra/types/gateway_clusters.h"
#include "infra/types/gateways.h"
#include "infra/types/groups.h"
#include "infra/types/item_general_info.h"
#include "infra/types/item_operations.h"
#include "infra/types/kmip.h"
#include "infra/types/kovantis.h"
#include "infra/types/login_sessions.h"
#include "infra/types/password_policy.h"
#include "infra/types/raw_message.h"
#include "infra/types/reverse_rbac.h"
#include "infra/types/roles.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_sync.h"
#include "infra/types/targets.h"
#include "infra/types/text_types.h"
#include "infra/types/tvx_sessions.h"

namespace morvelin::duz {

// The program's one raw-JSON type, under the name this package's records use.
using RawJSON = types::RawMessage;

}  // namespace morvelin::duz

#define MORVELIN_DUZ_RAW(Name)      \
  struct Name : types::RawMessage { \
    using RawMessage::RawMessage;   \
  };

namespace morvelin::duz {

// Records of the data model that now exist in infra/types.
using types::AccountCustomField;
using types::AccountGeneralSettings;
using types::AllowedAccess;
using types::AllowedAccessesOutput;
using types::AllowedAccessFilter;
using types::AllowedAccessTransferInput;
using types::BastionClusterDetails;
using types::ClientEvent;
using types::CountEventsResponse;
using types::CountKVTSessionsOutput;
using types::CountTvxSessionsOutput;
using types::CreateAccountCustomFieldOutput;
using types::CreateCsrInfo;
using types::CreateEventOutput;
using types::CreateGroupInput;
using types::CreateGroupOutput;
using types::CreateIdentityInput;
using types::CreateMFAOutput;
using types::CreateMFARequestBodyParams;
using types::CreatePolicyOutput;
using types::CreatePolicyRequestParams;
using types::CreateTagsOutput;
using types::CustomerFullAddress;
using types::DeleteAccountCustomFieldOutput;
using types::DeleteAccountLogoInput;
using types::DeleteAuthMethodsInPathOutput;
using types::DeleteGwClusterReplyObj;
using types::DeleteItemsInPathOutput;
using types::DeleteMFARequestBodyParams;
using types::DeletePersonalFolderByAdminOutput;
using types::DeleteRolesInPathOutput;
using types::DeleteTagsOutput;
using types::DeleteTargetsInPathOutput;
using types::DomainDiscoveryRequest;
using types::DomainDiscoveryResult;
using types::DynamicSecretClientInfo;
using types::EmailCustomization;
using types::EventDetails;
using types::FavoriteInfo;
using types::FeedbackRequest;
using types::FileStorageUsageOutput;
using types::FolderQJNSyncOutput;
using types::GatewayBasicInfoReplyObj;
using types::GatewayInfoReplyObj;
using types::GetAccountCustomFieldOutput;
using types::GetAccountDetailsOutput;
using types::GetCertificatesToRenewOutput;
using types::GetEventResponse;
using types::GetGroupInput;
using types::GetGroupOutput;
using types::GetJwksURLForGwInput;
using types::GetJwksURLForGwOutput;
using types::GetLastUserEventStatusInput;
using types::GetPellowinsSummaryOutput;
using types::GetPolicyOutput;
using types::GetUserEventStatusOutput;
using types::GroupBasicDetails;
using types::GwAuthEligibilityInput;
using types::GwAuthEligibilityReply;
using types::GwClusterIdentityListReplyObj;
using types::Identity;
using types::IdentityAttributes;
using types::InjectorCertificateEvent;
using types::KVTDashboardStatsOutput;
using types::KVTSessionDetailOutput;
using types::ListAccountCustomFieldOutput;
using types::ListAuthMethodsInPathByIdInput;
using types::ListAuthMethodsInPathInput;
using types::ListAuthMethodsInPathOutput;
using types::ListAuthMethodsInput;
using types::ListAuthMethodsOutput;
using types::ListBastionsInput;
using types::ListEventsResponse;
using types::ListGroupsInPathByIdInput;
using types::ListGroupsInPathInput;
using types::ListGroupsInPathOutput;
using types::ListGroupsInput;
using types::ListGroupsOutput;
using types::ListIdentitiesInput;
using types::ListIdentitiesOutput;
using types::ListKMIPServersResponse;
using types::ListKVTSessionsInput;
using types::ListKVTSessionsOutput;
using types::ListNotiForwardersInPathOutput;
using types::ListNotiForwardersOutput;
using types::ListPoliciesOutput;
using types::ListPoliciesRequestParams;
using types::ListRolesInPathByIdInput;
using types::ListRolesInPathInput;
using types::ListRolesInPathOutput;
using types::ListRolesInput;
using types::ListRolesOutput;
using types::ListStorageResponse;
using types::ListTvxSessionsInput;
using types::ListTvxSessionsOutput;
using types::MFAInfo;
using types::NotiForwarder;
using types::NotiForwarderPublicDetailsInput;
using types::PaginationOptions;
using types::PasswordHash;
using types::QjnGcpProjectUsageInput;
using types::RequestVerificationTokenInput;
using types::ReverseRBACMatrixOutput;
using types::ReverseRBACOutput;
using types::RevokeCertificateRequest;
using types::Role;
using types::RoleAssociationDetails;
using types::ScimStatus;
using types::StorageAIInsights;
using types::StorageMessage;
using types::StoragePasswordPolicy;
using types::StorageTutorialState;
using types::StorageUserTags;
using types::SystemAccessCredsSettings;
using types::TutorialState;
using types::UpdateAccountCustomFieldOutput;
using types::UpdateBastionDisplayNameInput;
using types::UpdateFolderOutput;
using types::UpdateGroupInput;
using types::UpdateGroupOutput;
using types::UpdateGwAllowedAccessIds;
using types::UpdateIdentityInput;
using types::UpdateJwksFromGwBody;
using types::UpdateJwksFromGwInput;
using types::UpdatePasswordSecurityInfoInput;
using types::UpdatePolicyRequestParams;
using types::UpdateRotatedSecretsStatusReplyObj;
using types::UploadAccountLogoInput;
using types::VerifyMFARequestBodyParams;

// ---- authentication client and OIDC provider records ----
using auth::CredentialsReplyObj;
using auth::SystemAccessCredentialsReplyObj;
using auth::UniversalIdentityOpReplyObj;
using auth::UniversalIdentityOpReqParams;
using oidc::AuthServerConfiguration;
using oidc::OidcGetAuthServerConfigurationResponse;
using oidc::OidcSetConfigurationRequest;

// ---- ACME package ----
// Kept here for now: infra/morvelin_api/acme has the same inputs, but its
// reply wrappers hold the account, order or authorisation by value (always
// written) where these leave an absent one out, and its query-only inputs
// have no JSON form.
namespace acme {
MORVELIN_DUZ_RAW(JSONWebKey)
struct AccountSelectionInput {
  std::string AcmeAccountId;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AcmeAccountId, R"(json:"acme_account_id,omitempty")");
  }
};
struct CreateOrRotateNonceInput {
  std::string OldNonce;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(OldNonce, R"(json:"old_nonce,omitempty")"); }
};
struct CreateAccountInput {
  JSONWebKey Jwk;
  RawJSON ExternalAccountBindingSignature;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Jwk, R"(json:"jwk,omitempty")");
    MV_FIELD(ExternalAccountBindingSignature, R"(json:"external_account_binding_signature,omitempty")");
  }
};
struct GetAccountInput {
  AccountSelectionInput Selection;
  std::string KeyDigest;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    MV_FIELD(KeyDigest, R"(json:"key_digest,omitempty")");
  }
};
struct UpdateAccountJwkInput {
  std::string OldJwkDigest;
  JSONWebKey NewJwk;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(OldJwkDigest, R"(json:"old_jwk_digest,omitempty")");
    MV_FIELD(NewJwk, R"(json:"new_jwk,omitempty")");
  }
};
struct UpdateAccountInput {
  AccountSelectionInput Selection;
  std::string NewAccountStatus;
  UpdateAccountJwkInput Jwk;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    MV_FIELD(NewAccountStatus, R"(json:"new_account_status,omitempty")");
    f.Embed("UpdateAccountJwkInput", Jwk);
  }
};
struct Identifier {
  std::string Type;
  std::string Value;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Type, "");
    MV_FIELD(Value, "");
  }
};
struct CreateOrderInput {
  AccountSelectionInput Selection;
  Time NotBefore;
  Time NotAfter;
  std::vector<Identifier> Identifiers;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    MV_FIELD(NotBefore, R"(json:"not_before")");
    MV_FIELD(NotAfter, R"(json:"not_after")");
    MV_FIELD(Identifiers, R"(json:"identifiers,omitempty")");
  }
};
struct UpdateOrderInput {
  AccountSelectionInput Selection;
  std::string OrderId;
  int64_t CertificateItemId = 0;
  int32_t CertificateItemVersion = 0;
  std::string CertificateFingerprint;
  std::string Status;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    MV_FIELD(OrderId, R"(json:"order_id,omitempty")");
    MV_FIELD(CertificateItemId, R"(json:"certificate_item_id,omitempty")");
    MV_FIELD(CertificateItemVersion, R"(json:"certificate_item_version,omitempty")");
    MV_FIELD(CertificateFingerprint, R"(json:"certificate_fingerprint,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
  }
};
struct GetOrderInput {
  AccountSelectionInput Selection;
  std::string OrderId;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    MV_FIELD(OrderId, R"(json:"order_id,omitempty")");
  }
};
struct ListOrdersInput {
  AccountSelectionInput Selection;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("AccountSelectionInput", Selection); }
};
struct GetCertificateInfoInput {
  AccountSelectionInput Selection;
  std::string OrderId;
  int64_t CertificateItemId = 0;
  int32_t CertificateItemVersion = 0;
  std::string CertificateFingerprint;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    MV_FIELD(OrderId, R"(json:"order_id,omitempty")");
    MV_FIELD(CertificateItemId, R"(json:"certificate_item_id,omitempty")");
    MV_FIELD(CertificateItemVersion, R"(json:"certificate_item_version,omitempty")");
    MV_FIELD(CertificateFingerprint, R"(json:"certificate_fingerprint,omitempty")");
  }
};
struct GetAuthzInput {
  AccountSelectionInput Selection;
  std::string AuthzId;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    MV_FIELD(AuthzId, R"(json:"authz_id,omitempty")");
  }
};
struct CreateAuthzInput {
  AccountSelectionInput Selection;
  std::string Uri;
  std::string Type;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    MV_FIELD(Uri, R"(json:"uri,omitempty")");
    MV_FIELD(Type, R"(json:"type,omitempty")");
  }
};
struct UpdateAuthzInput {
  AccountSelectionInput Selection;
  std::string AuthzId;
  std::string NewStatus;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    MV_FIELD(AuthzId, R"(json:"authz_id,omitempty")");
    MV_FIELD(NewStatus, R"(json:"new_status,omitempty")");
  }
};
struct Account {
  std::string AccountId;
  JSONWebKey Jwk;
  std::string KeyDigest;
  std::string Status;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccountId, R"(json:"account_id,omitempty")");
    MV_FIELD(Jwk, R"(json:"jwk,omitempty")");
    MV_FIELD(KeyDigest, R"(json:"key_digest,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
  }
};
struct Authz {
  std::string AuthzId;
  std::string Uri;
  std::string Type;
  std::string Status;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthzId, R"(json:"authz_id,omitempty")");
    MV_FIELD(Uri, R"(json:"uri,omitempty")");
    MV_FIELD(Type, R"(json:"type,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
  }
};
struct Order {
  std::string OrderId;
  std::vector<Authz> Authzs;
  Time Expires;
  Time NotBefore;
  Time NotAfter;
  std::string Status;
  int64_t CertificateItemId = 0;
  int32_t CertificateItemVersion = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(OrderId, R"(json:"order_id,omitempty")");
    f("Authz", Authzs, R"(json:"authz,omitempty")");
    MV_FIELD(Expires, R"(json:"expires,omitempty")");
    MV_FIELD(NotBefore, R"(json:"not_before,omitempty")");
    MV_FIELD(NotAfter, R"(json:"not_after,omitempty")");
    MV_FIELD(Status, R"(json:"status,omitempty")");
    MV_FIELD(CertificateItemId, R"(json:"certificate_item_id,omitempty")");
    MV_FIELD(CertificateItemVersion, R"(json:"certificate_item_version,omitempty")");
  }
};
struct ExternalAccountBinding {
  std::string Kid;
  std::string KeyBase64;
  Time ExpiresAt;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Kid, R"(json:"kid,omitempty")");
    MV_FIELD(KeyBase64, R"(json:"key,omitempty")");
    MV_FIELD(ExpiresAt, R"(json:"expires_at,omitempty")");
  }
};
struct CreateOrRotateNonceOutput {
  std::string NewNonce;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(NewNonce, R"(json:"new_nonce,omitempty")"); }
};
struct AccountOutput {
  std::optional<acme::Account> Account;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Account, R"(json:"account,omitempty")"); }
};
using CreateAccountOutput = AccountOutput;
using GetAccountOutput = AccountOutput;
using UpdateAccountOutput = AccountOutput;
struct ListAccountsOutput {
  std::vector<acme::Account> Accounts;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Accounts, R"(json:"accounts,omitempty")"); }
};
struct OrderOutput {
  std::optional<acme::Order> Order;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Order, R"(json:"order,omitempty")"); }
};
using CreateOrderOutput = OrderOutput;
using GetOrderOutput = OrderOutput;
using UpdateOrderOutput = OrderOutput;
struct ListOrdersOutput {
  std::vector<acme::Order> Orders;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Orders, R"(json:"orders,omitempty")"); }
};
struct AuthzOutput {
  std::optional<acme::Authz> Authz;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Authz, R"(json:"authz,omitempty")"); }
};
using CreateAuthzOutput = AuthzOutput;
using GetAuthzOutput = AuthzOutput;
using UpdateAuthzOutput = AuthzOutput;
struct GenerateExternalAccountBindingOutput {
  std::optional<acme::ExternalAccountBinding> ExternalAccountBinding;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ExternalAccountBinding, R"(json:"external_account_binding,omitempty")");
  }
};
// No declared keys: the keys are the member names.
struct GetCertificateInfoOutput {
  int64_t CertificateItemId = 0;
  int32_t CertificateItemVersion = 0;
  std::string OrderStatus;
  std::string CertificateStatus;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CertificateItemId, "");
    MV_FIELD(CertificateItemVersion, "");
    MV_FIELD(OrderStatus, "");
    MV_FIELD(CertificateStatus, "");
  }
};
}  // namespace acme

// ---- data model: accounts ----
MORVELIN_EMPTY_RECORD(IsAdminInput)
MORVELIN_EMPTY_RECORD(IsAdminOutput)

// ---- data model: folders, CSR, custom fields, passwords ----

// ---- data model: certificate discovery ----

// ---- data model: groups and identities ----
// ---- data model: policies ----

// ---- data model: auth methods, roles, MFA ----
// ---- data model: gateways, bastions, sessions, KMIP ----
// ---- data model: items, tags, certificates ----

// ---- data model: RBAC, forwarders, events ----
using ClientsUsageNotificationsProperties = std::map<std::string, std::vector<int64_t>>;

// ---- data model: storage ----
using StorageFavorites = std::map<std::string, FavoriteInfo>;

// ---- data model: event details ----
MORVELIN_DUZ_RAW(RateLimitEventDetails)
struct ClientsUsageEventDetails {
  int64_t ClientsLimit = 0;
  types::Product Product;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ClientsLimit, R"(json:"clients_limit")");
    MV_FIELD(Product, R"(json:"product")");
  }
};
struct ClientExceededLimitEventDetails {
  int64_t ExceededClientsCount = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(ExceededClientsCount, R"(json:"exceeded_clients_count")");
  }
};

// ---- data model: dynamic secrets ----

}  // namespace morvelin::duz

// The type descriptions of these records are compiled once, in pending_types_reflect.cpp;
// every other unit calls them.
#define MORVELIN_DUZ_PENDING_TYPES_RECORDS(X)                  \
  X(morvelin::duz::acme::AccountSelectionInput)                \
  X(morvelin::duz::acme::CreateOrRotateNonceInput)             \
  X(morvelin::duz::acme::CreateAccountInput)                   \
  X(morvelin::duz::acme::GetAccountInput)                      \
  X(morvelin::duz::acme::UpdateAccountJwkInput)                \
  X(morvelin::duz::acme::UpdateAccountInput)                   \
  X(morvelin::duz::acme::Identifier)                           \
  X(morvelin::duz::acme::CreateOrderInput)                     \
  X(morvelin::duz::acme::UpdateOrderInput)                     \
  X(morvelin::duz::acme::GetOrderInput)                        \
  X(morvelin::duz::acme::ListOrdersInput)                      \
  X(morvelin::duz::acme::GetCertificateInfoInput)              \
  X(morvelin::duz::acme::GetAuthzInput)                        \
  X(morvelin::duz::acme::CreateAuthzInput)                     \
  X(morvelin::duz::acme::UpdateAuthzInput)                     \
  X(morvelin::duz::acme::Account)                              \
  X(morvelin::duz::acme::Authz)                                \
  X(morvelin::duz::acme::Order)                                \
  X(morvelin::duz::acme::ExternalAccountBinding)               \
  X(morvelin::duz::acme::CreateOrRotateNonceOutput)            \
  X(morvelin::duz::acme::AccountOutput)                        \
  X(morvelin::duz::acme::ListAccountsOutput)                   \
  X(morvelin::duz::acme::OrderOutput)                          \
  X(morvelin::duz::acme::ListOrdersOutput)                     \
  X(morvelin::duz::acme::AuthzOutput)                          \
  X(morvelin::duz::acme::GenerateExternalAccountBindingOutput) \
  X(morvelin::duz::acme::GetCertificateInfoOutput)             \
  X(morvelin::duz::ClientsUsageEventDetails)                   \
  X(morvelin::duz::ClientExceededLimitEventDetails)
MORVELIN_DUZ_PENDING_TYPES_RECORDS(MORVELIN_REFLECT_EXTERN)
