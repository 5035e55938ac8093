// Reading Create and Create Key Pair requests, 1.x or 2.0.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "kmip/operation/dispatcher.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {

struct createRequest {
  std::string ObjectName;
  types::ClassicKeyType KeyType;
  int32_t UsageMask = 0;
  std::map<std::string, std::vector<std::string>> Attributes;  // stored on the key
};

struct createKeyPairRequest {
  std::string ObjectName;
  types::ClassicKeyType KeyType;
  std::map<std::string, std::vector<std::string>> PrivateKeyAttributes;  // stored on the key
  std::map<std::string, std::vector<std::string>> PublicKeyAttributes;   // never filled
  bool KMIP20 = false;
};

// A new object's item path and the client it is made for: named,
// authorised and the client found before anything is stored.
struct NewObject {
  std::string path;
  std::shared_ptr<const types::KMIPClient> client;
};
Result<NewObject> prepareNewObject(const dispatcher& d, const RequestContext& ctx, const std::string& objectName,
                                   const rbac::Operation& operation);
// Creates the key (with the given material, or material the platform makes
// when empty); disables it when the client does not activate keys on
// creation. A key whose state cannot be set is deleted again.
Result<std::string> createKey(const dispatcher& d, const NewObject& obj, const types::ClassicKeyType& keyType,
                              const std::map<std::string, std::vector<std::string>>& attributes,
                              std::string_view failure, const std::string& objectName,
                              const std::string& valueBase64 = "");

Result<createRequest> extractCreateRequest(const RequestBatchItem& item);
Result<createKeyPairRequest> extractCreateKeyPairRequest(const RequestBatchItem& item);
// The attributes of a 2.0 Create: the decoded values, then the typed name,
// algorithm, length and mask where the list has no value of that name.
Attributes kmip20CreateAttributes(const kmip20::Attributes& attrs);
Result<types::ClassicKeyType> extractSymmetricClassicKeyType(const Attributes& attrs);

}  // namespace morvelin::kmip::operation
