/*
 * Answers what an item kind is and what it supports by looking its text up in one constant table.
 * Each predicate passes its mask to Has, which gets the kind's bits from Traits and tests for
 * overlap. A text without a row has no bits, so every predicate is false for it. Accessibility
 * names come from a separate switch on the number.
 */
#include "infra/types/item_types.h"

#include <cstdint>
#include <string_view>

namespace morvelin::types {
namespace {

// One bit per predicate of ItemType; each known kind lists its bits.
enum : uint32_t {
  // Each bit must stay distinct: two names sharing one would make their predicates answer alike.
  kAES = 1u << 0,
  kRSA = 1u << 1,
  kClassic = 1u << 2,
  kStatic = 1u << 3,
  kDynamic = 1u << 4,
  kRotated = 1u << 5,
  kSSHIssuer = 1u << 6,
  kPKIIssuer = 1u << 7,
  kVaultless = 1u << 8,
  kVault = 1u << 9,
  kCert = 1u << 10,
  kPellowin = 1u << 11,
  kOidc = 1u << 12,
  kQJNSync = 1u << 13,
  kTvxGateway = 1u << 14,
  kLocking = 1u << 15,
};

struct Row {
  std::string_view value;
  uint32_t traits;
};

// A new kind needs a row here. The texts must agree with the constants in item_types.h, which
// repeat some of them.
constexpr Row kRows[] = {
    {"STATIC_SECRET", kStatic | kQJNSync | kTvxGateway | kLocking},
    {"DYNAMIC_SECRET", kDynamic},
    {"ROTATED_SECRET", kRotated | kQJNSync | kLocking},
    {"CLASSIC_KEY", kClassic},
    {"SSH_CERT_ISSUER", kSSHIssuer | kTvxGateway},
    {"PKI_CERT_ISSUER", kPKIIssuer},
    {"VAULTLESS_TOK", kVaultless},
    {"VAULT_TOK", kVault},
    {"CERTIFICATE", kCert},
    {"ESM", kPellowin},
    {"OIDC_CLIENT", kOidc},
    {"AES128GCM", kAES},
    {"AES256GCM", kAES},
    {"AES128SIV", kAES},
    {"AES256SIV", kAES},
    {"AES128CBC", kAES},
    {"AES256CBC", kAES},
    {"RSA1024", kRSA},
    {"RSA2048", kRSA},
    {"RSA3072", kRSA},
    {"RSA4096", kRSA},
};

// Scans the rows in order for an exact, case-sensitive match, so the first of two equal rows would
// win.
uint32_t Traits(std::string_view v) {
  for (const Row& r : kRows) {
    if (r.value == v) return r.traits;
  }
  return 0;
}

// One shared bit is enough, not the whole mask: RSA2048 carries 2, and 2 & (1 | 2) is 2, so IsKey
// holds.
bool Has(const ItemType& t, uint32_t bits) { return (Traits(t) & bits) != 0; }

}  // namespace

bool ItemType::IsAES() const { return Has(*this, kAES); }
bool ItemType::IsRSA() const { return Has(*this, kRSA); }
bool ItemType::IsKey() const { return Has(*this, kAES | kRSA); }
bool ItemType::IsClassicKey() const { return Has(*this, kClassic); }
bool ItemType::IsAnyKey() const { return Has(*this, kAES | kRSA | kClassic); }
bool ItemType::IsStaticSecret() const { return Has(*this, kStatic); }
bool ItemType::IsDynamicSecret() const { return Has(*this, kDynamic); }
bool ItemType::IsRotatedSecret() const { return Has(*this, kRotated); }
bool ItemType::IsCertIssuer() const { return Has(*this, kSSHIssuer | kPKIIssuer); }
bool ItemType::IsSSHCertIssuer() const { return Has(*this, kSSHIssuer); }
bool ItemType::IsPKICertIssuer() const { return Has(*this, kPKIIssuer); }
bool ItemType::IsVaultlessTokenizer() const { return Has(*this, kVaultless); }
bool ItemType::IsVaultTokenizer() const { return Has(*this, kVault); }
bool ItemType::IsTokenizer() const { return Has(*this, kVaultless | kVault); }
bool ItemType::IsCertificate() const { return Has(*this, kCert); }
bool ItemType::IsPellowin() const { return Has(*this, kPellowin); }
bool ItemType::IsOidcClient() const { return Has(*this, kOidc); }
bool ItemType::SupportsQJNSync() const { return Has(*this, kQJNSync); }
bool ItemType::IsSupportSetGatewayOnTvxInfo() const { return Has(*this, kTvxGateway); }
// True for static and rotated secrets, whose rows carry this bit beside their kind's own.
bool ItemType::SupportsItemLocking() const { return Has(*this, kLocking); }

std::string ItemAccessibility::String() const {
  switch (value) {
    case 0:
      return "regular";
    case 1:
      return "personal";
    case 2:
      return "sharing";
    default:
      // Negative numbers and those above 2 end here, so callers get empty text rather than an
      // error.
      return "";
  }
}

}  // namespace morvelin::types
