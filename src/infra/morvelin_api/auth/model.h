// Records of the platform's data model that the authentication client sends
// and receives, in their wire forms, and RawJSON, a JSON value carried
// through unchanged (a public JWK, settings this client never looks into).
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
#include "infra/types/item_general_info.h"

namespace morvelin::auth {

// A JSON value kept as its text. Empty text is "no value": written as null
// and left out by omitempty.
struct RawJSON {
  std::string text;
  RawJSON() = default;
  RawJSON(std::string t) : text(std::move(t)) {}
  Result<std::string> MarshalJSON() const { return text.empty() ? std::string("null") : text; }
  Result<void> UnmarshalJSON(std::string_view data) {
    text = std::string(data);
    return {};
  }
  bool IsZero() const { return text.empty(); }
  std::string GoString() const { return text; }
  bool operator==(const RawJSON&) const = default;
};

// A temporary token and when it expires (Unix seconds).
struct GetTempTokenOutput {
  std::string Token;
  int64_t ExpiresAt = 0;
  std::string CSRFToken;
  std::string RecoveryKeyID;
  void Reflect(reflect::Fields& f) {
    f("Token", Token, R"(json:"token")");
    f("ExpiresAt", ExpiresAt, R"(json:"expires_at")");
    f("CSRFToken", CSRFToken, R"(json:"csrf_token,omitempty")");
    f("RecoveryKeyID", RecoveryKeyID, R"(json:"recovery_key_id,omitempty")");
  }
};

struct PossibleAuthenticationsResponse {
  bool MultiPossibleAccounts = false;
  void Reflect(reflect::Fields& f) {
    f("MultiPossibleAccounts", MultiPossibleAccounts, R"(json:"multi_possible_accounts")");
  }
};

struct UpdateJwksFromGwBody {
  std::string JWKs;
  void Reflect(reflect::Fields& f) { f("JWKs", JWKs, R"(json:"jwks")"); }
};

struct ExchangeAuthCodeRequest {
  std::string AuthCode;
  std::string CodeVerifier;
  std::string RedirectURI;
  RawJSON PublicJWK;
  void Reflect(reflect::Fields& f) {
    f("AuthCode", AuthCode, R"(json:"auth_code")");
    f("CodeVerifier", CodeVerifier, R"(json:"code_verifier,omitempty")");
    f("RedirectURI", RedirectURI, R"(json:"redirect_uri,omitempty")");
    f("PublicJWK", PublicJWK, R"(json:"public_jwk,omitempty")");
  }
};

// An access (or a set of sub-claims) assigned to a group or an OIDC client.
struct AccessPermissionAssignment {
  std::string AccessID;
  std::string AccessType;
  std::map<std::string, std::vector<std::string>> SubClaims;
  void Reflect(reflect::Fields& f) {
    f("AccessID", AccessID, R"(json:"access_id,omitempty")");
    f("AccessType", AccessType, R"(json:"access_type,omitempty")");
    f("SubClaims", SubClaims, R"(json:"sub_claims,omitempty")");
  }
};

struct GroupBasicDetails {
  std::string GroupName;
  std::string GroupAlias;
  std::string Description;
  std::vector<AccessPermissionAssignment> UserAssignments;
  bool IsSubclaimsWithOperator = false;
  void Reflect(reflect::Fields& f) {
    f("GroupName", GroupName, R"(json:"group_name,omitempty")");
    f("GroupAlias", GroupAlias, R"(json:"group_alias,omitempty")");
    f("Description", Description, R"(json:"description,omitempty")");
    f("UserAssignments", UserAssignments, R"(json:"user_assignments,omitempty")");
    f("IsSubclaimsWithOperator", IsSubclaimsWithOperator, R"(json:"is_subclaims_with_operator,omitempty")");
  }
};

struct GroupCommon {
  std::string AccountId;
  std::string GroupId;
  auth::GroupBasicDetails GroupBasicDetails;
  void Reflect(reflect::Fields& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("GroupId", GroupId, R"(json:"group_id,omitempty")");
    f.Embed("GroupBasicDetails", GroupBasicDetails);
  }
};

struct SignSetGroupRequest {
  std::optional<GroupCommon> Group;
  bool Update = false;
  void Reflect(reflect::Fields& f) {
    f("Group", Group, R"(json:"group,omitempty")");
    f("Update", Update, R"(json:"update,omitempty")");
  }
};

struct SignSetGroupResponse {
  std::string SignedSetGroupToken;
  void Reflect(reflect::Fields& f) {
    f("SignedSetGroupToken", SignedSetGroupToken, R"(json:"signed_set_group_token")");
  }
};

struct DeleteGroupRequest {
  std::string AccountId;
  std::string GroupId;
  void Reflect(reflect::Fields& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("GroupId", GroupId, R"(json:"group_id")");
  }
};

struct AccountData {
  std::string AccountId;
  std::string Name;
  void Reflect(reflect::Fields& f) {
    f("AccountId", AccountId, R"(json:"account_id")");
    f("Name", Name, R"(json:"name,omitempty")");
  }
};

struct ScopePermissions {
  std::vector<std::string> Item;
  std::vector<std::string> Role;
  std::vector<std::string> AuthMethod;
  std::vector<std::string> Target;
  std::vector<std::string> NotificationForwarders;
  bool IsExceeded = false;
  int PathsLimit = 0;
  void Reflect(reflect::Fields& f) {
    f("Item", Item, R"(json:"item,omitempty")");
    f("Role", Role, R"(json:"role,omitempty")");
    f("AuthMethod", AuthMethod, R"(json:"auth_method,omitempty")");
    f("Target", Target, R"(json:"target,omitempty")");
    f("NotificationForwarders", NotificationForwarders, R"(json:"notification_forwarders,omitempty")");
    f("IsExceeded", IsExceeded, R"(json:"is_exceeded,omitempty")");
    f("PathsLimit", PathsLimit, R"(json:"paths_limit,omitempty")");
  }
};

struct SystemAccessCredsSettings {
  int64_t JwtTtlDefault = 0;
  int64_t JwtTtlMaximum = 0;
  int64_t JwtTtlMinimum = 0;
  void Reflect(reflect::Fields& f) {
    f("JwtTtlDefault", JwtTtlDefault, R"(json:"jwt_ttl_default")");
    f("JwtTtlMaximum", JwtTtlMaximum, R"(json:"jwt_ttl_maximum")");
    f("JwtTtlMinimum", JwtTtlMinimum, R"(json:"jwt_ttl_minimum")");
  }
};

struct MFAInfo {
  types::MFAType MFAType;
  bool IsActive = false;
  void Reflect(reflect::Fields& f) {
    f("MFAType", MFAType, R"(json:"mfa_type")");
    f("IsActive", IsActive, R"(json:"is_active")");
  }
};

// Carried whole, in the service's own form.
using AccountGeneralSettings = RawJSON;
using UniversalIdentityDetails = RawJSON;
using UIDTokenDetails = RawJSON;

}  // namespace morvelin::auth
