/*
 * Chooses the key store for a target and refuses key types that the target's row in the table does
 * not list. createTargetKMSWrapper takes type and name from the target details, checks the pair
 * against the table and passes on to NewTargetKMS, which dispatches on the type name alone and
 * checks no key type itself.
 */
#include "classic_keys/targets/factory.h"

#include <algorithm>

#include "classic_keys/targets/aws/manager.h"
#include "classic_keys/targets/azure/manager.h"
#include "classic_keys/targets/gcp/manager.h"
#include "classic_keys/targets/salesforce/manager.h"

namespace morvelin::kms {

// Built once, on the first call, and then shared. A key type in no row, such as AES128GCM, is
// refused by the wrapper although the Azure manager itself accepts it.
const std::map<std::string, std::vector<std::string>>& supportedTargetKeyTypes() {
  static const std::map<std::string, std::vector<std::string>> table{
      {"aws", {"AES256GCM"}},
      {"azure", {"RSA1024", "RSA2048", "RSA3072", "RSA4096", "EC256", "EC384", "EC521"}},
      {"gcp", {"RSA2048", "RSA3072", "RSA4096", "EC256", "EC384", "EC521", "AES256GCM"}},
      {"salesforce", {"AES256GCM"}},
  };
  return table;
}

Result<std::unique_ptr<TargetKMSI>> NewTargetKMS(const std::string& targetType,
                                                 const types::GetTargetDetailsOutput& target,
                                                 const std::string& aliasHelper, const std::string& keyType,
                                                 const KeyAttributes& keyAttributes,
                                                 const AssocAttributes& assocAttributes) {
  if (targetType == "aws") return aws::NewAWSTargetKMS(target, aliasHelper, assocAttributes);
  if (targetType == "gcp") return gcp::NewGCPTargetKMS(target, aliasHelper, keyType, keyAttributes, assocAttributes);
  if (targetType == "azure") {
    return azure::NewAzureTargetKMS(target, aliasHelper, keyType, keyAttributes, assocAttributes);
  }
  if (targetType == "salesforce") return salesforce::NewSalesForceTargetKMS(target, aliasHelper, keyAttributes);
  // Still needed behind the table check, since NewTargetKMS can be called directly.
  return Fail("Target type {} not supported", targetType);
}

Result<std::unique_ptr<TargetKMSI>> createTargetKMSWrapper(const types::GetTargetDetailsOutput& target,
                                                           const AssocAttributes& assocAttributes,
                                                           const types::ClassicKeyDetailsInfo& key) {
  // Without a target both texts stay empty; the table has no "" row, so the call ends in the error
  // below.
  const std::string targetType = target.Target ? std::string(target.Target->TargetType) : std::string();
  const std::string targetName = target.Target ? target.Target->TargetName : std::string();
  const std::string keyType(key.KeyType);
  const auto& table = supportedTargetKeyTypes();
  auto it = table.find(targetType);
  if (it == table.end() || std::find(it->second.begin(), it->second.end(), keyType) == it->second.end()) {
    return Fail("Classic key of type {} not supported by target {} of type {}", keyType, targetName, targetType);
  }
  return NewTargetKMS(targetType, target, key.TargetAliasHelper, keyType, key.ClassicKeyAttributes,
                      assocAttributes);
}

}  // namespace morvelin::kms
