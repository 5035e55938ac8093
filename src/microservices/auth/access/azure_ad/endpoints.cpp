/*
 * Holds the fixed set of key discovery URLs, built on the first call and shared after that; a
 * lookup needs the exact text.
 */
#include "microservices/auth/access/azure_ad/endpoints.h"

namespace morvelin::azure_ad_access {

const std::set<std::string, std::less<>>& AllowedKeyDiscoveryEndpoints() {
  static const std::set<std::string, std::less<>> endpoints = {
      "https://login.microsoftonline.com/common/discovery/keys",
      "https://login.microsoftonline.us/common/discovery/keys",
      "https://login.chinacloudapi.cn/common/discovery/keys",
  };
  return endpoints;
}

}  // namespace morvelin::azure_ad_access
