#include "gateway/relay/identity_headers.h"

#include <cstdlib>

#include "core/urlx.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/config_access.h"

namespace morvelin::gateway {

namespace {
void addHeader(sdk::Config& c, const char* name, std::string value) {
  c.CustomHeaders[urlx::CanonicalHeaderKey(name)].push_back(std::move(value));
}
}  // namespace

std::string ClusterIdentityHeaderValue(const std::string& identity) {
  return std::getenv("MORVELIN_PUBLIC") != nullptr ? kPublicGatewayIdentity : identity;
}

void addGatewayUrlHeaderICommon(sdk::Config& c, const std::string& url) { addHeader(c, kGatewayUrlHeader, url); }

void addGatewayUrlHeader(sdk::Config& c) { addGatewayUrlHeaderICommon(c, get("cluster_url")); }

void addGatewayUrlHeaderValue(sdk::Config& c, const std::string& url) {
  if (url.empty()) return addGatewayUrlHeader(c);
  addGatewayUrlHeaderICommon(c, url);
}

void addClusterIdHeaderCommon(sdk::Config& c, const std::string& identity) {
  addHeader(c, kClusterIdentityHeader, ClusterIdentityHeaderValue(identity));
}

void addClusterIdHeader(sdk::Config& c) { addClusterIdHeaderCommon(c, GetClusterIdentityString()); }

void addClusterIdHeaderValue(sdk::Config& c, const std::string& identity) {
  if (identity.empty()) return addClusterIdHeader(c);
  addClusterIdHeaderCommon(c, identity);
}

sdk::Option WithGatewayUrlHeader() {
  return [](sdk::Config& c) { addGatewayUrlHeader(c); };
}
sdk::Option WithGatewayUrlHeaderValue(std::string url) {
  return [url = std::move(url)](sdk::Config& c) { addGatewayUrlHeaderValue(c, url); };
}
sdk::Option WithClusterIdHeader() {
  return [](sdk::Config& c) { addClusterIdHeader(c); };
}
sdk::Option WithClusterIdHeaderValue(std::string identity) {
  return [identity = std::move(identity)](sdk::Config& c) { addClusterIdHeaderValue(c, identity); };
}

}  // namespace morvelin::gateway
