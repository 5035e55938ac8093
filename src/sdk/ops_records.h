// Result records of client operations that the data model does not hold:
// the empty records some operations hand back on success.
#pragma once

#include "core/reflect.h"
#include "infra/types/tokenizers.h"

namespace morvelin::sdk {

// The source of classic-key values that the classic-key encryption
// operations take (sdk/internal/classic_key_crypto.h).
class ClassicKeyFetcher;

// A tokenizer's settings and the key bytes to tokenize with
// (GetVaultlessTokenizerData).
struct VaultlessTokenizerData {
  types::VaultlessTokenizerInfo Info;
  types::Bytes Key;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(Info, R"(json:"info")");
    MV_FIELD(Key, R"(json:"-")");
  }
};

struct UpdateNotiForwarderOutput {
  void Reflect(reflect::Fields&) {}
};
struct DeleteNotiForwarderOutput {
  void Reflect(reflect::Fields&) {}
};
struct UpdateNotiForwarderDetailsOutput {
  void Reflect(reflect::Fields&) {}
};

// Account creation and the administrator's verification tokens.
struct RequestResetAccessKeyVerificationTokenOutput {
  void Reflect(reflect::Fields&) {}
};
struct ValidateAccountOutput {
  void Reflect(reflect::Fields&) {}
};
struct RequestVerificationTokenOutput {
  void Reflect(reflect::Fields&) {}
};

// Roles and their auth-method associations.
struct CreateRoleOutput {
  void Reflect(reflect::Fields&) {}
};
struct CreateRoleComposeOutput {
  void Reflect(reflect::Fields&) {}
};
struct UpdateRoleOutput {
  void Reflect(reflect::Fields&) {}
};
struct DeleteRoleOutput {
  void Reflect(reflect::Fields&) {}
};
struct UpdateRoleAuthMethodAssocOutput {
  void Reflect(reflect::Fields&) {}
};
struct DeleteRoleAuthMethodAssocOutput {
  void Reflect(reflect::Fields&) {}
};

// Auth methods.
struct UpdateAuthMethodOutput {
  void Reflect(reflect::Fields&) {}
};
struct DeleteAuthMethodOutput {
  void Reflect(reflect::Fields&) {}
};
// The kinds whose access-rules update hands back nothing (the key-pair
// kinds have their own records in the data model).
#define MORVELIN_UPDATE_ACCESS_RULES_KINDS_WITHOUT_KEY(X) \
  X(AWSIAM)                                               \
  X(AliCloud)                                             \
  X(AzureAD)                                              \
  X(Cert)                                                 \
  X(GCP)                                                  \
  X(Huawei)                                               \
  X(OAuth2)                                               \
  X(OCI)                                                  \
  X(OIDC)                                                 \
  X(SAML)                                                 \
  X(UniversalIdentity)
#define MORVELIN_DECLARE_EMPTY_RULES_OUTPUT(Kind) \
  struct UpdateAuthMethod##Kind##AccessRulesOutput { \
    void Reflect(reflect::Fields&) {}              \
  };
MORVELIN_UPDATE_ACCESS_RULES_KINDS_WITHOUT_KEY(MORVELIN_DECLARE_EMPTY_RULES_OUTPUT)
#undef MORVELIN_DECLARE_EMPTY_RULES_OUTPUT

// Universal identity tokens.
struct UniversalIdentityRevokeTokenOutput {
  void Reflect(reflect::Fields&) {}
};

}  // namespace morvelin::sdk

// The type descriptions of these records are compiled once, in ops_records_reflect.cpp;
// every other unit calls them.
#define MORVELIN_SDK_OPS_RECORDS(X)                              \
  X(morvelin::sdk::VaultlessTokenizerData)                       \
  X(morvelin::sdk::UpdateNotiForwarderOutput)                    \
  X(morvelin::sdk::DeleteNotiForwarderOutput)                    \
  X(morvelin::sdk::UpdateNotiForwarderDetailsOutput)             \
  X(morvelin::sdk::RequestResetAccessKeyVerificationTokenOutput) \
  X(morvelin::sdk::ValidateAccountOutput)                        \
  X(morvelin::sdk::RequestVerificationTokenOutput)               \
  X(morvelin::sdk::CreateRoleOutput)                             \
  X(morvelin::sdk::CreateRoleComposeOutput)                      \
  X(morvelin::sdk::UpdateRoleOutput)                             \
  X(morvelin::sdk::DeleteRoleOutput)                             \
  X(morvelin::sdk::UpdateRoleAuthMethodAssocOutput)              \
  X(morvelin::sdk::DeleteRoleAuthMethodAssocOutput)              \
  X(morvelin::sdk::UpdateAuthMethodOutput)                       \
  X(morvelin::sdk::DeleteAuthMethodOutput)                       \
  X(morvelin::sdk::UniversalIdentityRevokeTokenOutput)
MORVELIN_SDK_OPS_RECORDS(MORVELIN_REFLECT_EXTERN)
