// The gateway cluster's identity (administrator account id, access id and
// cluster name), kept for the process. The configuration login sets it once
// it learns a complete one; its text form goes into the cluster-identity
// header and the gateway JWT request.
#pragma once

#include <string>

#include "infra/morvelin_api/voduv/gwconf/part.h"

namespace morvelin::gateway {

using voduv::ClusterIdentity;

// "account/access/cluster", "" while any part is empty.
std::string GetClusterId();
std::string GetClusterIdentityString();
ClusterIdentity getClusterIdentity();
void setClusterIdentity(std::string accountId, std::string accessId, std::string clusterName);
// The setting "cluster_name"; when empty "defaultCluster" is stored and given.
std::string GetClusterName();

}  // namespace morvelin::gateway
