// The OAuth2/JWT auth method's verifier: a JWT of an outside identity
// provider checked against the method's rules (issuer, key set, audience,
// client ids, claim values), and the token's claims flattened into
// sub-claims for the role associations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "identity_checks/oauth2/jwks.h"
#include "infra/authentication/subclaims.h"
#include "infra/http_ex/context.h"
#include "infra/http_ex/http_client.h"
#include "infra/types/auth_methods.h"
#include "infra/types/identity_proofs.h"

namespace morvelin::cache {
class LRUStore;
}

namespace morvelin::authentication::oauth2 {

// Where the verifier finds the keys that may have signed a token.
class KeySet {
 public:
  virtual ~KeySet() = default;
  // The token's payload once a key verifies its signature.
  virtual Result<std::string> VerifySignature(const http_ex::CancelContext& ctx, std::string_view jwt) = 0;
};

class InMemoryKeySet : public KeySet {
 public:
  explicit InMemoryKeySet(std::vector<JSONWebKey> keys) : JWK(std::move(keys)) {}
  Result<std::string> VerifySignature(const http_ex::CancelContext& ctx, std::string_view jwt) override;
  std::vector<JSONWebKey> JWK;
};

// The key set document of a URI, fetched when first needed and again when
// no held key verifies a token.
class RemoteKeySet : public KeySet {
 public:
  explicit RemoteKeySet(std::string uri) : uri_(std::move(uri)) {}
  Result<std::string> VerifySignature(const http_ex::CancelContext& ctx, std::string_view jwt) override;

 private:
  Result<std::vector<JSONWebKey>> fetch(const http_ex::CancelContext& ctx);
  std::string uri_;
  std::mutex mu_;
  std::vector<JSONWebKey> keys_;
  bool fetched_ = false;
};

class OAuth2 {
 public:
  virtual ~OAuth2() = default;
  virtual Result<types::OAuth2ResourceParams> Authenticate(std::string_view jwt,
                                                           const types::OAuth2AccessRules* rules) = 0;
};

class OAuth2Impl : public OAuth2 {
 public:
  OAuth2Impl();
  ~OAuth2Impl() override;
  Result<types::OAuth2ResourceParams> Authenticate(std::string_view jwt,
                                                   const types::OAuth2AccessRules* rules) override;

  std::unique_ptr<cache::LRUStore> ch;  // JWKS URI -> key set, 2 hours
  std::function<std::shared_ptr<KeySet>(const std::string& uri)> newRemoteKeySetFunc;
  std::function<std::shared_ptr<KeySet>(std::vector<JSONWebKey>)> newInMemoryKeySetFunc;
  int64_t leeway = 120;
  // The clock, in Unix seconds (tests replace it).
  std::function<double()> now;

 private:
  std::shared_ptr<KeySet> getRemoteKeySet(const std::string& uri);
};

// A verifier with its own empty key-set cache.
std::unique_ptr<OAuth2> NewOAuth2();

// The token's claims, unverified, flattened: name to values.
Result<SubClaims> BuildMapSubClaimsFromJwt(std::string_view jwt);

// The role ids of the associations whose sub-claim conditions the claims
// meet, in list order.
std::vector<int64_t> AccumulateMatchingRoleIds(const std::vector<types::AuthMethodRoleAssociation>& assocs,
                                               const SubClaims& subClaims,
                                               const std::vector<std::string>& delimiters, std::string_view accessId);

// Internals, for the tests and the fuzz target: claims flattened with a
// depth limit of 5.
std::vector<types::OAuth2CustomClaim> FlattenClaims(const AnyMap& claims);

// Tests: the options of the client that fetches key sets.
void SetKeySetClientOptionsForTesting(std::optional<http_ex::ClientOptions> opts);

}  // namespace morvelin::authentication::oauth2
