#include "gateway/relay/cluster_identity.h"

#include <mutex>
#include <shared_mutex>

#include "gateway/relay/config_access.h"

namespace morvelin::gateway {

namespace {
std::shared_mutex gMu;
ClusterIdentity& identity() {
  static ClusterIdentity id;
  return id;
}
std::string idOf(const ClusterIdentity& id) {
  auto made = id.CreateClusterId();
  return made ? *made : "";
}
}  // namespace

std::string GetClusterId() {
  std::shared_lock lock(gMu);
  return idOf(identity());
}

std::string GetClusterIdentityString() { return idOf(getClusterIdentity()); }

ClusterIdentity getClusterIdentity() {
  std::shared_lock lock(gMu);
  return identity();
}

void setClusterIdentity(std::string accountId, std::string accessId, std::string clusterName) {
  std::unique_lock lock(gMu);
  identity() = ClusterIdentity{std::move(accountId), std::move(accessId), std::move(clusterName)};
}

std::string GetClusterName() {
  std::string name = get("cluster_name");
  if (!name.empty()) return name;
  setConfig("cluster_name", Any::Of(std::string("defaultCluster")));
  return "defaultCluster";
}

}  // namespace morvelin::gateway
