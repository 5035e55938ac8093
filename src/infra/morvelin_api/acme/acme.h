// The ACME state records the account service keeps per certificate issuer
// (nonces, accounts, orders, authorisations, external account bindings), and
// the membership test of an order's authorisations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "core/reflect.h"

namespace morvelin::acme {

// A JSON Web Key (RFC 7517), carried as its JSON text; empty: none.
struct JSONWebKey {
  std::string text;
  Result<std::string> MarshalJSON() const { return text.empty() ? std::string("null") : text; }
  Result<void> UnmarshalJSON(std::string_view data) {
    text = data == "null" ? std::string() : std::string(data);
    return {};
  }
  bool IsZero() const { return text.empty(); }
  std::string GoString() const { return text; }
};

// JSON text inserted into a body unchanged.
using RawJSON = JSONWebKey;

// An ACME identifier: the type ("dns", "ip") and the value.
struct Identifier {
  std::string Type;
  std::string Value;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Type", Type);
    f("Value", Value);
  }
};

struct AccountSelectionInput {
  std::string AcmeAccountId;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AcmeAccountId", AcmeAccountId, R"(json:"acme_account_id,omitempty")");
  }
};

struct CreateOrRotateNonceInput {
  std::string OldNonce;
  void Reflect(reflect::DeferredFields auto& f) { f("OldNonce", OldNonce, R"(json:"old_nonce,omitempty")"); }
};

struct CreateAccountInput {
  JSONWebKey Jwk;
  RawJSON ExternalAccountBindingSignature;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Jwk", Jwk, R"(json:"jwk,omitempty")");
    f("ExternalAccountBindingSignature", ExternalAccountBindingSignature,
      R"(json:"external_account_binding_signature,omitempty")");
  }
};

struct GetAccountInput {
  AccountSelectionInput Selection;
  std::string KeyDigest;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    f("KeyDigest", KeyDigest, R"(json:"key_digest,omitempty")");
  }
};

struct UpdateAccountJwkInput {
  std::string OldJwkDigest;
  JSONWebKey NewJwk;
  void Reflect(reflect::DeferredFields auto& f) {
    f("OldJwkDigest", OldJwkDigest, R"(json:"old_jwk_digest,omitempty")");
    f("NewJwk", NewJwk, R"(json:"new_jwk,omitempty")");
  }
};

struct UpdateAccountInput {
  AccountSelectionInput Selection;
  std::string NewAccountStatus;
  UpdateAccountJwkInput Jwk;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    f("NewAccountStatus", NewAccountStatus, R"(json:"new_account_status,omitempty")");
    f.Embed("UpdateAccountJwkInput", Jwk);
  }
};

struct CreateOrderInput {
  AccountSelectionInput Selection;
  Time NotBefore;
  Time NotAfter;
  std::vector<Identifier> Identifiers;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    f("NotBefore", NotBefore, R"(json:"not_before")");
    f("NotAfter", NotAfter, R"(json:"not_after")");
    f("Identifiers", Identifiers, R"(json:"identifiers,omitempty")");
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
    f("OrderId", OrderId, R"(json:"order_id,omitempty")");
    f("CertificateItemId", CertificateItemId, R"(json:"certificate_item_id,omitempty")");
    f("CertificateItemVersion", CertificateItemVersion, R"(json:"certificate_item_version,omitempty")");
    f("CertificateFingerprint", CertificateFingerprint, R"(json:"certificate_fingerprint,omitempty")");
    f("Status", Status, R"(json:"status,omitempty")");
  }
};

struct GetOrderInput {
  AccountSelectionInput Selection;
  std::string OrderId;
};
struct ListOrdersInput {
  AccountSelectionInput Selection;
};
struct GetCertificateInfoInput {
  AccountSelectionInput Selection;
  std::string OrderId;
  int64_t CertificateItemId = 0;
  int32_t CertificateItemVersion = 0;
  std::string CertificateFingerprint;
};
struct GetAuthzInput {
  AccountSelectionInput Selection;
  std::string AuthzId;
};

struct CreateAuthzInput {
  AccountSelectionInput Selection;
  std::string Uri;
  std::string Type;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    f("Uri", Uri, R"(json:"uri,omitempty")");
    f("Type", Type, R"(json:"type,omitempty")");
  }
};

struct UpdateAuthzInput {
  AccountSelectionInput Selection;
  std::string AuthzId;
  std::string NewStatus;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("AccountSelectionInput", Selection);
    f("AuthzId", AuthzId, R"(json:"authz_id,omitempty")");
    f("NewStatus", NewStatus, R"(json:"new_status,omitempty")");
  }
};

struct Account {
  std::string AccountId;
  JSONWebKey Jwk;
  std::string KeyDigest;
  std::string Status;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountId", AccountId, R"(json:"account_id,omitempty")");
    f("Jwk", Jwk, R"(json:"jwk,omitempty")");
    f("KeyDigest", KeyDigest, R"(json:"key_digest,omitempty")");
    f("Status", Status, R"(json:"status,omitempty")");
  }
};

struct Authz {
  std::string AuthzId;
  std::string Uri;   // the identifier's value: a domain name or an IP address
  std::string Type;  // "dns" or "ip"
  std::string Status;
  void Reflect(reflect::DeferredFields auto& f) {
    f("AuthzId", AuthzId, R"(json:"authz_id,omitempty")");
    f("Uri", Uri, R"(json:"uri,omitempty")");
    f("Type", Type, R"(json:"type,omitempty")");
    f("Status", Status, R"(json:"status,omitempty")");
  }
};

// The authorisations of an order, in the order the service gave them.
struct Authzs : std::vector<Authz> {
  using std::vector<Authz>::vector;
  // A "valid" authorisation of exactly this identifier (type "ip" for an
  // IPv4 or IPv6 address, else "dns"; all compared byte for byte).
  bool Contains(std::string_view identifier) const;
};

struct Order {
  std::string OrderId;
  Authzs Authz;
  Time Expires;
  Time NotBefore;
  Time NotAfter;
  std::string Status;
  int64_t CertificateItemId = 0;
  int32_t CertificateItemVersion = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("OrderId", OrderId, R"(json:"order_id,omitempty")");
    f("Authz", static_cast<std::vector<acme::Authz>&>(Authz), R"(json:"authz,omitempty")");
    f("Expires", Expires, R"(json:"expires,omitempty")");
    f("NotBefore", NotBefore, R"(json:"not_before,omitempty")");
    f("NotAfter", NotAfter, R"(json:"not_after,omitempty")");
    f("Status", Status, R"(json:"status,omitempty")");
    f("CertificateItemId", CertificateItemId, R"(json:"certificate_item_id,omitempty")");
    f("CertificateItemVersion", CertificateItemVersion, R"(json:"certificate_item_version,omitempty")");
  }
};

struct ExternalAccountBinding {
  std::string Kid;
  std::string KeyBase64;
  Time ExpiresAt;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Kid", Kid, R"(json:"kid,omitempty")");
    f("KeyBase64", KeyBase64, R"(json:"key,omitempty")");
    f("ExpiresAt", ExpiresAt, R"(json:"expires_at,omitempty")");
  }
};

struct CreateOrRotateNonceOutput {
  std::string NewNonce;
  void Reflect(reflect::DeferredFields auto& f) { f("NewNonce", NewNonce, R"(json:"new_nonce,omitempty")"); }
};

#define MORVELIN_ACME_WRAPPER(Name, Type, Member, key)            \
  struct Name {                                                   \
    Type Member;                                                  \
    void Reflect(reflect::DeferredFields auto& f) { f(#Member, Member, key); } \
  };
MORVELIN_ACME_WRAPPER(CreateAccountOutput, acme::Account, Account, R"(json:"account,omitempty")")
MORVELIN_ACME_WRAPPER(GetAccountOutput, acme::Account, Account, R"(json:"account,omitempty")")
MORVELIN_ACME_WRAPPER(UpdateAccountOutput, acme::Account, Account, R"(json:"account,omitempty")")
MORVELIN_ACME_WRAPPER(ListAccountsOutput, std::vector<acme::Account>, Accounts,
                      R"(json:"accounts,omitempty")")
MORVELIN_ACME_WRAPPER(CreateOrderOutput, acme::Order, Order, R"(json:"order,omitempty")")
MORVELIN_ACME_WRAPPER(GetOrderOutput, acme::Order, Order, R"(json:"order,omitempty")")
MORVELIN_ACME_WRAPPER(UpdateOrderOutput, acme::Order, Order, R"(json:"order,omitempty")")
MORVELIN_ACME_WRAPPER(ListOrdersOutput, std::vector<acme::Order>, Orders, R"(json:"orders,omitempty")")
MORVELIN_ACME_WRAPPER(CreateAuthzOutput, acme::Authz, Authz, R"(json:"authz,omitempty")")
MORVELIN_ACME_WRAPPER(GetAuthzOutput, acme::Authz, Authz, R"(json:"authz,omitempty")")
MORVELIN_ACME_WRAPPER(UpdateAuthzOutput, acme::Authz, Authz, R"(json:"authz,omitempty")")
MORVELIN_ACME_WRAPPER(GenerateExternalAccountBindingOutput, acme::ExternalAccountBinding,
                      ExternalAccountBinding, R"(json:"external_account_binding,omitempty")")
#undef MORVELIN_ACME_WRAPPER

// Keyed by its field names, matched without regard to letter case.
struct GetCertificateInfoOutput {
  int64_t CertificateItemId = 0;
  int32_t CertificateItemVersion = 0;
  std::string OrderStatus;
  std::string CertificateStatus;
  void Reflect(reflect::DeferredFields auto& f) {
    f("CertificateItemId", CertificateItemId);
    f("CertificateItemVersion", CertificateItemVersion);
    f("OrderStatus", OrderStatus);
    f("CertificateStatus", CertificateStatus);
  }
};

}  // namespace morvelin::acme

// The type descriptions of these records are compiled once, in acme.cpp;
// every other unit calls them.
#define MORVELIN_ACME_RECORDS(X)               \
  X(morvelin::acme::Identifier)                \
  X(morvelin::acme::AccountSelectionInput)     \
  X(morvelin::acme::CreateOrRotateNonceInput)  \
  X(morvelin::acme::CreateAccountInput)        \
  X(morvelin::acme::GetAccountInput)           \
  X(morvelin::acme::UpdateAccountJwkInput)     \
  X(morvelin::acme::UpdateAccountInput)        \
  X(morvelin::acme::CreateOrderInput)          \
  X(morvelin::acme::UpdateOrderInput)          \
  X(morvelin::acme::CreateAuthzInput)          \
  X(morvelin::acme::UpdateAuthzInput)          \
  X(morvelin::acme::Account)                   \
  X(morvelin::acme::Authz)                     \
  X(morvelin::acme::Order)                     \
  X(morvelin::acme::ExternalAccountBinding)    \
  X(morvelin::acme::CreateOrRotateNonceOutput) \
  X(morvelin::acme::GetCertificateInfoOutput)
MORVELIN_ACME_RECORDS(MORVELIN_REFLECT_EXTERN)
