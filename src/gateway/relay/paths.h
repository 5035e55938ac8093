// The gateway's fixed file locations. Every one is an absolute path under a
// root that is "" in a gateway and a temporary folder in tests, so that no
// test reads or writes the real files.
#pragma once

#include <string>
#include <string_view>

namespace morvelin::gateway {

inline constexpr std::string_view kConfigFile = "/var/morvelin/conf/api-proxy/api-proxy.conf";
inline constexpr std::string_view kUidRootTokenFile = "/var/morvelin/conf/api-proxy/uid-root-token";
inline constexpr std::string_view kUidTokenFile = "/var/morvelin/conf/api-proxy/uid-token";
inline constexpr std::string_view kRunIdFile = "/var/morvelin/conf/api-proxy/uuid.txt";
inline constexpr std::string_view kGatewayJWTFile = "/tmp/gw-jwt";

// The location of one of the files above under the current root.
std::string GatewayPath(std::string_view absolute);
// Tests: every gateway path then lies under `root` ("" restores the real ones).
void SetGatewayRootForTesting(std::string root);

// The gateway instance's run id ("Pod" in log lines), kept in the run-id file.
std::string RunId();

}  // namespace morvelin::gateway
