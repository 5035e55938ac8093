#include "classic_keys/targets/azure/manager.h"

#include <algorithm>
#include <regex>

namespace morvelin::kms::azure {
namespace {

class azureTargetKeyMng : public BaseTargetKeyMng {
 public:
  std::string VaultName;
  std::vector<std::string> KeyOps;
  bool DisablePreviousKeyVersion = false;

  Result<void> ChangeKeyState(const std::string&, const std::string&, bool) override { return pending(); }
  Result<std::optional<ExternalKMSKeyId>> CreateKey(const types::Item&, ByteView) override { return pending(); }
  Result<void> DeleteKey(const std::string&, const std::string&, bool) override { return pending(); }
  Result<void> RollbackRotation(const types::Item&, ByteView, const std::optional<ExternalKMSKeyId>&,
                                const std::optional<ExternalKMSKeyId>&) override {
    return pending();
  }
  Result<std::optional<ExternalKMSKeyId>> RotateKey(const types::Item&, ByteView,
                                                    const std::optional<ExternalKMSKeyId>&) override {
    return pending();
  }
  Result<void> UpdateKey(const std::string&, const std::string&, const UpdateKeyInput&) override { return pending(); }
  void RemoveTargetAttributes(types::Item& item) override {
    auto& attrs = item.ItemGeneralInfo.ClassicKeyInfo.ClassicKeyAttributes;
    attrs.erase("vault-name");
    attrs.erase("key-operations");
  }

 private:
  static std::unexpected<Error> pending() { return Fail("Azure Key Vault is not reachable from this build"); }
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
  return std::unique_ptr<TargetKMSI>(std::move(m));
}

}  // namespace morvelin::kms::azure
