// Claims of the Kubernetes and LDAP authentication tokens that a gateway
// issues.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "infra/types/auth_methods.h"
#include "infra/types/client_types.h"
#include "infra/types/identity_proofs.h"
#include "infra/types/jwt_claims.h"
#include "infra/types/text_types.h"

namespace morvelin::types {

struct KubernetesClaims {
  std::string AccessID;
  std::string Nonce;
  types::TokenType TokenType;
  types::KubernetesResourceParams KubernetesResourceParams;
  types::StandardClaims StandardClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(Nonce, R"(json:"nonce")");
    MV_FIELD(TokenType, R"(json:"token_type")");
    MV_EMBED(KubernetesResourceParams);
    MV_EMBED(StandardClaims);
  }
  // The registered claims first (at `nowUnix`), then the token type "k8s".
  Result<void> Valid(int64_t nowUnix) const;
  Result<void> Valid() const;
};

struct LDAPClaims {
  std::string AccessID;
  std::string SigningKeyID;
  std::string Nonce;
  types::TokenType TokenType;
  std::vector<LDAPCustomClaim> CustomClaims;
  types::StandardClaims StandardClaims;
  void Reflect(reflect::DeferredFields auto& f) {
    MV_FIELD(AccessID, R"(json:"access_id")");
    MV_FIELD(SigningKeyID, R"(json:"signing_key_id")");
    MV_FIELD(Nonce, R"(json:"nonce")");
    MV_FIELD(TokenType, R"(json:"token_type")");
    MV_FIELD(CustomClaims, R"(json:"custom_claims")");
    MV_EMBED(StandardClaims);
  }
  // The registered claims first (at `nowUnix`), then the token type "ldap".
  Result<void> Valid(int64_t nowUnix) const;
  Result<void> Valid() const;
};

}  // namespace morvelin::types

// The type descriptions of these records are compiled once, in gateway_tokens.cpp;
// every other unit calls them.
#define MORVELIN_TYPES_GATEWAY_TOKENS_RECORDS(X) \
  X(morvelin::types::KubernetesClaims)           \
  X(morvelin::types::LDAPClaims)
MORVELIN_TYPES_GATEWAY_TOKENS_RECORDS(MORVELIN_REFLECT_EXTERN)
