// The signing-key discovery endpoints an Azure AD login may name: the
// "/common/discovery/keys" document on the sign-in host of the public, US
// Government and China clouds.
#pragma once

#include <set>
#include <string>

namespace morvelin::azure_ad_access {

const std::set<std::string, std::less<>>& AllowedKeyDiscoveryEndpoints();

}  // namespace morvelin::azure_ad_access
