// Reading Get requests and building the managed object a Get returns.
#pragma once

#include <memory>
#include <string>

#include "kmip/operation/dispatcher.h"

struct evp_pkey_st;

namespace morvelin::kmip::operation {

struct getRequest {
  std::string UniqueIdentifier;
  const KeyWrappingSpecification* WrappingSpec = nullptr;  // null: no wrapping asked
};
Result<getRequest> extractGetRequest(const RequestBatchItem& item);

// The "Sensitive" attribute of a key: absent or empty is false.
Result<bool> sensitiveAttribute(const std::map<std::string, std::vector<std::string>>& attributes);

// A stored private key, parsed, with the KMIP key format it was found in
// (PKCS#8 4, PKCS#1 3, ECPrivateKey 6).
struct ParsedKey {
  Enum format;
  std::shared_ptr<evp_pkey_st> key;
};
Result<ParsedKey> getParsedKey(const Bytes& keyBytes);
// The public half as DER SubjectPublicKeyInfo (format 5).
Result<std::pair<Enum, Bytes>> extractPublicKeyAndType(const Bytes& keyBytes);
// The private key re-encoded in the form it was stored in.
Result<std::pair<Enum, Bytes>> extractPrivateKeyAndType(const Bytes& keyBytes);

// Fills the response's key object of the given type from the stored bytes.
Result<void> fillResponseKeyValue(GetResponse& resp, Enum objectType, const types::ClassicKeyType& keyType,
                                  const Bytes& keyBytes);

}  // namespace morvelin::kmip::operation
