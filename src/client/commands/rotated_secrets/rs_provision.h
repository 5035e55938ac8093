// SSH key provisioning of rotated secrets: the settings of a provisioning
// target live as attributes of an association between the rotated secret
// and that target. These are the rules of those attributes and of the
// choice of the gateway cluster that provisions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/types/gateway_clusters.h"

namespace morvelin::commands {

inline constexpr std::string_view kProvisionPublicKey = "public-key";
inline constexpr std::string_view kProvisionPrivateKey = "private-key";

using rsProvisionAttrs = std::map<std::string, std::string>;

// A leading "/" for a non-empty name that lacks one.
void normalizeRsProvisionPath(std::string& name);
// Empty becomes "public-key"; otherwise "public-key" or "private-key".
Result<void> validateProvisionKeys(std::string& keys);

// The attributes of a new association.
rsProvisionAttrs buildSSHKeyProvisioningAttrs(const std::string& keys, const std::string& publicPath,
                                              const std::string& privatePath, const std::string& passphrase,
                                              int64_t clusterId, bool onRotation);
// The old attributes with the given values laid over them. Without a
// passphrase, an association that holds one (or says it does) cannot be
// re-written: a caller without read permission cannot preserve it, and a
// reader cannot either when the value was not returned.
Result<rsProvisionAttrs> mergeSSHKeyProvisioningAttrs(const rsProvisionAttrs& old, const std::string& keys,
                                                      const std::string& publicPath,
                                                      const std::string& privatePath,
                                                      const std::string& passphrase, bool hasRead,
                                                      std::optional<bool> onRotation);

// The URL of the cluster that provisions, among the listed clusters: the
// secret's cluster when it runs and has a URL, else the only running one.
Result<std::string> selectProvisionGatewayURL(const std::vector<types::GwClusterIdentity>& clusters,
                                              int64_t clusterId);

}  // namespace morvelin::commands
