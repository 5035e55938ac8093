#include "infra/types/gateways.h"

#include "infra/types/gateway_clusters.h"

namespace morvelin::types {

const std::vector<std::string>& AccessPermissionValues() {
  static const std::vector<std::string> v{
      "defaults",
      "targets",
      "classic_keys",
      "automatic_migration",
      "ldap_auth",
      "kerberos_auth",
      "dynamic_secret",
      "k8s_auth",
      "log_forwarding",
      "zero_knowledge_encryption",
      "rotated_secret",
      "caching",
      "event_forwarding",
      "admin",
      "kmip",
      "general",
      "tvx_config",
      "hsm",
      "acme",
      "scep",
      "vqx",
      "rotate_secret_value",
  };
  return v;
}

AllowedAccessInput AllowedAccessTransferInput::Transfer() const {
  AllowedAccessInput in;
  in.Name = Name;
  in.NewName = NewName;
  in.AccessID = AccessID;
  in.AccessType = AccessType;
  in.Description = Description;
  in.SubClaims = SubClaims;
  in.Permissions = Permissions;
  in.SubClaimsCaseInsensitive = SubClaimsCaseInsensitive;
  in.IsValid = true;
  in.Editable = true;
  return in;
}

void APIGatewayInstanceAnalyticReplyObj::FromGatewayAnalytic(const LeadershipNameResolver& resolver,
                                                             const APIGatewayInstanceAnalytic& a) {
  IP = a.IP;
  Version = a.Version;
  DynamicProducerInfo = a.DynamicProducerInfo;
  CustomerFragmentInfo = a.CustomerFragmentInfo;
  CacheInfo = a.CacheInfo;
  LogForwardingInfo = a.LogForwardingInfo;
  VoduvMigrationStatus = a.VoduvMigrationStatus;
  RotatorsInfo = a.RotatorsInfo;
  KMIPClientsInfo = a.KMIPClientsInfo;
  GatewayUrl = a.GatewayUrl;
  if (!resolver) return;
  for (uint32_t id : a.LeadershipOwned) {
    std::string name = resolver(id);
    if (!name.empty()) LeadershipOwned.push_back(std::move(name));
  }
}

void GatewayInstanceInfoReplyObj::FromGatewayInfo(const LeadershipNameResolver& resolver,
                                                  const GatewayInstanceInfo& info) {
  UuId = info.UuId;
  Timestamp = info.Timestamp;
  InstanceDisplayName = info.InstanceDisplayName;
  Info.FromGatewayAnalytic(resolver, info.Info);
}

std::vector<std::string> GatewayInfoReplyObj::GetGwInstancesVersions() const {
  std::vector<std::string> out;
  for (const GatewayInstanceInfoReplyObj& gw : GwInstanceList) {
    if (!gw.Info.Version.empty()) out.push_back(gw.Info.Version);
  }
  return out;
}

}  // namespace morvelin::types

MORVELIN_TYPES_GATEWAYS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
