#include "infra/types/kovantis.h"

#include <algorithm>
#include <array>

#include "infra/types/items.h"
#include "infra/types/tables.h"

namespace morvelin::types {

namespace {

constexpr std::array<std::string_view, 4> kSessionStatuses{"approved", "blocked", "failed", "overruled"};
constexpr std::array<std::string_view, 4> kVoteValues{"allow", "deny", "error", "skipped"};
constexpr std::array<std::string_view, 10> kDatabaseProducerTypes{
    "mysql", "postgres", "mssql", "oracle", "snowflake", "hana", "redshift", "mongodb", "redis", "cassandra"};
constexpr std::array<std::string_view, 7> kCloudProducerTypes{"aws", "gcp", "azure", "k8s",
                                                              "eks", "gke", "github"};

template <size_t N>
bool In(const std::array<std::string_view, N>& set, std::string_view v) {
  return std::ranges::find(set, v) != set.end();
}

}  // namespace

bool KVTSessionStatus::IsValid() const { return In(kSessionStatuses, *this); }
bool KVTModelVoteValue::IsValid() const { return In(kVoteValues, *this); }

bool IsKVTSupportedProducerType(std::string_view targetType) {
  return In(kDatabaseProducerTypes, targetType) || In(kCloudProducerTypes, targetType) ||
         KVTSupportedProducerTypes().contains(targetType);
}

std::vector<KVTSecretSummary> ListKVTSecrets(const std::vector<Item>& items,
                                             const std::function<bool(std::string_view)>& accepts) {
  std::vector<KVTSecretSummary> out;
  auto accepted = [&](std::string_view kind) { return accepts && accepts(kind); };
  for (const Item& item : items) {
    if (std::ranges::find(item.ClientPermissions, "kvt_allow_access") == item.ClientPermissions.end())
      continue;
    KVTSecretSummary s;
    s.Name = item.ItemName;
    s.Description = item.ItemMetadata;
    if (item.ItemType == "DYNAMIC_SECRET") {
      s.TargetType = item.ItemGeneralInfo->DynamicSecretProducerInfo->ProducerType;
      if (!accepted(s.TargetType)) continue;
      s.SecretType = "dynamic-secret";
    } else if (item.ItemType == "ROTATED_SECRET") {
      if (!item.ItemTargetsAssoc.empty() && item.ItemTargetsAssoc.front()) {
        s.TargetType = item.ItemTargetsAssoc.front()->TargetType;
      }
      if (!s.TargetType.empty() && !accepted(s.TargetType)) continue;
      s.SecretType = "rotated-secret";
    } else if (item.ItemType == "SSH_CERT_ISSUER") {
      if (!accepted("ssh")) continue;
      s.SecretType = "ssh-cert-issuer";
      s.TargetType = "ssh";
    } else if (item.ItemType == "STATIC_SECRET") {
      s.SecretType = "static-secret";
      s.TargetType = "custom-mcp";
    } else {
      continue;
    }
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace morvelin::types

MORVELIN_TYPES_KOVANTIS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
