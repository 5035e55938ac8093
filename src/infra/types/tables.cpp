/*
 * Serves fixed lookup sets and compiled patterns through accessor functions, and maps a service
 * address to the code of its environment. The data sits in function-local statics, so callers in
 * other units don't depend on static initialisation order and may keep the returned references.
 * One environment table serves both steps of the tenant lookup: IdentifyTenant searches its
 * address fragments for a code, then GetTag and IsMultiTenant find the row again by that code. An
 * address that matches no row gives an empty code, which has no tag and counts as not shared.
 */
#include "infra/types/tables.h"

#include <cctype>
#include <initializer_list>
#include <vector>

#include "infra/regex/regex.h"

namespace morvelin::types {
namespace {

using Set = std::set<std::string, std::less<>>;

}  // namespace

// The transparent comparator lets a string_view be looked up without building a std::string.
// Matching is exact, so "OIDC" is not in this set.
const Set& SuperAdminAccessRulesTypes() {
  static const Set s{"api_key", "email_pass", "oidc"};
  return s;
}
const Set& GwAssociateAccessRulesTypes() {
  static const Set s{"k8s", "ldap", "kerberos"};
  return s;
}
const Set& VersionSettingsObjectTypes() {
  static const Set s{"noti_forwarder", "target", "static_secret", "rotated_secret"};
  return s;
}
const Set& KVTSupportedProducerTypes() {
  static const Set s{"ssh", "windows", "rdp", "ldap", "linked"};
  return s;
}
const Set& TvxSessionStatuses() {
  static const Set s{"connecting", "connected", "failed", "completed", "terminated", "revoked"};
  return s;
}
const Set& TvxClientTypes() {
  static const Set s{"PortalCli", "PortalWeb", "CLI", "DesktopApp"};
  return s;
}
const std::map<std::string, std::string, std::less<>>& ClientTypeBucketLabels() {
  static const std::map<std::string, std::string, std::less<>> m{
      {"cli", "CLI"},           {"ui", "Console"},          {"gateway-admin", "Gateway Admin"},
      {"mobile", "Mobile App"}, {"extension", "Extension"}, {"sdk", "Gateway API"},
  };
  return m;
}
const Set& GPGClassicKeyTypes() {
  static const Set s{"GPGRSA1024", "GPGRSA2048", "GPGRSA3072", "GPGRSA4096", "GPGEd25519"};
  return s;
}
const Set& ItemSubTypes() {
  static const Set s{"generic", "password", "token", "oauth_client_credentials", "oauth_authorization_code",
                     "file"};
  return s;
}
const Set& ValidDiscoveryTypes() {
  static const Set s{"domain_users", "local_users", "computers", "certificates"};
  return s;
}
const Set& PartialFailureEventTypes() {
  static const Set s{"rotated-secret-partial-failure"};
  return s;
}
const Set& SpInternalKeys() {
  static const Set s{"google", "github"};
  return s;
}

namespace {

const rx::Pattern& BlankTarget() {
  // The anchors turn the search done by Contains into a match of the whole text.
  static const rx::Pattern re("^_blank$");
  return re;
}
const rx::Pattern& NoopenerRel() {
  // Both words are needed, in either order, with one space between them; "noopener" alone does not
  // match.
  static const rx::Pattern re("^(noopener noreferrer|noreferrer noopener)$");
  return re;
}
const rx::Pattern& DomainLike() {
  static const rx::Pattern re(R"(\b(?:[a-z0-9-]+\.)+[a-z]{2,}\b)", true);
  return re;
}
const rx::Pattern& URLLike() {
  // Differs from DomainLike in needing a slash after the last label: "example.com/" matches,
  // "example.com" does not.
  static const rx::Pattern re(R"(\b(?:[a-z0-9-]+\.)+[a-z]{2,}/[^\s]*)", true);
  return re;
}

}  // namespace

bool MatchBlankTarget(std::string_view s) { return BlankTarget().Contains(s); }
bool MatchNoopenerRel(std::string_view s) { return NoopenerRel().Contains(s); }
bool ContainsDomainLike(std::string_view s) { return DomainLike().Contains(s); }
bool ContainsURLLike(std::string_view s) { return URLLike().Contains(s); }

namespace {

// The environments, in the order in which addresses are tested: the first
// environment one of whose fragments the address contains wins. Rows without
// fragments are known by code only (they carry a tag).
struct TenantRow {
  std::string_view code;
  std::vector<std::string_view> fragments;
  char tag;
  bool shared;
};

// Row order decides when an address holds fragments of two rows: "x.eu.dc1.morvelin.io" gives
// "dc1", because that row stands before "eu".
const std::vector<TenantRow>& TenantTable() {
  static const std::vector<TenantRow> rows{
      {"dc1", {"dc1.morvelin.io"}, 'a', false},
      {"dc1-dev", {"dc1-dev.morvelin.io"}, 'b', true},
      {"dc1-stg", {"dc1-stg.morvelin.io"}, 'c', true},
      {"dc2-dev", {"dc2-dev.morvelin.io"}, 'd', false},
      {"dc2", {"dc2.morvelin.io"}, 'e', false},
      {"mte", {"console.morvelin.io", "console.morvelin.com", "console.staging.morvelin.io"}, 'm', true},
      {"eu", {".eu."}, 'f', true},
      {"us", {".us.", ".mus."}, 'g', true},
      {"dc3-dev", {"dc3-dev.morvelin.io"}, 'h', false},
      {"dc3", {"dc3.morvelin.io"}, 'j', false},
      {"dc4", {"dc4.morvelin.io"}, 'n', false},
      {"local", {"127.0.0.1"}, 'l', false},
      {"dc1-acc", {}, 'p', false},
  };
  return rows;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

TenantType IdentifyTenant(std::string_view address) {
  if (address.empty()) return {};
  for (const TenantRow& row : TenantTable()) {
    for (std::string_view frag : row.fragments) {
      if (address.find(frag) != std::string_view::npos) return TenantType(row.code);
    }
  }
  return {};
}

Result<char> TenantType::GetTag() const {
  std::string code = Lower(*this);
  for (const TenantRow& row : TenantTable()) {
    if (row.code == code) return row.tag;
  }
  // The message shows the code as the caller wrote it, not the lowered copy.
  return Fail("undefined tag for tenant type: {}", str());
}

char TenantType::Tag() const {
  auto t = GetTag();
  // Zero can't be mistaken for a tag, since the tags in the table are letters.
  return t ? *t : 0;
}

bool TenantType::IsMTE() const { return *this == "mte"; }

bool TenantType::IsMultiTenant() const {
  for (const TenantRow& row : TenantTable()) {
    if (row.code == *this) return row.shared;
  }
  return false;
}

}  // namespace morvelin::types
