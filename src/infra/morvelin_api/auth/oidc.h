// The platform's OIDC provider records: the authorisation-server
// configuration of an account, its registered OIDC clients with the accesses
// or groups allowed to use them, the inputs and outputs of client management,
// and their validation rules.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/access_types.h"
#include "infra/types/account_details.h"
#include "infra/types/item_types.h"

namespace morvelin::oidc {

// "GROUP" or "AUTH_METHOD", compared exactly.
struct AssignmentType : std::string {
  using std::string::string;
  // Needs to be spelled out: the constructor below suppresses the implicit default one, and a
  // base's default constructor is not inherited.
  AssignmentType() = default;
  // The using declaration does not bring in the base's copy and move constructors, so this is what
  // turns a plain std::string into an AssignmentType. It takes the string by value and moves it
  // in.
  AssignmentType(std::string s) : std::string(std::move(s)) {}
  // An exact match: "group" is neither kind, and Valid refuses it as unknown.
  bool IsGroup() const { return *this == "GROUP"; }
  bool IsAuthMethod() const { return *this == "AUTH_METHOD"; }
};

// Names one access, with optional sub-claims: each claim name maps to a list of values. All three
// keys carry omitempty, so an unused part leaves no empty keys in the JSON.
struct AccessPermissionAssignment {
  std::string AccessID;
  std::string AccessType;
  std::map<std::string, std::vector<std::string>> SubClaims;
  // Hands each member to the visitor with its name and JSON tag. A new member that is not added
  // here stays invisible to the visitor, so it would be neither written nor read.
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessID", AccessID, R"(json:"access_id,omitempty")");
    f("AccessType", AccessType, R"(json:"access_type,omitempty")");
    f("SubClaims", SubClaims, R"(json:"sub_claims,omitempty")");
  }
};

struct GroupPermissionAssignment {
  std::string GroupId;
  void Reflect(reflect::DeferredFields auto& f) { f("GroupId", GroupId, R"(json:"group_id,omitempty")"); }
};

// Both targets are present as members whatever the kind; AssignmentType decides which one counts.
// The rule that the other stays empty is kept by Valid, not by the type, so call it on data from
// outside.
struct AccessOrGroupPermissionAssignment {
  // The member has the same name as its type. The oidc:: prefix keeps the type reachable, as the
  // plain name means the member inside the struct.
  oidc::AccessPermissionAssignment AccessPermissionAssignment;
  oidc::GroupPermissionAssignment GroupPermissionAssignment;
  std::string AssignmentType;
  std::string AssignmentName;
  void Reflect(reflect::DeferredFields auto& f) {
    // Embedded without a JSON key of its own, unlike the tagged fields below.
    f.Embed("AccessPermissionAssignment", AccessPermissionAssignment);
    f.Embed("GroupPermissionAssignment", GroupPermissionAssignment);
    // No omitempty here: an empty type is still written, so a missing choice shows up in the data.
    f("AssignmentType", AssignmentType, R"(json:"assignment_type")");
    f("AssignmentName", AssignmentName, R"(json:"assignment_name,omitempty")");
  }
  // The first broken rule: type required and known; an auth-method
  // assignment names an access and no group; a group assignment names a
  // group, no access and no sub-claims.
  Result<void> Valid() const;
};

using AccessOrGroupPermissionAssignments = std::vector<AccessOrGroupPermissionAssignment>;
// The group id of every "GROUP" entry, in order, empty ones included.
std::vector<std::string> GroupIds(const AccessOrGroupPermissionAssignments& list);

// Every key always written.
struct ClientSharedParams {
  // The lists have no unset state. Since their keys are written even when empty, a reader can't
  // tell a list that was never filled from one that was emptied on purpose.
  std::vector<std::string> RedirectURIs;
  std::vector<std::string> LogoutURIs;
  std::vector<std::string> GrantTypes;
  std::vector<std::string> ResponseTypes;
  std::vector<std::string> Scopes;
  std::vector<std::string> Audience;
  bool Public = false;
  // A list in spite of its singular name, and it holds group assignments as well as access
  // assignments.
  AccessOrGroupPermissionAssignments AccessPermissionAssignment;
  void Reflect(reflect::DeferredFields auto& f) {
    f("RedirectURIs", RedirectURIs, R"(json:"redirect_uris")");
    f("LogoutURIs", LogoutURIs, R"(json:"logout_uris")");
    f("GrantTypes", GrantTypes, R"(json:"grant_types")");
    f("ResponseTypes", ResponseTypes, R"(json:"response_types")");
    f("Scopes", Scopes, R"(json:"scopes")");
    f("Audience", Audience, R"(json:"audience")");
    f("Public", Public, R"(json:"public")");
    f("AccessPermissionAssignment", AccessPermissionAssignment, R"(json:"access_permission_assignment")");
  }
};

// A registered OIDC client, with the accessors an OAuth 2.0
// authorisation-server framework reads.
struct Client {
  std::string ClientId;
  std::string AccountId;
  std::string HashedSecret;
  // Holds everything a client shares with the create and update inputs. The accessors below read
  // from it, so there is no second copy to keep in step.
  oidc::ClientSharedParams ClientSharedParams;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientId", ClientId, R"(json:"client_id")");
    f("AccountId", AccountId, R"(json:"account_id")");
    f("HashedSecret", HashedSecret, R"(json:"hashed_secret")");
    f.Embed("ClientSharedParams", ClientSharedParams);
  }
  // Requires the ids, the hashed secret, grant types, response types, scopes and at least one
  // assignment. Redirect URIs, logout URIs and audience may be empty.
  Result<void> Valid() const;

  // Like the other accessors that return a reference, this points into the client: the result must
  // not outlive it or be kept across a change to it.
  const std::string& GetID() const { return ClientId; }
  bool IsPublic() const { return ClientSharedParams.Public; }
  // A copy of the stored text as bytes; no decoding takes place, so the caller receives the hash
  // in the form in which it was stored.
  std::vector<uint8_t> GetHashedSecret() const { return {HashedSecret.begin(), HashedSecret.end()}; }
  const std::vector<std::string>& GetRedirectURIs() const { return ClientSharedParams.RedirectURIs; }
  const std::vector<std::string>& GetScopes() const { return ClientSharedParams.Scopes; }
  const std::vector<std::string>& GetAudience() const { return ClientSharedParams.Audience; }
  // "authorization_code" when none is set.
  std::vector<std::string> GetGrantTypes() const;
  // "code" when none is set.
  std::vector<std::string> GetResponseTypes() const;
  // "", "fragment", "query", "form_post".
  std::vector<std::string> GetResponseModes() const;
};

// The account's authorisation-server configuration; the two key TTLs accept
// day counts ("7d").
struct AuthServerConfiguration {
  types::SigningAlgorithm SigningAlgorithm;
  // TTLs are kept as the text that was entered and are parsed only by ValidTtls, so an unreadable
  // value can sit here until that runs. A set that passes: rotation "7d", validation "2d", id
  // token "1h" and access token "1h", since 7 days is at least 24 hours and one hour is within two
  // days.
  std::string KeyRotationTtl;
  std::string ValidationTtl;
  std::string IdTokenTtl;
  std::string AccessTokenTtl;
  // Written even when false, unlike the fields above, which are left out when empty. A disabled
  // configuration is thus stated outright.
  bool IsEnabled = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SigningAlgorithm", SigningAlgorithm, R"(json:"signing_algorithm,omitempty")");
    f("KeyRotationTtl", KeyRotationTtl, R"(json:"key_rotation_ttl,omitempty")");
    f("ValidationTtl", ValidationTtl, R"(json:"validation_ttl,omitempty")");
    f("IdTokenTtl", IdTokenTtl, R"(json:"id_token_ttl,omitempty")");
    f("AccessTokenTtl", AccessTokenTtl, R"(json:"access_token_ttl,omitempty")");
    f("IsEnabled", IsEnabled, R"(json:"is_enabled")");
  }
  Result<void> ValidSigningAlgorithm() const;
  // Rotation must be at least 24 hours, and neither token may live longer than the validation
  // period. Otherwise a token could still be unexpired after the time for validating with its key
  // had ended.
  Result<void> ValidTtls() const;
  // The signing algorithm, then the TTLs.
  Result<void> Valid() const;
};

// Embeds the configuration, so the response adds no key around it. It holds the configuration as a
// member and does not derive from it, so the three checks have to be forwarded by hand.
struct OidcGetAuthServerConfigurationResponse {
  oidc::AuthServerConfiguration AuthServerConfiguration;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AuthServerConfiguration", AuthServerConfiguration);
  }
  Result<void> ValidSigningAlgorithm() const { return AuthServerConfiguration.ValidSigningAlgorithm(); }
  Result<void> ValidTtls() const { return AuthServerConfiguration.ValidTtls(); }
  Result<void> Valid() const { return AuthServerConfiguration.Valid(); }
};

// Here the configuration sits under a "configuration" key, unlike in the response above. The two
// JSON shapes are not interchangeable.
struct OidcSetConfigurationRequest {
  AuthServerConfiguration Configuration;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Configuration", Configuration, R"(json:"configuration")");
  }
};

// Carries the complete client record, including its hashed secret. Update is always written, so
// false is stated explicitly.
struct OidcSignSetClientRequest {
  oidc::Client Client;
  bool Update = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Client", Client, R"(json:"client")");
    f("Update", Update, R"(json:"update")");
  }
};

struct OidcSignSetClientResponse {
  std::string SignedSetOidcClientToken;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SignedSetOidcClientToken", SignedSetOidcClientToken, R"(json:"signed_set_oidc_client_token")");
  }
};

// Neither key has omitempty: an empty id is sent as an empty string, not left out.
struct OidcDeleteClientRequest {
  std::string ClientId;
  std::string AccountId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientId", ClientId, R"(json:"client_id")");
    f("AccountId", AccountId, R"(json:"account_id")");
  }
};

// ---- client management (command line and SDK) ----

struct CreateClientInput {
  std::string ItemName;
  std::string Description;
  std::string ProtectionKey;
  std::vector<std::string> Tags;
  // The client settings are embedded among the item's own fields; only the latter are left out
  // when empty.
  oidc::ClientSharedParams ClientSharedParams;
  types::ItemAccessibility ItemAccessibility;
  // Three states: unset, false and true. A plain bool could not tell "not specified" from an
  // explicit false.
  std::optional<bool> ItemProtected;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(json:"item_name,omitempty")");
    f("Description", Description, R"(json:"description,omitempty")");
    f("ProtectionKey", ProtectionKey, R"(json:"protection_key,omitempty")");
    f("Tags", Tags, R"(json:"tags,omitempty")");
    f.Embed("ClientSharedParams", ClientSharedParams);
    f("ItemAccessibility", ItemAccessibility, R"(json:"item_accessibility,omitempty")");
    f("ItemProtected", ItemProtected, R"(json:"item_protected,omitempty")");
    f("ItemCustomFieldsDetails", ItemCustomFieldsDetails, R"(json:"item_custom_fields_details,omitempty")");
  }
};

// Besides the item name and protection key, this carries the full set of client settings. Since
// those are always written, a caller that wants to change one of them should fill in the others
// with their current values, or they go out empty.
struct UpdateClientInput {
  std::string ItemName;
  std::string ProtectionKey;
  oidc::ClientSharedParams ClientSharedParams;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemName", ItemName, R"(json:"item_name,omitempty")");
    f("ProtectionKey", ProtectionKey, R"(json:"protection_key,omitempty")");
    f.Embed("ClientSharedParams", ClientSharedParams);
  }
};

struct RotateClientSecretInput {
  std::string ItemName;
  void Reflect(reflect::DeferredFields auto& f) { f("ItemName", ItemName, R"(json:"item_name,omitempty")"); }
};

// Has no Reflect and is therefore missing from the record list at the end of the header. The item
// can be given by name, numeric id or display id; the numbers start at 0, and nothing here checks
// that one of them was set.
struct GetClientSecretInput {
  std::string ItemName;
  int64_t ItemId = 0;
  std::string DisplayId;
  int32_t Version = 0;
};

struct GetClientSecretOutput {
  std::string ClientSecret;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ClientSecret", ClientSecret, R"(json:"client_secret")");
  }
};

// The one place where the client id and its secret stand together. The stored Client record has a
// field for the hash only.
struct CreateClientOutput {
  std::string ClientId;
  std::string ClientSecret;
  void Reflect(reflect::DeferredFields auto& f) {
    // Passed without a JSON tag, unlike the fields of the records above, so no snake_case key is
    // declared for these two.
    f("ClientId", ClientId);
    f("ClientSecret", ClientSecret);
  }
};

}  // namespace morvelin::oidc

// The type descriptions of these records are compiled once, in oidc.cpp;
// every other unit calls them.
#define MORVELIN_AUTH_OIDC_RECORDS(X)                       \
  X(morvelin::oidc::AccessPermissionAssignment)             \
  X(morvelin::oidc::GroupPermissionAssignment)              \
  X(morvelin::oidc::AccessOrGroupPermissionAssignment)      \
  X(morvelin::oidc::ClientSharedParams)                     \
  X(morvelin::oidc::Client)                                 \
  X(morvelin::oidc::AuthServerConfiguration)                \
  X(morvelin::oidc::OidcGetAuthServerConfigurationResponse) \
  X(morvelin::oidc::OidcSetConfigurationRequest)            \
  X(morvelin::oidc::OidcSignSetClientRequest)               \
  X(morvelin::oidc::OidcSignSetClientResponse)              \
  X(morvelin::oidc::OidcDeleteClientRequest)                \
  X(morvelin::oidc::CreateClientInput)                      \
  X(morvelin::oidc::UpdateClientInput)                      \
  X(morvelin::oidc::RotateClientSecretInput)                \
  X(morvelin::oidc::GetClientSecretOutput)                  \
  X(morvelin::oidc::CreateClientOutput)
// Declares the descriptions as compiled elsewhere, so that including units don't build them again.
// Both this line and the last one in oidc.cpp expand the same list, which keeps declarations and
// definitions in step. A new record with a Reflect method belongs in that list, and the expansion
// stays outside the namespace because the entries are fully qualified.
MORVELIN_AUTH_OIDC_RECORDS(MORVELIN_REFLECT_EXTERN)
