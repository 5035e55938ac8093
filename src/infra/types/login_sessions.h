// Browser-login state (OIDC and SAML, also through a gateway), the PKCE
// challenge kept with an authorisation code, the code exchange, short-lived
// credentials and the records of a second login factor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "infra/types/client_types.h"
#include "infra/types/item_general_info.h"
#include "infra/types/raw_message.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

// A built-in identity provider of the platform ("google" or "github").
struct SpInternalKey : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::SpInternalKey)

namespace morvelin::types {

// Kept between the redirect to the identity provider and the callback.
struct LoginSession {
  std::string State;
  std::string AccessId;
  std::string RedirectUriAfterCallback;
  bool IsUseShortToken = false;
  std::string Product;
  std::string ResponseMode;
  std::optional<InitiationContext> PARContext;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(State, R"(json:"state,omitempty")");
    MV_FIELD(AccessId, R"(json:"access_id")");
    MV_FIELD(RedirectUriAfterCallback, R"(json:"redirect_uri")");
    MV_FIELD(IsUseShortToken, R"(json:"is_short_token,omitempty")");
    MV_FIELD(Product, R"(json:"product,omitempty")");
    MV_FIELD(ResponseMode, R"(json:"response_mode,omitempty")");
    MV_FIELD(PARContext, R"(json:"par_context,omitempty")");
  }
};

struct OIDCGatewayLoginState {
  types::LoginSession LoginSession;
  std::string Nonce;
  SpInternalKey Sp;
  std::string OriginalClientIP;
  std::string ClientType;
  bool EnforceClientType = false;
  bool IsOfflineAuth = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(LoginSession);
    MV_FIELD(Nonce, R"(json:"nonce")");
    MV_FIELD(Sp, R"(json:"sp,omitempty")");
    MV_FIELD(OriginalClientIP, R"(json:"original_client_ip,omitempty")");
    MV_FIELD(ClientType, R"(json:"client_type,omitempty")");
    MV_FIELD(EnforceClientType, R"(json:"enforce_client_type,omitempty")");
    MV_FIELD(IsOfflineAuth, R"(json:"is_offline_auth,omitempty")");
  }
};

struct SAMLGatewayLoginState {
  types::LoginSession LoginSession;
  std::string RequestID;
  std::string OriginalClientIP;
  std::string ClientType;
  bool EnforceClientType = false;
  bool IsOfflineAuth = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(LoginSession);
    MV_FIELD(RequestID, R"(json:"request_id")");
    MV_FIELD(OriginalClientIP, R"(json:"original_client_ip,omitempty")");
    MV_FIELD(ClientType, R"(json:"client_type,omitempty")");
    MV_FIELD(EnforceClientType, R"(json:"enforce_client_type,omitempty")");
    MV_FIELD(IsOfflineAuth, R"(json:"is_offline_auth,omitempty")");
  }
};

struct PKCEChallenge {
  std::string CodeChallenge;
  std::string CodeChallengeMethod;
  std::string RedirectURI;
  std::string AccessID;
  std::string Tenant;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(CodeChallenge, R"(json:"code_challenge,omitempty")");
    MV_FIELD(CodeChallengeMethod, R"(json:"code_challenge_method,omitempty")");
    MV_FIELD(RedirectURI, R"(json:"redirect_uri,omitempty")");
    MV_FIELD(AccessID, R"(json:"access_id,omitempty")");
    MV_FIELD(Tenant, R"(json:"tenant,omitempty")");
  }
};

// Short-lived credentials and when they expire (Unix seconds).
struct GetTempTokenOutput {
  std::string Token;
  int64_t ExpiresAt = 0;
  std::string CSRFToken;
  std::string RecoveryKeyID;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Token, R"(json:"token")");
    MV_FIELD(ExpiresAt, R"(json:"expires_at")");
    MV_FIELD(CSRFToken, R"(json:"csrf_token,omitempty")");
    MV_FIELD(RecoveryKeyID, R"(json:"recovery_key_id,omitempty")");
  }
};

struct AuthCodeRecord {
  std::string AccessId;
  std::string UniqueIdName;
  std::string UniqueIdValue;
  std::optional<types::PKCEChallenge> PKCEChallenge;
  std::optional<GetTempTokenOutput> Creds;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessId, R"(json:"access_id,omitempty")");
    MV_FIELD(UniqueIdName, R"(json:"unique_id_name,omitempty")");
    MV_FIELD(UniqueIdValue, R"(json:"unique_id_value,omitempty")");
    MV_FIELD(PKCEChallenge, R"(json:"pkce_challenge,omitempty")");
    MV_FIELD(Creds, R"(json:"creds,omitempty")");
  }
};

struct ExchangeAuthCodeRequest {
  std::string AuthCode;
  std::string CodeVerifier;
  std::string RedirectURI;
  RawMessage PublicJWK;  // carried through as given
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AuthCode, R"(json:"auth_code")");
    MV_FIELD(CodeVerifier, R"(json:"code_verifier,omitempty")");
    MV_FIELD(RedirectURI, R"(json:"redirect_uri,omitempty")");
    MV_FIELD(PublicJWK, R"(json:"public_jwk,omitempty")");
  }
};

struct PossibleAuthenticationsResponse {
  bool MultiPossibleAccounts = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MultiPossibleAccounts, R"(json:"multi_possible_accounts")");
  }
};

// ---- second factor ----

struct MFAInfo {
  types::MFAType MFAType;
  bool IsActive = false;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(MFAType, R"(json:"mfa_type")");
    MV_FIELD(IsActive, R"(json:"is_active")");
  }
};

struct CreateMFARequestBodyParams {
  MFAType Type;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(Type, R"(json:"mfa_type")"); }
};

struct CreateMFAOutput {
  std::string QRCode;
  std::string Secret;
  MFAType Type;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(QRCode, R"(json:"qr_code")");
    MV_FIELD(Secret, R"(json:"secret")");
    MV_FIELD(Type, R"(json:"mfa_type")");
  }
};

struct VerifyMFARequestBodyParams {
  std::string OTP;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(OTP, R"(json:"otp")"); }
};

struct DeleteMFARequestBodyParams {
  std::string OTP;
  void Reflect(reflect::DeferredFields auto& f) { MV_FIELD(OTP, R"(json:"otp")"); }
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in login_sessions_reflect.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_LOGIN_SESSIONS_RECORDS(X)      \
  X(morvelin::types::LoginSession)                    \
  X(morvelin::types::OIDCGatewayLoginState)           \
  X(morvelin::types::SAMLGatewayLoginState)           \
  X(morvelin::types::PKCEChallenge)                   \
  X(morvelin::types::GetTempTokenOutput)              \
  X(morvelin::types::AuthCodeRecord)                  \
  X(morvelin::types::ExchangeAuthCodeRequest)         \
  X(morvelin::types::PossibleAuthenticationsResponse) \
  X(morvelin::types::MFAInfo)                         \
  X(morvelin::types::CreateMFARequestBodyParams)      \
  X(morvelin::types::CreateMFAOutput)                 \
  X(morvelin::types::VerifyMFARequestBodyParams)      \
  X(morvelin::types::DeleteMFARequestBodyParams)
MORVELIN_TYPES_LOGIN_SESSIONS_RECORDS(MORVELIN_REFLECT_EXTERN)
