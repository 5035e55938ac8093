#include "classic_keys/targets/azure/manager.h"

#include <algorithm>
#include <regex>

#include "classic_keys/targets/azure/keyvault.h"
#include "classic_keys/targets/key_material.h"
#include "classic_keys/targets/transport.h"
#include "infra/log/log.h"

namespace morvelin::kms::azure {
namespace {

const std::regex& keyNamePattern() {
  static const std::regex re("^[a-zA-Z0-9-]+$");
  return re;
}

Result<void> validateKeyName(const std::string& name) {
  if (name.empty() || name.size() > 127) return Fail("key name must be between 1 and 127 characters");
  if (!std::regex_match(name, keyNamePattern())) return Fail("invalid key name: {}", name);
  return {};
}

// The version is the last segment of the key identifier.
std::string versionOf(const std::string& kid) {
  const size_t slash = kid.rfind('/');
  return slash == std::string::npos ? kid : kid.substr(slash + 1);
}

class azureTargetKeyMng : public BaseTargetKeyMng {
 public:
  std::string VaultName;
  std::vector<std::string> KeyOps;
  bool DisablePreviousKeyVersion = false;
  std::string KeyType;

  Result<std::optional<ExternalKMSKeyId>> CreateKey(const types::Item& item, ByteView material) override {
    auto client = CreateVaultClient(VaultName, details());
    if (!client) return Fail(Wrapf(client.error(), "failed to create vault client: {}"));
    MORVELIN_TRY(name, createKeyName(item));
    if (!CustomKeyName.empty()) MORVELIN_TRY_VOID(prepareKeyIfExists(*client, name));
    auto jwk = JwkJSON(KeyType, material);
    if (!jwk) return Fail(Wrapf(jwk.error(), "failed to create jwt {}: {}", name));
    auto id = importKey(*client, item, *jwk, true, {});
    if (!id) return Fail(Wrapf(id.error(), "failed to create key {}: {}", name));
    std::optional<std::vector<std::string>> ops;
    if (!KeyOps.empty()) ops = KeyOps;
    if (auto r = client->UpdateKey(name, "", ops, std::nullopt, std::nullopt); !r) {
      return Fail(Wrapf(r.error(), "failed to update key status {}: {}", name));
    }
    return std::optional<ExternalKMSKeyId>(*id);
  }

  Result<std::optional<ExternalKMSKeyId>> RotateKey(const types::Item& item, ByteView material,
                                                    const std::optional<ExternalKMSKeyId>& previous) override {
    auto client = CreateVaultClient(VaultName, details());
    if (!client) return Fail("failed to create vault client: {}", client.error().Message());
    MORVELIN_TRY(name, createKeyName(item));
    auto latest = client->GetKey(name, "");
    if (!latest) return Fail("failed to get for key {} existance: {}", name, latest.error().Message());
    auto jwk = JwkJSON(KeyType, material);
    if (!jwk) return Fail("failed to create jwt {}: {}", name, jwk.error().Message());
    const bool disablePrevious = DisablePreviousKeyVersion && previous.has_value();
    if (disablePrevious) {
      if (auto r = ChangeKeyState(previous->KeyId, previous->KeyReference, false); !r) {
        log::Warnf("Failed to disable previous key version. Please, disable it manually. Error: {}",
                   r.error().Message());
      }
    }
    auto id = importKey(*client, item, *jwk, latest->enabled, latest->tags);
    if (!id) {
      if (disablePrevious) (void)ChangeKeyState(previous->KeyId, previous->KeyReference, true);
      return Fail("failed to create key {}: {}", name, id.error().Message());
    }
    return std::optional<ExternalKMSKeyId>(*id);
  }

  Result<void> RollbackRotation(const types::Item& item, ByteView material, const std::optional<ExternalKMSKeyId>&,
                                const std::optional<ExternalKMSKeyId>& previous) override {
    auto client = CreateVaultClient(VaultName, details());
    if (!client) return Fail("failed to create vault client: {}", client.error().Message());
    MORVELIN_TRY(name, createKeyName(item));
    if (!previous) return Fail("failed to get old key version {} {}: {}", name, "", "no previous key version");
    auto old = client->GetKey(name, previous->KeyReference);
    if (!old) return Fail("failed to get old key version {} {}: {}", name, previous->KeyReference, old.error().Message());
    auto jwk = JwkJSON(KeyType, material);
    if (!jwk) return Fail("failed to create jwt {}: {}", name, jwk.error().Message());
    if (auto id = importKey(*client, item, *jwk, old->enabled, old->tags); !id) {
      return Fail("failed to rollback key {}: {}", name, id.error().Message());
    }
    return {};
  }

  Result<void> DeleteKey(const std::string& keyId, const std::string&, bool wholeKey) override {
    if (!wholeKey) return {};
    auto client = CreateVaultClient(VaultName, details());
    if (!client) return Fail("failed to create vault client: {}", client.error().Message());
    return client->DeleteKey(keyId);
  }

  Result<void> ChangeKeyState(const std::string& keyId, const std::string& keyReference, bool enabled) override {
    auto client = CreateVaultClient(VaultName, details());
    if (!client) return Fail("failed to create vault client: {}", client.error().Message());
    if (auto r = client->UpdateKey(keyId, keyReference, std::nullopt, enabled, std::nullopt); !r) {
      return Fail("failed to update key status {}: {}", keyId, r.error().Message());
    }
    return {};
  }

  Result<void> UpdateKey(const std::string& keyId, const std::string& keyReference, const UpdateKeyInput& in) override {
    auto client = CreateVaultClient(VaultName, details());
    if (!client) return Fail("failed to create vault client: {}", client.error().Message());
    auto latest = client->GetKey(keyId, "");
    if (!latest) return Fail("failed to get for key {} existance: {}", keyId, latest.error().Message());
    auto tags = latest->tags;
    for (const auto& t : in.RemoveTags) tags.erase(t);
    for (const auto& t : in.AddTags) tags[t] = t;
    tags["Description"] = in.Metadata;
    if (auto r = client->UpdateKey(keyId, keyReference, std::nullopt, std::nullopt, tags); !r) {
      return Fail("failed to update key tags {}: {}", keyId, r.error().Message());
    }
    return {};
  }

  void RemoveTargetAttributes(types::Item& item) override {
    auto& attrs = item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes;
    attrs.erase("vault-name");
    attrs.erase("key-operations");
  }

 private:
  const types::AzureTargetDetails* details() const {
    const auto& v = TargetDetails.Value;
    return v && v->AzureTargetDetails ? &*v->AzureTargetDetails : nullptr;
  }

  Result<std::string> createKeyName(const types::Item& item) const {
    if (CustomKeyName.empty()) return item.DisplayId;
    MORVELIN_TRY_VOID(validateKeyName(CustomKeyName));
    return CustomKeyName;
  }

  Result<ExternalKMSKeyId> importKey(VaultClient& client, const types::Item& item, const std::string& jwk,
                                     std::optional<bool> enabled, std::map<std::string, std::string> tags) {
    for (const auto& t : item.Tags) tags[t] = t;
    tags["ItemID"] = std::to_string(item.ItemID);
    tags["ItemName"] = item.ItemName;
    tags["ItemVersion"] = std::to_string(item.LastVersion);
    tags["Description"] = item.ItemMetadata;
    if (!CustomKeyName.empty()) tags["display_id"] = item.DisplayId;
    MORVELIN_TRY(name, createKeyName(item));
    MORVELIN_TRY(bundle, client.ImportKey(name, jwk, enabled, tags));
    return ExternalKMSKeyId{name, versionOf(bundle.kid)};
  }

  // A deleted key of that name is recovered before the import, so that the
  // import adds a version to it.
  Result<void> prepareKeyIfExists(VaultClient& client, const std::string& name) {
    auto found = client.GetKey(name, "");
    if (found) return {};
    if (!isNotFoundError(found.error())) {
      return Fail("failed to check for key {} existance: {}", name, found.error().Message());
    }
    auto deleted = client.GetDeletedKey(name);
    if (!deleted) {
      if (isNotFoundError(deleted.error())) return {};
      return Fail(Wrapf(deleted.error(), "failed to check for deleted key {} existance: {}", name));
    }
    if (auto r = client.RecoverDeletedKey(name); !r) {
      return Fail(Wrapf(r.error(), "failed to recover deleted key {}: {}", name));
    }
    for (int attempt = 0; attempt < 6; ++attempt) {
      if (client.GetKey(name, "")) return {};
      Sleep(Seconds(5));
    }
    return Fail("exceeded timeout while waiting to key '{}' to recover. please wait and try again", name);
  }
};

}  // namespace

Result<void> VerifyKeyOps(const std::string& keyType, const std::vector<std::string>& ops) {
  static const std::vector<std::string> kRsa{"encrypt", "decrypt", "sign", "verify", "wrapKey", "unwrapKey"};
  static const std::vector<std::string> kEc{"sign", "verify"};
  static const std::vector<std::string> kNone;
  const auto& allowed = keyType == "RSA1024" || keyType == "RSA2048" || keyType == "RSA3072" || keyType == "RSA4096"
                            ? kRsa
                        : keyType == "EC256" || keyType == "EC384" || keyType == "EC521" ? kEc
                                                                                         : kNone;
  for (const auto& op : ops) {
    if (std::find(allowed.begin(), allowed.end(), op) == allowed.end()) return Fail("{} is not an allowed op", op);
  }
  return {};
}

Result<std::unique_ptr<TargetKMSI>> NewAzureTargetKMS(const types::GetTargetDetailsOutput& target,
                                                      const std::string& aliasHelper, const std::string& keyType,
                                                      const KeyAttributes& keyAttributes,
                                                      const AssocAttributes& assocAttributes) {
  auto vault = FirstValue(keyAttributes, "vault-name");
  if (!vault || vault->empty()) return Fail("cannot create azure kms, missing vault name");
  std::vector<std::string> ops;
  if (auto it = keyAttributes.find("key-operations"); it != keyAttributes.end()) ops = it->second;
  if (auto r = VerifyKeyOps(keyType, ops); !r) {
    return Fail(Wrapf(r.error(), "cannot create azure kms, key type {} does not support key op: {}", keyType));
  }
  auto m = std::make_unique<azureTargetKeyMng>();
  m->TargetDetails = target;
  m->TargetAliasHelper = aliasHelper;
  m->VaultName = *vault;
  m->KeyOps = std::move(ops);
  m->DisablePreviousKeyVersion = AttrBool(assocAttributes, "auto_disable_prev_key_ver");
  m->CustomKeyName = AttrText(assocAttributes, "external_key_name");
  m->KeyType = keyType;
  return std::unique_ptr<TargetKMSI>(std::move(m));
}

}  // namespace morvelin::kms::azure
