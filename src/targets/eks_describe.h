// The EKS DescribeCluster call of the EKS check: a GET of
// "<endpoint>/clusters/<name>" signed (SigV4, service "eks") with the default
// credential chain of the machine. The endpoint is AWS_ENDPOINT_URL_EKS or
// AWS_ENDPOINT_URL when set, else the region's public one.
#pragma once

#include <string>

#include "core/error.h"

namespace morvelin::targets {

struct EKSClusterDescription {
  std::string endpoint;
  // Base64, as AWS sends it.
  std::string caCertificate;
};

std::string EKSEndpoint(const std::string& region);
Result<EKSClusterDescription> EKSDescribeCluster(const std::string& clusterName, const std::string& region);

}  // namespace morvelin::targets
