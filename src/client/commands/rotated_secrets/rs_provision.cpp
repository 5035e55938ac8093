#include "client/commands/rotated_secrets/rs_provision.h"

#include <fmt/format.h>

namespace morvelin::commands {

namespace {

constexpr const char* kPassphraseAttr = "private_key_passphrase";
constexpr const char* kOnRotationAttr = "provision_on_rotation";

bool attrIs(const rsProvisionAttrs& a, const char* key, std::string_view value) {
  auto it = a.find(key);
  return it != a.end() && it->second == value;
}

}  // namespace

void normalizeRsProvisionPath(std::string& name) {
  if (!name.empty() && name.front() != '/') name.insert(name.begin(), '/');
}

Result<void> validateProvisionKeys(std::string& keys) {
  if (keys.empty()) keys = std::string(kProvisionPublicKey);
  if (keys != kProvisionPublicKey && keys != kProvisionPrivateKey) {
    return Fail("provision-keys must be one of {}, {}", kProvisionPublicKey, kProvisionPrivateKey);
  }
  return {};
}

rsProvisionAttrs buildSSHKeyProvisioningAttrs(const std::string& keys, const std::string& publicPath,
                                              const std::string& privatePath, const std::string& passphrase,
                                              int64_t clusterId, bool onRotation) {
  rsProvisionAttrs a{{"ssh_key_provisioning", "true"},
                     {"provision_keys", keys},
                     {"public_key_remote_path", publicPath},
                     {"private_key_remote_path", privatePath},
                     {"provisioning_gw_id", std::to_string(clusterId)}};
  if (!passphrase.empty()) a[kPassphraseAttr] = passphrase;
  if (onRotation) a[kOnRotationAttr] = "true";
  return a;
}

Result<rsProvisionAttrs> mergeSSHKeyProvisioningAttrs(const rsProvisionAttrs& old, const std::string& keys,
                                                      const std::string& publicPath,
                                                      const std::string& privatePath,
                                                      const std::string& passphrase, bool hasRead,
                                                      std::optional<bool> onRotation) {
  rsProvisionAttrs a = old;
  a["ssh_key_provisioning"] = "true";
  if (!keys.empty()) a["provision_keys"] = keys;
  if (!publicPath.empty()) a["public_key_remote_path"] = publicPath;
  if (!privatePath.empty()) a["private_key_remote_path"] = privatePath;
  if (!passphrase.empty()) {
    a[kPassphraseAttr] = passphrase;
  } else {
    const bool value = old.contains(kPassphraseAttr) && !old.at(kPassphraseAttr).empty();
    const bool marked =
        attrIs(old, "private_key_passphrase_set", "true") || attrIs(old, "private_key_passphrase_decrypt_failed", "true");
    if (!hasRead && (value || marked)) {
      return Fail(
          "updating the provisioning association requires Read permission on the rotated secret to preserve the "
          "passphrase; provide --private-key-passphrase or grant Read");
    }
    // A reader whose association says a passphrase is stored, but who was
    // not given its value, would re-create the association without it.
    if (marked && !value) {
      return Fail(
          "updating the provisioning association requires --private-key-passphrase: the stored passphrase could "
          "not be read");
    }
  }
  if (onRotation) {
    if (*onRotation) {
      a[kOnRotationAttr] = "true";
    } else {
      a.erase(kOnRotationAttr);
    }
  }
  return a;
}

Result<std::string> selectProvisionGatewayURL(const std::vector<types::GwClusterIdentity>& clusters,
                                              int64_t clusterId) {
  const types::GwClusterIdentity* own = nullptr;
  std::vector<const types::GwClusterIdentity*> running;
  for (const auto& c : clusters) {
    if (c.Status == "Running") running.push_back(&c);
    if (clusterId != 0 && c.Id == clusterId) own = &c;
  }
  if (own && own->Status == "Running" && !own->ClusterUrl.empty()) return own->ClusterUrl;
  if (running.size() == 1 && !running.front()->ClusterUrl.empty()) return running.front()->ClusterUrl;
  if (clusterId == 0) return Fail("rotated secret has no gateway cluster id; provide --gateway-url");
  if (own) return Fail("gateway cluster id {} is not running; provide --gateway-url", clusterId);
  return Fail("no gateway found with cluster id {}", clusterId);
}

}  // namespace morvelin::commands
