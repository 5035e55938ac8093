// Client options that stamp the gateway's identity on every request of a
// platform client: "gw-address" (the gateway's URL) and
// "gw-cluster-identity" (the cluster id, or "morvelin-public-gateway" while
// the environment variable MORVELIN_PUBLIC is defined, even empty). Each
// adds one value; values already there are kept.
#pragma once

#include <string>

#include "sdk/config/config.h"

namespace morvelin::gateway {

inline constexpr const char* kGatewayUrlHeader = "gw-address";
inline constexpr const char* kClusterIdentityHeader = "gw-cluster-identity";
inline constexpr const char* kPublicGatewayIdentity = "morvelin-public-gateway";

// "gw-address" = the setting "cluster_url".
sdk::Option WithGatewayUrlHeader();
// The URL given; "" falls back to WithGatewayUrlHeader.
sdk::Option WithGatewayUrlHeaderValue(std::string url);
// "gw-cluster-identity" = GetClusterIdentityString().
sdk::Option WithClusterIdHeader();
// The identity given; "" falls back to WithClusterIdHeader.
sdk::Option WithClusterIdHeaderValue(std::string identity);

void addGatewayUrlHeader(sdk::Config& c);
void addGatewayUrlHeaderValue(sdk::Config& c, const std::string& url);
void addGatewayUrlHeaderICommon(sdk::Config& c, const std::string& url);
void addClusterIdHeader(sdk::Config& c);
void addClusterIdHeaderValue(sdk::Config& c, const std::string& identity);
void addClusterIdHeaderCommon(sdk::Config& c, const std::string& identity);

// The cluster-identity header's value for an identity.
std::string ClusterIdentityHeaderValue(const std::string& identity);

}  // namespace morvelin::gateway
