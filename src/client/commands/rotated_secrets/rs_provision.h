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
#include "infra/types/items.h"
#include "infra/types/rotated_secrets.h"

namespace morvelin::sdk {
class Client;
}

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

// ---- the steps of the provision commands ----

// The described item; only an SSH rotated secret is provisioned.
Result<types::Item> describeSSHRotatedSecretForProvision(sdk::Client* client, const std::string& name);
// The stored rotator must be a key rotator.
Result<void> requireKeyRotatorForProvisioning(const types::Item& item);
// The rotation target association: the first that is neither a remote-access
// nor a provisioning association; none when there is no such association.
std::optional<types::ItemTargetAssociation> rotationTargetAssociation(const types::Item& item);
Result<void> requireRotationTargetAssociation(const types::Item& item);
Result<void> rejectRotationTarget(const types::Item& item, const std::string& target);
// The provisioning association of the item for that target.
std::optional<types::ItemTargetAssociation> provisioningAssociationFor(const types::Item& item,
                                                                       const std::string& target);
// The remote paths the target's type allows.
Result<void> validateProvisionPathsForTarget(sdk::Client* client, const std::string& target,
                                             const std::string& keys, const std::string& publicPath,
                                             const std::string& privatePath);
// The rotated secret's value must carry a private key.
Result<void> requirePrivateKeyMaterial(sdk::Client* client, const std::string& name);
// Whether a new association provisions on rotation (true unless told not).
Result<bool> createProvisionOnRotation(const types::Item& item, std::optional<bool> flag);
// The gateway on this host (kDefaultLocalGatewayURL), as validateGatewayUrl
// reads it, counts as not given here: the cluster is looked up instead.
std::string givenProvisionGatewayURL(const std::string& flag);
// The URL of the gateway that provisions: the given one, else the cluster
// chosen among the listed ones.
Result<std::string> resolveProvisionGatewayURL(sdk::Client* client, const std::string& gatewayUrl,
                                               int64_t clusterId);
// The id of the cluster that provisions for the item.
Result<int64_t> resolveProvisioningGatewayID(sdk::Client* client, const std::string& gatewayUrl,
                                             const types::Item& item);
// On update: without a gateway URL, the id the association keeps.
Result<int64_t> provisioningGatewayIDForUpdate(sdk::Client* client, const std::string& gatewayUrl,
                                               const types::ItemTargetAssociation& assoc, const types::Item& item);
// The cluster id an association keeps; 0 when missing or not a number.
int64_t provisioningGwIdOf(const types::ItemTargetAssociation& assoc);
// Asks the gateway to provision the secret's keys to the target now.
Result<types::ProvisionSSHRotatedSecretOutput> provisionSSHRotatedSecretToTarget(sdk::Client* client,
                                                                                 const std::string& name,
                                                                                 const std::string& target,
                                                                                 const std::string& gatewayUrl);
// Creates the saved association again (nothing when there is none).
Result<void> restoreProvisioningAssociation(sdk::Client* client, const std::string& name,
                                            const std::optional<types::ItemTargetAssociation>& saved);

}  // namespace morvelin::commands
