#include "infra/types/locking.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/gofmt.h"
#include "infra/types/tables.h"

namespace morvelin::types {

bool IsLocked(const LockingInfo* l, int64_t nowUnix) {
  if (l == nullptr || l->LockedBy.empty()) return false;
  return l->ExpireAt >= nowUnix;  // still in force during its last second
}
bool IsLocked(const LockingInfo* l) { return IsLocked(l, Time::Now().UnixSeconds()); }

bool IsActionBlocked(const LockingInfo* l, std::string_view action, int64_t nowUnix) {
  if (!IsLocked(l, nowUnix)) return false;
  return std::find(l->Actions.begin(), l->Actions.end(), action) != l->Actions.end();
}
bool IsActionBlocked(const LockingInfo* l, std::string_view action) {
  return IsActionBlocked(l, action, Time::Now().UnixSeconds());
}

std::optional<LockingInfo> SanitizeForResponse(const LockingInfo* l, int64_t nowUnix) {
  if (!IsLocked(l, nowUnix)) return std::nullopt;
  return *l;
}
std::optional<LockingInfo> SanitizeForResponse(const LockingInfo* l) {
  return SanitizeForResponse(l, Time::Now().UnixSeconds());
}

void ObjStatInfo::AccessDateToAccessDateDisplay() {
  if (!AccessDate) return;
  Time::Civil c = AccessDate->Date();
  std::string zone;
  if (AccessDate->offset == 0) {
    zone = "Z";
  } else {
    int off = AccessDate->offset;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    zone = fmt::format("{}{:02}:{:02}", sign, off / 3600, (off / 60) % 60);
  }
  AccessDateDisplay = fmt::format("{:04}-{:02}-{:02}T{:02}{}", c.year, c.month, c.day, c.hour, zone);
  AccessDate.reset();
}

Result<void> DiscoveryType::Valid() const {
  if (ValidDiscoveryTypes().contains(str())) return {};
  return Fail("invalid Discovery Type");
}

Result<void> ValidDiscoveryTypesList(const DiscoveryTypes& types) {
  for (const DiscoveryType& t : types) MORVELIN_TRY_VOID(t.Valid());
  return {};
}

namespace {
bool ContainsType(const DiscoveryTypes& types, std::string_view v) {
  return std::find(types.begin(), types.end(), v) != types.end();
}
}  // namespace

bool DiscoverDomainUsers(const DiscoveryTypes& t) { return ContainsType(t, "domain_users"); }
bool DiscoverLocalUsers(const DiscoveryTypes& t) { return ContainsType(t, "local_users"); }
bool DiscoverComputers(const DiscoveryTypes& t) { return ContainsType(t, "computers"); }
bool DiscoverCertificates(const DiscoveryTypes& t) { return ContainsType(t, "certificates"); }

const std::vector<SSHKeyAlgorithm>& SSHKeyAlgorithms() {
  static const std::vector<SSHKeyAlgorithm> v{"ED25519",  "RSA2048",  "RSA3072", "RSA4096",
                                              "ECDSA256", "ECDSA384", "ECDSA521"};
  return v;
}

bool SSHKeyAlgorithm::IsValid() const {
  const auto& all = SSHKeyAlgorithms();
  return std::find(all.begin(), all.end(), *this) != all.end();
}

namespace {

// Simple case folding of the input as far as it matters for ASCII targets:
// ASCII letters fold to upper case, and the two non-ASCII runes whose fold
// orbit holds an ASCII letter (U+017F long s, U+212A Kelvin sign) fold to it.
// Anything else stays apart, so it never equals an ASCII target.
std::string FoldForCompare(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    } else if (c == 0xC5 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF) {
      out.push_back('S');
      ++i;
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x84 &&
               static_cast<unsigned char>(s[i + 2]) == 0xAA) {
      out.push_back('K');
      i += 2;
    } else {
      out.push_back('\x01');  // never part of a target
    }
  }
  return out;
}

}  // namespace

Result<SSHKeyAlgorithm> ParseSSHKeyAlgorithm(std::string_view s) {
  const auto& all = SSHKeyAlgorithms();
  if (s.empty()) return all.front();
  std::string folded = FoldForCompare(s);
  for (const SSHKeyAlgorithm& a : all) {
    if (folded == a.str()) return a;
  }
  std::vector<std::string> names(all.begin(), all.end());
  return Fail("invalid ssh key algorithm {}, supported: {}", Q(s), V(names));
}

Result<void> ValidateCustomRotatorTimeout(int64_t seconds) {
  if (seconds > kMaxCustomRotatorTimeoutSeconds) {
    return Fail("exceeded the maximum custom rotated secret limit {}", kMaxCustomRotatorTimeoutSeconds);
  }
  return {};
}

bool IsEnabled(const PersonalFolderGlobalMappingSettings* s) {
  return s != nullptr && s->Enable.value_or(false);
}

Result<void> ValidateInput(PersonalFolderGlobalMappingSettings* s) {
  if (!IsEnabled(s)) return {};
  if (s->UniqueIdentifierClaim) {
    std::string& c = *s->UniqueIdentifierClaim;
    auto notSpace = [](unsigned char ch) { return !(ch == ' ' || (ch >= '\t' && ch <= '\r')); };
    auto b = std::find_if(c.begin(), c.end(), notSpace);
    auto e = std::find_if(c.rbegin(), c.rend(), notSpace).base();
    c = b < e ? std::string(b, e) : std::string();
  }
  if (!s->UniqueIdentifierClaim || s->UniqueIdentifierClaim->empty()) {
    return Fail("unique_identifier_claim is required when global personal folder mapping is enabled");
  }
  return {};
}

AnyMap OCIResourceParams::ConvertToMap() const {
  AnyMap m;
  m["principle_ocid"] = Any::Of(PrincipleOCID);
  m["group_ocids"] = Any::Of(GroupOCIDS);
  return m;
}

}  // namespace morvelin::types

MORVELIN_TYPES_LOCKING_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
