/*
 * Adapts the Salesforce connector to the interface that classic keys use for their targets. The
 * factory checks the tenant secret type before it builds a manager, then stores the target details
 * and the type for later calls. Creation uses both, while deletion needs only the details and the
 * recorded id. Operations without a counterpart here either fail with a fixed message or succeed
 * without doing anything.
 */
#include "classic_keys/targets/salesforce/manager.h"

#include <fmt/format.h>

#include "classic_keys/targets/salesforce/connector.h"
#include "infra/types/target_details.h"

namespace morvelin::kms::salesforce {
namespace {

namespace sf = targets::salesforce;

class saleforceTargetKeyMng : public BaseTargetKeyMng {
 public:
  // Set by the factory after validation; CreateKey passes it on without checking it again.
  std::string salesforceKeyType;

  const types::SalesforceTargetDetails& details() const {
    // Static, so the returned reference stays valid when the target carries no Salesforce details.
    static const types::SalesforceTargetDetails kNone;
    const auto& v = TargetDetails.Value;
    return v && v->SalesforceTargetDetails ? *v->SalesforceTargetDetails : kNone;
  }

  Result<std::optional<ExternalKMSKeyId>> CreateKey(const types::Item& item, ByteView material) override {
    MORVELIN_TRY(key, sf::CreateKey(itemDescription(item), salesforceKeyType, material, details()));
    return std::optional<ExternalKMSKeyId>(ExternalKMSKeyId{key.Id, key.Type});
  }
  // Rotation adds a new tenant secret and ignores the previous id. The older secret is left alone,
  // so data encrypted under it can still be read.
  Result<std::optional<ExternalKMSKeyId>> RotateKey(const types::Item& item, ByteView material,
                                                    const std::optional<ExternalKMSKeyId>&) override {
    return CreateKey(item, material);
  }
  Result<void> RollbackRotation(const types::Item&, ByteView, const std::optional<ExternalKMSKeyId>&,
                                const std::optional<ExternalKMSKeyId>&) override {
    return Fail("rotation rollback is not supported in Salesforce");
  }
  // Only the tenant secret recorded for this key is destroyed, whole key or
  // not: the archived secrets of the type may belong to other keys and still
  // decrypt their data.
  Result<void> DeleteKey(const std::string& keyId, const std::string&, bool) override {
    return sf::UpdateKeyStatus(keyId, "Destroyed", details());
  }
  Result<void> ChangeKeyState(const std::string&, const std::string&, bool) override {
    return Fail("changing key state is not supported in Salesforce");
  }
  // Reports success without a request, so a changed name or metadata does not reach the
  // description stored at creation.
  Result<void> UpdateKey(const std::string&, const std::string&, const UpdateKeyInput&) override { return {}; }
  bool RollbackSupported() const override { return false; }
  void RemoveTargetAttributes(types::Item& item) override {
    // Removes the same attribute that the factory reads. The item must have its general info and
    // classic key info set.
    item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes.erase("salesforce-tenant-secret-type");
  }
};

}  // namespace

std::string itemDescription(const types::Item& item) {
  // An empty item still gives all three lines, with 0 as the version.
  return fmt::format("{}\nname: {}\nversion: {}", item.ItemMetadata, item.ItemName, item.LastVersion);
}

Result<std::unique_ptr<TargetKMSI>> NewSalesForceTargetKMS(const types::GetTargetDetailsOutput& target,
                                                           const std::string& aliasHelper,
                                                           const KeyAttributes& keyAttributes) {
  auto type = FirstValue(keyAttributes, "salesforce-tenant-secret-type");
  // An absent attribute, one without values and one with an empty first value all end here.
  if (!type || type->empty()) return Fail("cannot create salesforce kms, missing key type");
  // The connector would send any type as given, so a misspelled one has to be stopped here.
  if (!sf::ValidKeyType(*type)) return Fail("{} is not a valid salesforce key type", *type);
  auto m = std::make_unique<saleforceTargetKeyMng>();
  m->TargetDetails = target;
  m->TargetAliasHelper = aliasHelper;
  m->salesforceKeyType = *type;
  return std::unique_ptr<TargetKMSI>(std::move(m));
}

}  // namespace morvelin::kms::salesforce
