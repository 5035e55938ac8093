#include "infra/morvelin_api/voduv/gwconf/change.h"

#include <algorithm>
#include <array>
#include <utility>

#include "infra/morvelin_api/voduv/gwconf/part.h"

namespace morvelin::voduv {

namespace {

struct HashEntry {
  std::string_view name;
  std::string ConfigHash::*field;
};

// The text entries, in the order FindDiff reports them ("Rotators" goes
// after "General").
constexpr std::array<HashEntry, 15> kHashEntries = {{
    {"Admins", &ConfigHash::Admins},
    {"General", &ConfigHash::General},
    {"CustomerFragements", &ConfigHash::CFragements},
    {"UniversalIdentity", &ConfigHash::UIdentity},
    {"Ldap", &ConfigHash::Ldap},
    {"Default", &ConfigHash::Default},
    {"Cache", &ConfigHash::Cache},
    {"Migrations", &ConfigHash::Migrations},
    {"K8SAuths", &ConfigHash::K8SAuths},
    {"LogForwarding", &ConfigHash::LogForwarding},
    {"Leadership", &ConfigHash::Leadership},
    {"KMIP", &ConfigHash::KMIP},
    {"MQueue", &ConfigHash::MQueue},
    {"AiInsights", &ConfigHash::AiInsights},
    {"SamlSp", &ConfigHash::SamlSp},
}};

const HashEntry* FindHashEntry(std::string_view name) {
  for (const auto& e : kHashEntries) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// An id missing from `mine` reads as an empty hash.
bool SameRotators(const std::map<int64_t, std::string>& mine, const std::map<int64_t, std::string>& other) {
  if (mine.size() != other.size()) return false;
  for (const auto& [id, hash] : other) {
    auto it = mine.find(id);
    if ((it == mine.end() ? std::string() : it->second) != hash) return false;
  }
  return true;
}

struct VersionEntry {
  std::string_view name;
  uint32_t ConfigChangeVersions::*field;
};

constexpr std::array<VersionEntry, 14> kVersionsBeforeLeadership = {{
    {"Admins", &ConfigChangeVersions::AdminsVersion},
    {"General", &ConfigChangeVersions::GeneralVersion},
    {"Rotators", &ConfigChangeVersions::RotatorsVersion},
    {"Producers", &ConfigChangeVersions::ProducersVersion},
    {"CustomerFragements", &ConfigChangeVersions::CfVersion},
    {"Ldap", &ConfigChangeVersions::LdapVersion},
    {"Default", &ConfigChangeVersions::DefaultVersion},
    {"Cache", &ConfigChangeVersions::CacheVersion},
    {"MigrationsStatus", &ConfigChangeVersions::MigrationsStatusVersion},
    {"LogForwarding", &ConfigChangeVersions::LogForwardingVersion},
    {"KMIP", &ConfigChangeVersions::KmipVersion},
    {"MQueue", &ConfigChangeVersions::MqVersion},
    {"SshBastion", &ConfigChangeVersions::SshBastionVersion},
    {"WebBastion", &ConfigChangeVersions::WebBastionVersion},
}};
constexpr std::array<VersionEntry, 3> kVersionsAfterLeadership = {{
    {"CaCertificates", &ConfigChangeVersions::CaCertificatesVersion},
    {"AiInsights", &ConfigChangeVersions::AiInsightsVersion},
    {"SamlSp", &ConfigChangeVersions::SamlSpVersion},
}};

}  // namespace

std::string ConfigHash::GetPartHash(std::string_view name) const {
  const HashEntry* e = FindHashEntry(name);
  return e == nullptr ? std::string() : this->*(e->field);
}

void ConfigHash::SetPartHash(std::string_view name, std::string hash) {
  if (const HashEntry* e = FindHashEntry(name)) this->*(e->field) = std::move(hash);
}

std::vector<std::string> ConfigHash::FindDiff(const ConfigHash& other) const {
  std::vector<std::string> names;
  for (size_t i = 0; i < kHashEntries.size(); ++i) {
    const auto& e = kHashEntries[i];
    if (this->*(e.field) != other.*(e.field)) names.emplace_back(e.name);
    if (i == 1 && !SameRotators(Rotators, other.Rotators)) names.emplace_back("Rotators");
  }
  return names;
}

Result<void> ConfigChange::Scan(const Any& value) { return ScanRecord(value, *this); }

std::vector<std::string> ConfigChangeVersions::FindDiff(const ConfigChangeVersions& other) const {
  std::vector<std::string> names;
  for (const auto& e : kVersionsBeforeLeadership) {
    if (this->*(e.field) != other.*(e.field)) names.emplace_back(e.name);
  }
  // Only the other side's dead leaders matter: they are news to this one.
  if (other.DeadLeadershipFlags != 0) names.emplace_back("Leadership");
  for (const auto& e : kVersionsAfterLeadership) {
    if (this->*(e.field) != other.*(e.field)) names.emplace_back(e.name);
  }
  return names;
}

std::vector<uint32_t> ConfigChangeVersions::GetDeadLeadershipList() const {
  static constexpr std::array<uint32_t, 8> kOrder = {1, 64, 2, 4, 8, 16, 32, 128};
  const auto low = static_cast<uint32_t>(DeadLeadershipFlags);
  std::vector<uint32_t> kinds;
  for (uint32_t kind : kOrder) {
    if ((low & kind) != 0) kinds.push_back(kind);
  }
  return kinds;
}

void LeadershipConfigPart::RemoveLeaders(const std::vector<uint32_t>& kinds) {
  std::erase_if(OpenLeadership, [&](uint32_t k) { return std::ranges::find(kinds, k) != kinds.end(); });
}

void LeadersState::AddLeaderState(const LeadersState* other) {
  if (other != nullptr && other->LogandState) LogandState = other->LogandState;
}

std::shared_ptr<LeadersState> LeadersState::GetLeaderState(uint32_t kind) const {
  if (kind != kLogForwardingLeadership) return nullptr;
  auto state = std::make_shared<LeadersState>();
  state->LogandState = LogandState;
  return state;
}

uint32_t RegisterKeepAliveOperationLeaderReplyObj::GetLeadership() const {
  uint32_t set = 0;
  for (const auto& [kind, approved] : ApprovedLeadership) {
    if (approved) set |= kind;
  }
  return set;
}

}  // namespace morvelin::voduv

MORVELIN_VODUV_GWCONF_CHANGE_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
