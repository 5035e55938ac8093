/*
 * Holds the checks and lookups from which an SSH key provisioning command is put together. An item
 * is described and checked, its associations are sorted into remote access, provisioning and
 * rotation by their attributes, and the attribute map for a new or changed provisioning
 * association is built. The cluster that provisions is found from a given URL, from the id kept in
 * the association or from the gateway list. Nothing is kept between calls: state travels in the
 * item, the association and the attribute map. The last two functions send the provisioning
 * request and put a saved association back.
 */
#include "client/commands/rotated_secrets/rs_provision.h"

#include <fmt/format.h>

#include "client/commands/common/certificate_provisioning.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/rotated_secrets/rotator_params.h"
#include "core/json.h"
#include "core/strconv.h"
#include "sdk/client.h"

namespace morvelin::commands {

namespace {

constexpr const char* kPassphraseAttr = "private_key_passphrase";
constexpr const char* kOnRotationAttr = "provision_on_rotation";

// A missing key counts the same as a different value, and the match is exact: "True" is not
// "true".
bool attrIs(const rsProvisionAttrs& a, const char* key, std::string_view value) {
  auto it = a.find(key);
  return it != a.end() && it->second == value;
}

// Works on its own copy, so names can be compared without changing the item or the caller's
// string.
std::string normalized(std::string name) {
  normalizeRsProvisionPath(name);
  return name;
}

bool isRemoteAccessAssoc(const types::ItemTargetAssociation& a) { return attrIs(a.Attributes, "tvx", "true"); }
bool isProvisioningAssoc(const types::ItemTargetAssociation& a) {
  return attrIs(a.Attributes, "ssh_key_provisioning", "true");
}

constexpr const char* kProvisionPath = "/api/item/rotated-secret/provision";

}  // namespace

// Calling it twice is harmless, as a name that already starts with a slash is left alone. An empty
// name stays empty instead of turning into "/".
void normalizeRsProvisionPath(std::string& name) {
  if (!name.empty() && name.front() != '/') name.insert(name.begin(), '/');
}

// The default is written back into the caller's string, so later steps see "public-key" and not an
// empty value. Case matters, and a rejected value is left as it was.
Result<void> validateProvisionKeys(std::string& keys) {
  if (keys.empty()) keys = std::string(kProvisionPublicKey);
  if (keys != kProvisionPublicKey && keys != kProvisionPrivateKey) {
    return Fail("provision-keys must be one of {}, {}", kProvisionPublicKey, kProvisionPrivateKey);
  }
  return {};
}

// Both path keys are stored even when empty, while the passphrase and the rotation flag are stored
// only when they apply. Readers therefore see rotation switched off as a missing key, not as
// "false".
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

// An empty argument means "keep the old value", so a stored path can be replaced here but not
// cleared. Keys this function does not know, and provisioning_gw_id, are carried over from the old
// map unchanged.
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
    // Two different signs of a stored passphrase: the value itself came back, or only a marker
    // says that one exists.
    const bool value = old.contains(kPassphraseAttr) && !old.at(kPassphraseAttr).empty();
    const bool marked =
        attrIs(old, "private_key_passphrase_set", "true") || attrIs(old, "private_key_passphrase_decrypt_failed", "true");
    // Without read permission even a returned value is not relied on. With
    // {"private_key_passphrase": "x"} and hasRead false the merge stops here; with hasRead true it
    // passes, and the value is already in the copied map.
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
  // Three states: unset leaves the old choice, true writes the key, and false removes it, which
  // matches how a new association records rotation being off.
  if (onRotation) {
    if (*onRotation) {
      a[kOnRotationAttr] = "true";
    } else {
      a.erase(kOnRotationAttr);
    }
  }
  return a;
}

// The secret's own cluster wins if it is running and has a URL. Otherwise a lone running cluster
// is taken, even when its id is not the one asked for: with 7 stopped and 8 running, id 7 yields
// the URL of 8. Two running clusters leave no clear choice, so that ends in an error.
Result<std::string> selectProvisionGatewayURL(const std::vector<types::GwClusterIdentity>& clusters,
                                              int64_t clusterId) {
  const types::GwClusterIdentity* own = nullptr;
  std::vector<const types::GwClusterIdentity*> running;
  for (const auto& c : clusters) {
    // Counted before the URL is looked at, so a running cluster with an empty URL still makes the
    // choice ambiguous.
    if (c.Status == "Running") running.push_back(&c);
    if (clusterId != 0 && c.Id == clusterId) own = &c;
  }
  if (own && own->Status == "Running" && !own->ClusterUrl.empty()) return own->ClusterUrl;
  if (running.size() == 1 && !running.front()->ClusterUrl.empty()) return running.front()->ClusterUrl;
  // From here on no URL was found, and the order picks the message: no id to look for, then an id
  // that is listed but was not usable, then an id that is not in the list.
  if (clusterId == 0) return Fail("rotated secret has no gateway cluster id; provide --gateway-url");
  if (own) return Fail("gateway cluster id {} is not running; provide --gateway-url", clusterId);
  return Fail("no gateway found with cluster id {}", clusterId);
}

// A reply without an item gives the same error as an item of another type. The subtype is compared
// exactly with "ssh".
Result<types::Item> describeSSHRotatedSecretForProvision(sdk::Client* client, const std::string& name) {
  auto described = client->DescribeItem(sdk::DescribeItemInput{.Name = name});
  if (!described) return Fail(Wrapf(described.error(), "failed to describe rotated secret: {}"));
  if (!described->Item || described->Item->ItemType.str() != "ROTATED_SECRET" ||
      described->Item->ItemSubType.str() != "ssh") {
    return Fail("SSH key provisioning is only supported for SSH rotated secrets");
  }
  return std::move(*described->Item);
}

// Expects an item whose general info and rotated secret details are filled in, since both are
// followed without a check.
Result<void> requireKeyRotatorForProvisioning(const types::Item& item) {
  if (item.ItemGeneralInfo->RotatedSecretDetailsInfo->RotatorType.str() != kKeyRotator) {
    return Fail("SSH key provisioning is only supported for {}", kKeyRotator);
  }
  return {};
}

// List order decides when several associations qualify. Null entries are skipped, and the result
// is a copy that does not depend on the item staying alive.
std::optional<types::ItemTargetAssociation> rotationTargetAssociation(const types::Item& item) {
  for (const auto& a : item.ItemTargetsAssoc) {
    if (a && !isRemoteAccessAssoc(*a) && !isProvisioningAssoc(*a)) return *a;
  }
  return std::nullopt;
}

Result<void> requireRotationTargetAssociation(const types::Item& item) {
  if (!rotationTargetAssociation(item)) {
    return Fail("SSH key provisioning requires a rotation target association on the rotated secret");
  }
  return {};
}

// Both names get their leading slash before the comparison, so "db/t1" and "/db/t1" are the same
// target. An item without a rotation target passes; requireRotationTargetAssociation is the check
// that refuses it.
Result<void> rejectRotationTarget(const types::Item& item, const std::string& target) {
  auto rotation = rotationTargetAssociation(item);
  if (!rotation) return {};
  const std::string name = normalized(rotation->TargetName);
  if (name == normalized(target)) return Fail("provisioning target must differ from the rotation target {}", name);
  return {};
}

// An empty target means no association, decided before the list is searched.
std::optional<types::ItemTargetAssociation> provisioningAssociationFor(const types::Item& item,
                                                                       const std::string& target) {
  if (target.empty()) return std::nullopt;
  return types::FindSSHKeyProvisioningAssociation(item.ItemTargetsAssoc, target);
}

// A web target takes no remote paths at all, so it also skips the demand for a private key path. A
// reply without a target leaves the type empty and falls under the rules for other targets.
Result<void> validateProvisionPathsForTarget(sdk::Client* client, const std::string& target,
                                             const std::string& keys, const std::string& publicPath,
                                             const std::string& privatePath) {
  auto got = client->GetTarget(types::GetTargetInput{.Name = target});
  if (!got) return Fail(Wrapf(got.error(), "failed to get target: {}"));
  const std::string type = got->Target ? got->Target->TargetType.str() : std::string();
  if (type == "web") {
    if (!publicPath.empty() || !privatePath.empty()) {
      return Fail("remote key paths are not supported for web target provisioning");
    }
    return {};
  }
  if (keys == kProvisionPrivateKey && privatePath.empty()) {
    return Fail("private-key-remote-path is required when provision-keys is {}", kProvisionPrivateKey);
  }
  return {};
}

// Reads the secret value itself, so a failed read stops provisioning just as a missing key does.
Result<void> requirePrivateKeyMaterial(sdk::Client* client, const std::string& name) {
  auto value = client->GetRotatedSecretValue(types::GetRotatedSecretValueInput{.Name = name});
  if (!value) return Fail(Wrapf(value.error(), "failed to get rotated secret value: {}"));
  if (value->Value.PrivateKey.empty()) return Fail("SSH key provisioning requires a rotated secret with a private key");
  return {};
}

// The rotator is checked even when the flag is false. Only an unset flag becomes true; an explicit
// false is kept.
Result<bool> createProvisionOnRotation(const types::Item& item, std::optional<bool> flag) {
  MORVELIN_TRY_VOID(requireKeyRotatorForProvisioning(item));
  return flag.value_or(true);
}

// The empty string returned for the local default is what makes resolveProvisionGatewayURL turn to
// the gateway list.
std::string givenProvisionGatewayURL(const std::string& flag) {
  return flag == kDefaultLocalGatewayURL ? std::string() : flag;
}

Result<std::string> resolveProvisionGatewayURL(sdk::Client* client, const std::string& gatewayUrl,
                                               int64_t clusterId) {
  if (!gatewayUrl.empty()) return gatewayUrl;
  auto list = client->ListGateways("");
  if (!list) return Fail(Wrapf(list.error(), "failed to list gateways: {}"));
  std::vector<types::GwClusterIdentity> clusters;
  // An absent list is handled as an empty one, so the selection below words the error.
  if (*list) clusters = (*list)->GwClusterList;
  return selectProvisionGatewayURL(clusters, clusterId);
}

// The id is asked of the chosen URL instead of being copied from the item, because the selection
// may have settled on another cluster than the secret's own.
Result<int64_t> resolveProvisioningGatewayID(sdk::Client* client, const std::string& gatewayUrl,
                                             const types::Item& item) {
  MORVELIN_TRY(url, resolveProvisionGatewayURL(client, gatewayUrl,
                                               item.ItemGeneralInfo->RotatedSecretDetailsInfo->GWClusterID));
  return gwIdFromUrl(client, url, true);
}

int64_t provisioningGwIdOf(const types::ItemTargetAssociation& assoc) {
  auto it = assoc.Attributes.find("provisioning_gw_id");
  if (it == assoc.Attributes.end()) return 0;
  auto id = strconv::ParseInt(it->second, 10, 64);
  return id ? *id : 0;
}

Result<int64_t> provisioningGatewayIDForUpdate(sdk::Client* client, const std::string& gatewayUrl,
                                               const types::ItemTargetAssociation& assoc, const types::Item& item) {
  if (gatewayUrl.empty()) {
    // Only a positive id is kept; 0, which also stands for a missing or unreadable one, goes on to
    // a fresh lookup. A given URL overrides the kept id.
    if (const int64_t kept = provisioningGwIdOf(assoc); kept > 0) return kept;
  }
  return resolveProvisioningGatewayID(client, gatewayUrl, item);
}

Result<types::ProvisionSSHRotatedSecretOutput> provisionSSHRotatedSecretToTarget(sdk::Client* client,
                                                                                 const std::string& name,
                                                                                 const std::string& target,
                                                                                 const std::string& gatewayUrl) {
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  types::ProvisionSSHRotatedSecretInput in;
  in.ItemName = name;
  in.TargetName = target;
  auto reply = doMorvelinReq("POST", gatewayUrl, kProvisionPath, "provision ssh rotated secret", nullptr,
                             ReqBody::Of(in), &*auth, {200});
  // The request error is passed on as it is, while authentication and decoding errors get a
  // prefix.
  if (reply.Err) return Fail(*reply.Err);
  types::ProvisionSSHRotatedSecretOutput out;
  if (auto r = json::Unmarshal(reply.Body, out); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal provision response: {}"));
  }
  return out;
}

// Sends back the saved attributes whole, including the cluster id and any passphrase in them, so
// the copy has to be taken before the association is removed or changed.
Result<void> restoreProvisioningAssociation(sdk::Client* client, const std::string& name,
                                            const std::optional<types::ItemTargetAssociation>& saved) {
  if (!saved) return {};
  types::CreateTargetItemAssocInput in;
  in.TargetName = saved->TargetName;
  in.ItemName = name;
  in.Attributes = saved->Attributes;
  MORVELIN_TRY_VOID(client->CreateTargetItemAssoc(in));
  return {};
}

}  // namespace morvelin::commands
