/*
 * Answers every question about a target kind from two constant tables, one with trait bits per
 * kind and one with certificate lifetimes. The predicates look up their kind's bits and test one
 * of them, while the lifetime check and its description share a single row, so the two stay in
 * step. A kind found in neither table is not an error: its predicates are false and no lifetime is
 * accepted. The lists of kinds are built from the trait table on first use, and the remaining
 * functions turn user text into connection and format types.
 */
#include "infra/types/target_types.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

namespace morvelin::types {
namespace {

// Each trait needs a bit of its own, because a row combines them with | and a predicate tests
// exactly one.
enum : uint32_t {
  kWebDefault = 1u << 0,
  kLinkable = 1u << 1,
  kParentOk = 1u << 2,
  kWinOrSsh = 1u << 3,
  kRdpParent = 1u << 4,
  kMultiKMS = 1u << 5,
  kPublicCA = 1u << 6,
  kLinked = 1u << 7,
  kGraceCatchUp = 1u << 8,
  kSsh = 1u << 9,
  kLdap = 1u << 10,
  kMs = 1u << 11,
  kRdp = 1u << 12,
};

struct Row {
  std::string_view value;
  uint32_t traits;
};

// The 54 kinds in their defining order, with the predicates true for each.
constexpr Row kRows[] = {
    {"mysql", kLinkable},
    {"mssql", kLinkable | kParentOk | kMs},
    {"hanadb", kLinkable},
    {"postgres", kLinkable},
    {"mongodb", kLinkable},
    {"aerospike", 0},
    {"snowflake", 0},
    {"cassandra", kLinkable},
    {"oracle", kLinkable},
    {"redshift", kLinkable},
    {"redis", kLinkable},
    {"artifactory", 0},
    {"chef", 0},
    {"aws", kMultiKMS | kGraceCatchUp},
    {"alicloud", kGraceCatchUp},
    {"azure", kWebDefault | kMultiKMS | kGraceCatchUp},
    {"rabbitmq", 0},
    {"ssh", kWebDefault | kLinkable | kParentOk | kWinOrSsh | kRdpParent | kSsh},
    {"web", 0},
    {"gke", 0},
    {"eks", 0},
    {"k8s", 0},
    {"venafi", 0},
    {"zerossl", kPublicCA},
    {"globalsign", kPublicCA},
    {"globalsign_atlas", kPublicCA},
    {"godaddy", kPublicCA},
    {"sectigo", kPublicCA},
    {"gcp", kMultiKMS | kGraceCatchUp},
    {"github", 0},
    {"gitlab", 0},
    {"atlassian", 0},
    {"dockerhub", 0},
    {"cloudflare", 0},
    {"custom-dns", 0},
    {"salesforce", kMultiKMS},
    {"ping", 0},
    {"linked", kParentOk | kLinked},
    {"windows", kWebDefault | kLinkable | kParentOk | kWinOrSsh | kRdpParent | kMs | kRdp},
    {"ldap", kLinkable | kRdpParent | kLdap | kRdp},
    {"hashi_vault", 0},
    {"openai", 0},
    {"gemini", 0},
    {"anthropic", 0},
    {"grok", 0},
    {"bedrock", 0},
    {"custom-llm", 0},
    {"lets-encrypt", kPublicCA},
    {"google-trust", kPublicCA},
    {"digicert", kPublicCA},
    {"splunk", 0},
    {"okta", 0},
    {"keycloak", 0},
    {"f5-big-ip", kLinkable},
};

// The match is exact and case-sensitive: "ssh" finds its row, "SSH" gets 0 and so fails every
// predicate.
uint32_t Traits(std::string_view v) {
  for (const Row& r : kRows) {
    if (r.value == v) return r.traits;
  }
  return 0;
}

bool Has(const TargetType& t, uint32_t bit) { return (Traits(t) & bit) != 0; }

// Lifetimes are counted in seconds, so 90 * kDay is 7776000.
constexpr int64_t kDay = 86400;

// Certificate lifetimes accepted by the certificate-authority kinds.
enum class TTLRule { Multiple, Range, Either, Any };
// The rule decides how a and b are read: a step with b unused, two inclusive bounds, two exact
// values, or nothing at all.
struct TTLRow {
  std::string_view kind;
  TTLRule rule;
  int64_t a, b;
  std::string_view text;
};
// Holds the same kinds that carry kPublicCA above; a new one needs a row in both tables, or its
// lifetimes are all refused. The placeholders in a text must fit the rule, one for Multiple and
// two for Range or Either, as they are checked only at run time.
constexpr TTLRow kTTLRows[] = {
    {"godaddy", TTLRule::Multiple, 365 * kDay, 0, "multiples of {}"},
    {"sectigo", TTLRule::Range, 30 * kDay, 199 * kDay, "{} <= TTL <= {}"},
    {"zerossl", TTLRule::Either, 90 * kDay, 200 * kDay, "{} or {}"},
    {"globalsign", TTLRule::Range, 30 * kDay, 397 * kDay, "{} <= TTL <= {}"},
    {"digicert", TTLRule::Range, 30 * kDay, 90 * kDay, "{} <= TTL <= {} (certificate issued for 90 days)"},
    {"google-trust", TTLRule::Range, 30 * kDay, 90 * kDay,
     "{} <= TTL <= {} (certificate issued for 90 days)"},
    {"lets-encrypt", TTLRule::Range, 30 * kDay, 90 * kDay,
     "{} <= TTL <= {} (certificate issued for 90 days)"},
    {"globalsign_atlas", TTLRule::Any, 0, 0, ""},
};

const TTLRow* FindTTLRow(std::string_view kind) {
  for (const TTLRow& r : kTTLRows) {
    if (r.kind == kind) return &r;
  }
  return nullptr;
}

}  // namespace

bool TargetType::IsDefaultAccessWebCategoryTrue() const { return Has(*this, kWebDefault); }
bool TargetType::IsLinkedAbleTargetType() const { return Has(*this, kLinkable); }
bool TargetType::CanHaveParentTarget() const { return Has(*this, kParentOk); }
bool TargetType::IsWindowsTargetOrSshTarget() const { return Has(*this, kWinOrSsh); }
bool TargetType::IsTvxRdpCapableParentType() const { return Has(*this, kRdpParent); }
bool TargetType::IsMultiCloudKMS() const { return Has(*this, kMultiKMS); }
bool TargetType::IsPublicCA() const { return Has(*this, kPublicCA); }
bool TargetType::IsLinkedTargetType() const { return Has(*this, kLinked); }
bool TargetType::SupportsRotatorGraceCatchUp() const { return Has(*this, kGraceCatchUp); }
bool TargetType::IsSshTargetType() const { return Has(*this, kSsh); }
bool TargetType::IsLdapTargetType() const { return Has(*this, kLdap); }
bool TargetType::IsMsTarget() const { return Has(*this, kMs); }
bool TargetType::IsRdpRelated() const { return Has(*this, kRdp); }

bool TargetType::CheckIsValidTTL(int64_t ttl) const {
  const TTLRow* r = FindTTLRow(*this);
  if (r == nullptr) return false;
  switch (r->rule) {
    case TTLRule::Multiple:
      // The lower bound keeps out zero and negative values, which could pass the remainder test.
      // With a step of 31536000, 63072000 is accepted and 40000000 is not.
      return ttl >= r->a && ttl % r->a == 0;
    case TTLRule::Range:
      // Both ends count: for "sectigo", 2592000 and 17193600 pass, and one second more fails.
      return ttl >= r->a && ttl <= r->b;
    case TTLRule::Either:
      return ttl == r->a || ttl == r->b;
    case TTLRule::Any:
      return true;
  }
  return false;
}

// The numbers are plain seconds, for example "multiples of 31536000" or "7776000 or 17280000". An
// empty result can mean either an unknown kind or one that accepts any lifetime, so only
// CheckIsValidTTL tells them apart.
std::string TargetType::SupportedTTLsSprint() const {
  const TTLRow* r = FindTTLRow(*this);
  if (r == nullptr || r->rule == TTLRule::Any) return "";
  if (r->rule == TTLRule::Multiple) return fmt::format(fmt::runtime(r->text), r->a);
  return fmt::format(fmt::runtime(r->text), r->a, r->b);
}

// Built once, on the first call; the returned reference stays valid until the program exits.
const std::vector<TargetType>& AllTargetTypesInOrder() {
  static const std::vector<TargetType> all = [] {
    std::vector<TargetType> v;
    for (const Row& r : kRows) v.emplace_back(r.value);
    return v;
  }();
  return all;
}

// Iteration follows the sorted keys, not the table, so use AllTargetTypesInOrder where the
// defining order matters.
const std::map<std::string, TargetType>& AllTargetTypes() {
  static const std::map<std::string, TargetType> all = [] {
    std::map<std::string, TargetType> m;
    for (const Row& r : kRows) m.emplace(std::string(r.value), TargetType(r.value));
    return m;
  }();
  return all;
}

// User text is written with a dash and the stored value with an underscore: "parent-target"
// becomes "parent_target", while "parent_target" as input is refused.
Result<TargetAuthType> ConvertConnectionStringToType(std::string_view s) {
  if (s.empty() || s == "credentials") return TargetAuthType("credentials");
  if (s == "wallet") return TargetAuthType("wallet");
  if (s == "parent-target") return TargetAuthType("parent_target");
  if (s == "cloud-identity") return TargetAuthType("cloud_identity");
  return Fail("invalid connection type: {}", s);
}

// The empty value fails here, whereas ValidateTargetFormatType turns it into "linked"; convert
// user text before checking it.
Result<void> TargetFormatType::IsValid() const {
  if (*this == "linked" || *this == "regular") return {};
  return Fail("invalid TargetFormatType");
}

Result<TargetFormatType> ValidateTargetFormatType(std::string_view s) {
  if (s.empty()) return TargetFormatType("linked");
  if (s == "linked" || s == "regular") return TargetFormatType(s);
  return Fail("invalid target format type - could be {} or {}", "linked", "regular");
}

}  // namespace morvelin::types
