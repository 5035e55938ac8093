// The credentials records the authentication service hands out, the claims
// of the platform's own tokens, and the helpers that read credentials from a
// browser callback or an access id from a token without verifying it. The
// command-line program and the gateway keep credentials in these JSON forms.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/auth/model.h"
#include "infra/types/access_types.h"
#include "infra/types/item_general_info.h"
#include "infra/types/jwt_claims.h"

namespace morvelin::auth {

// The three credentials of one identity: for the authentication, account and
// key-fragment services.
struct SystemAccessCredentialsReplyObj {
  std::string AuthAccessCredentials;
  std::string DUZAccessCredentials;
  std::string KFMsAccessCredentials;
  int64_t Expiry = 0;  // Unix seconds
  std::string Token;
  types::MFAType RequiredMFA;
  bool NeedMfaAppFirstConfig = false;
  std::string AccessId;
  std::string CSRFToken;
  std::string RecoveryKeyID;
  std::string UniqueId;
  std::map<std::string, std::vector<std::string>> SubClaims;

  void Reflect(reflect::DeferredFields auto& f) {
    f("AuthAccessCredentials", AuthAccessCredentials, R"(json:"auth_creds")");
    f("DUZAccessCredentials", DUZAccessCredentials, R"(json:"duz_creds")");
    f("KFMsAccessCredentials", KFMsAccessCredentials, R"(json:"kfm_creds")");
    f("Expiry", Expiry, R"(json:"expiry")");
    f("Token", Token, R"(json:"token")");
    f("RequiredMFA", RequiredMFA, R"(json:"required_mfa,omitempty")");
    f("NeedMfaAppFirstConfig", NeedMfaAppFirstConfig, R"(json:"need_mfa_app_first_config,omitempty")");
    f("AccessId", AccessId, R"(json:"access_id,omitempty")");
    f("CSRFToken", CSRFToken, R"(json:"csrf_token,omitempty")");
    f("RecoveryKeyID", RecoveryKeyID, R"(json:"recovery_key_id,omitempty")");
    f("UniqueId", UniqueId, R"(json:"unique_id,omitempty")");
    f("SubClaims", SubClaims, R"(json:"sub_claims,omitempty")");
  }

  // No account-service credentials, but both a unique id and an access id.
  bool IsOfflinePlaceholder() const;
  // The access id these credentials belong to ("" when it cannot be told).
  std::string ResolveAccessId() const;
  // From now until Expiry (negative when past).
  Duration GetCredDuration() const;
  // The JSON form.
  Result<std::string> MarshalBinary() const;
  bool operator==(const SystemAccessCredentialsReplyObj&) const = default;
};

// ResolveAccessId of an absent record is "".
std::string ResolveAccessId(const SystemAccessCredentialsReplyObj* creds);

// Credentials of one service.
struct CredentialsReplyObj {
  std::string Credentials;
  int64_t Expiry = 0;
  std::string Token;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Credentials", Credentials, R"(json:"credential")");
    f("Expiry", Expiry, R"(json:"expiry")");
    f("Token", Token, R"(json:"token,omitempty")");
  }
  bool operator==(const CredentialsReplyObj&) const = default;
};

// Body of the temporary-token requests: the credentials' keys at the top
// level, then the optional public JWK.
struct GetTempTokenRequest {
  SystemAccessCredentialsReplyObj Creds;
  RawMessage PublicJWK;
  bool CSRFResync = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("SystemAccessCredentialsReplyObj", Creds);
    f("PublicJWK", PublicJWK, R"(json:"public_jwk,omitempty")");
    f("CSRFResync", CSRFResync, R"(json:"csrf_resync,omitempty")");
  }
  bool IsOfflinePlaceholder() const { return Creds.IsOfflinePlaceholder(); }
  std::string ResolveAccessId() const { return Creds.ResolveAccessId(); }
  Duration GetCredDuration() const { return Creds.GetCredDuration(); }
  Result<std::string> MarshalBinary() const { return Creds.MarshalBinary(); }
};

// The `typ` of the platform's own tokens.
inline constexpr std::string_view kTokenTypeMorvelinAuth = "morvelin-auth";

// The claims of a platform token.
struct Claims {
  std::string AccessId;
  types::AccessRulesType AccessRulesType;
  std::string SigningKeyId;
  std::string Nonce;
  std::string Type;
  std::string SubjectParams;
  std::string Attaches;
  std::string TokenType;
  std::string OriginalClientIP;
  std::string UniqueId;
  bool IsShareContext = false;
  std::string ImpersonationOriginalAccessID;
  std::vector<types::Product> ProductTypes;
  types::StandardClaims StandardClaims;
  std::string SessionID;
  std::string ClientAuthName;

  void Reflect(reflect::DeferredFields auto& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("AccessRulesType", AccessRulesType, R"(json:"access_rules_type")");
    f("SigningKeyId", SigningKeyId, R"(json:"signing_key_id")");
    f("Nonce", Nonce, R"(json:"nonce")");
    f("Type", Type, R"(json:"typ")");
    f("SubjectParams", SubjectParams, R"(json:"sub_params")");
    f("Attaches", Attaches, R"(json:"attaches")");
    f("TokenType", TokenType, R"(json:"token_type")");
    f("OriginalClientIP", OriginalClientIP, R"(json:"original_client_ip")");
    f("UniqueId", UniqueId, R"(json:"unique_id")");
    f("IsShareContext", IsShareContext, R"(json:"is_share_context")");
    f("ImpersonationOriginalAccessID", ImpersonationOriginalAccessID,
      R"(json:"impersonation_original_access_id,omitempty")");
    f("ProductTypes", ProductTypes, R"(json:"product_types")");
    f.Embed("StandardClaims", StandardClaims);
    f("SessionID", SessionID, R"(json:"session_id")");
    f("ClientAuthName", ClientAuthName, R"(json:"client_auth_name")");
  }

  // The standard claims against the clock, then the token type: a
  // "morvelin-auth" token needs a 16-digit hexadecimal nonce.
  Result<void> Valid() const;
  Result<void> Valid(int64_t nowUnix) const;

  // Checks of the standard claims; an empty or zero claim passes unless
  // `required`.
  bool VerifyAudience(std::string_view cmp, bool required) const;
  bool VerifyIssuer(std::string_view cmp, bool required) const;
  bool VerifyExpiresAt(int64_t cmp, bool required) const;
  bool VerifyIssuedAt(int64_t cmp, bool required) const;
  bool VerifyNotBefore(int64_t cmp, bool required) const;
};

// A verified platform token: its text, header, claims and signature.
struct Token {
  std::string Raw;
  AnyMap Header;
  auth::Claims Claims;
  std::string Signature;
  bool Valid = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Raw", Raw, "");
    f("Header", Header, "");
    f("Claims", Claims, "");
    f("Signature", Signature, "");
    f("Valid", Valid, "");
  }
};

// The request-context key under which a service keeps the caller's Token.
inline constexpr std::string_view kCredsTokenContextKey = "creds_token_context_key";

// The claims of a JWT, read without any signature or validity check.
Result<Claims> ParseUnvalidatedClaimsFromJWT(std::string_view token);

// The credentials a browser login hands back in a query parameter: either a
// temporary-token reply (token and expires_at) or a whole credentials record
// with a token and an expiry.
Result<SystemAccessCredentialsReplyObj> ParseCredsQueryParamToSystemAccessCreds(std::string_view text);

}  // namespace morvelin::auth

// The type descriptions of these records are compiled once, in creds.cpp;
// every other unit calls them.
#define MORVELIN_AUTH_CREDS_RECORDS(X)               \
  X(morvelin::auth::SystemAccessCredentialsReplyObj) \
  X(morvelin::auth::CredentialsReplyObj)             \
  X(morvelin::auth::GetTempTokenRequest)             \
  X(morvelin::auth::Claims)                          \
  X(morvelin::auth::Token)
MORVELIN_AUTH_CREDS_RECORDS(MORVELIN_REFLECT_EXTERN)
