// Item kinds and the small enumerations that travel with items.
#pragma once

#include <string>

#include "infra/types/text_types.h"

namespace morvelin::types {

// The kind of an item. QMX keys carry their algorithm name as their type.
struct ItemType : TextType {
  using TextType::TextType;
  bool IsAES() const;
  bool IsRSA() const;
  bool IsKey() const;  // QMX keys: the AES and RSA kinds
  bool IsClassicKey() const;
  bool IsAnyKey() const;  // QMX keys and classic keys
  bool IsStaticSecret() const;
  bool IsDynamicSecret() const;
  bool IsRotatedSecret() const;
  bool IsCertIssuer() const;
  bool IsSSHCertIssuer() const;
  bool IsPKICertIssuer() const;
  bool IsVaultlessTokenizer() const;
  bool IsVaultTokenizer() const;
  bool IsTokenizer() const;
  bool IsCertificate() const;
  bool IsPellowin() const;
  bool IsOidcClient() const;
  bool SupportsQJNSync() const;
  bool IsSupportSetGatewayOnTvxInfo() const;
  bool SupportsItemLocking() const;
};

// The sub-kind of an item ("generic", "password", "file", "ldap", ...).
struct ItemSubType : TextType {
  using TextType::TextType;
  bool IsLdapSubType() const { return *this == "ldap"; }
};

// Where an item lives: 0 regular, 1 personal, 2 sharing. Written as a number.
struct ItemAccessibility {
  int value = 0;
  constexpr ItemAccessibility() = default;
  constexpr ItemAccessibility(int v) : value(v) {}
  // "regular", "personal", "sharing"; empty for any other number.
  std::string String() const;
  std::string GoString() const { return String(); }
  friend constexpr bool operator==(ItemAccessibility a, ItemAccessibility b) = default;
};

// "Enabled", "Disabled", "PendingDeletion".
struct ItemState : TextType {
  using TextType::TextType;
};

// State of an access request; a new request is "pending".
struct AccessRequestStatus : TextType {
  using TextType::TextType;
};

// How an associated item relates to a target ("child": a DNS target serving a
// certificate-authority target).
struct AssocRelationship : TextType {
  using TextType::TextType;
};

}  // namespace morvelin::types

MORVELIN_TEXT_TYPE(morvelin::types::ItemType)
MORVELIN_TEXT_TYPE(morvelin::types::ItemSubType)
MORVELIN_INT_TYPE(morvelin::types::ItemAccessibility)
MORVELIN_TEXT_TYPE(morvelin::types::ItemState)
MORVELIN_TEXT_TYPE(morvelin::types::AccessRequestStatus)
MORVELIN_TEXT_TYPE(morvelin::types::AssocRelationship)

namespace morvelin::types {

namespace item_types {
inline constexpr const char* kStaticSecret = "STATIC_SECRET";
inline constexpr const char* kDynamicSecret = "DYNAMIC_SECRET";
inline constexpr const char* kRotatedSecret = "ROTATED_SECRET";
inline constexpr const char* kClassicKey = "CLASSIC_KEY";
inline constexpr const char* kSSHCertIssuer = "SSH_CERT_ISSUER";
inline constexpr const char* kPKICertIssuer = "PKI_CERT_ISSUER";
inline constexpr const char* kVaultlessTokenizer = "VAULTLESS_TOK";
inline constexpr const char* kVaultTokenizer = "VAULT_TOK";
inline constexpr const char* kCertificate = "CERTIFICATE";
inline constexpr const char* kPellowin = "ESM";
inline constexpr const char* kOidcClient = "OIDC_CLIENT";
}  // namespace item_types

inline constexpr ItemAccessibility kAccessibilityRegular{0};
inline constexpr ItemAccessibility kAccessibilityPersonal{1};
inline constexpr ItemAccessibility kAccessibilitySharing{2};

}  // namespace morvelin::types
