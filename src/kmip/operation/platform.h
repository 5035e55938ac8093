// The platform calls the KMIP operations make, and nothing else: a narrow
// interface over the SDK client, so that a test can stand in for it, and the
// adapter that forwards each call to an SDK client.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/error.h"
#include "infra/types/certificate_ops.h"
#include "infra/types/classic_keys.h"
#include "infra/types/item_lookup.h"
#include "infra/types/item_operations.h"
#include "infra/types/items.h"
#include "infra/types/secret_values.h"

namespace morvelin::sdk {
class Client;
}

namespace morvelin::kmip::operation {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Result<types::CreateClassicKeyOutput> CreateClassicKey(const types::CreateClassicKeyInput& in) = 0;
  virtual Result<types::CreateCertificateOutput> CreateCertificate(const types::CreateCertificateInput& in) = 0;
  virtual Result<types::CreateSecretOutput> CreateSecret(const types::CreateSecretInput& in) = 0;
  virtual Result<types::DescribeItemOutput> DescribeItem(const types::DescribeItemInput& in) = 0;
  virtual Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) = 0;
  virtual Result<types::GetCertificateValueOutput> GetCertificateValue(const types::GetCertificateValueInput& in) = 0;
  virtual Result<types::GetSecretValueOutput> GetSecretValue(const types::GetSecretValueInput& in) = 0;
  virtual Result<types::UpdateItemOutput> UpdateItem(const types::UpdateItemInput& in) = 0;
  virtual Result<void> SetItemState(const types::SetItemStateInput& in) = 0;
  virtual Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) = 0;
  virtual Result<types::ListItemsOutput> ListItems(const types::ListItemsInput& in) = 0;
  virtual Result<types::ClassicKeyActionsOutput> EncryptWithClassicKey(const types::ClassicKeyActionsInput& in) = 0;
  virtual Result<types::ClassicKeyActionsOutput> DecryptWithClassicKey(const types::ClassicKeyActionsInput& in) = 0;
  // Tells the platform that a cached classic-key value was served.
  virtual Result<void> ReportClassicKeyCacheHit(const std::string& itemName, int64_t itemId,
                                                const std::string& gatewayJWT, bool isKmip) = 0;
};

// Forwards every call to the SDK client.
std::shared_ptr<Platform> NewSdkPlatform(std::shared_ptr<sdk::Client> client);

}  // namespace morvelin::kmip::operation
