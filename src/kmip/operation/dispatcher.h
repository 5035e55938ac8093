// The KMIP operations on platform objects. A KMIP managed object is a
// platform item: a key is a classic key (a key pair one item, its halves the
// display id with "_priv" and "_pub"), a certificate a certificate item, an
// opaque object a static secret; a key's KMIP attributes live in its
// classic-key attribute map, as texts.
//
// The dispatcher holds an Authorizer, which knows the calling KMIP client and
// decides whether it may act on an item, and the platform calls. It keeps no
// state between calls: its methods serve several batch items at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "infra/rbac/path_rule.h"
#include "infra/types/classic_keys.h"
#include "infra/types/kmip.h"
#include "kmip/operation/platform.h"
#include "kmip/protocol/enum_names.h"
#include "kmip/protocol/kmip.h"

namespace morvelin::kmip::operation {

// The authenticated identity of a session (SessionAuth of the context).
using Session = std::shared_ptr<const void>;

// Knows the calling KMIP client and decides what it may do.
class Authorizer {
 public:
  virtual ~Authorizer() = default;
  // No error: the session's client may perform the operation on the item at
  // that path. A refusal is, or wraps, an AuthorizationError; any other
  // error means the decision failed.
  virtual Result<void> Authorize(const std::string& itemPath, const rbac::Operation& operation,
                                 const Session& session) = 0;
  // The KMIP client the session belongs to (null: none).
  virtual Result<std::shared_ptr<const types::KMIPClient>> KmipClientFromSession(const Session& session) = 0;
  // The folder under which this KMIP server keeps its objects.
  virtual Result<std::string> Root() = 0;
};

// One line per message.
using LineLogger = std::function<void(const std::string&)>;

// The error values of the operations, each wrapped with %w so that a caller
// can recognise it.
#define MORVELIN_KMIP_OPERATION_ERRORS(X)                                   \
  X(InvalidRequestPayload, "invalid request payload")                       \
  X(UnexpectedNameAttribute, "unexpected name attribute")                   \
  X(UnexpectedCryptographicAlgorithmAttribute, "unexpected cryptographic algorithm attribute") \
  X(UnexpectedCryptographicLengthAttribute, "unexpected cryptographic length attribute")       \
  X(UnexpectedCryptographicUsageMaskAttribute, "unexpected cryptographic usage mask attribute") \
  X(UnexpectedObjectType, "unexpected object type")                         \
  X(UnsupportedCryptographicAlgorithm, "unsupported cryptographic algorithm") \
  X(UnsupportedCryptographicLength, "unsupported cryptographic length")     \
  X(UnsupportedKeyFormat, "unsupported key format")                         \
  X(BadCryptographicParameters, "bad cryptographic parameters")             \
  X(CryptographicFailure, "cryptographic failure")
#define MORVELIN_KMIP_DECLARE_ERROR(name, text) const Error& Err##name();
MORVELIN_KMIP_OPERATION_ERRORS(MORVELIN_KMIP_DECLARE_ERROR)
#undef MORVELIN_KMIP_DECLARE_ERROR

// The response payload of an operation.
using Response = Result<std::shared_ptr<Payload>>;

class dispatcher;
struct getRequest;
// An operation method.
using dispatcherMethod = Response (dispatcher::*)(const RequestContext&, const RequestBatchItem&) const;

class dispatcher {
 public:
  std::shared_ptr<operation::Authorizer> Authorizer;
  std::shared_ptr<Platform> Client;
  LineLogger logger;
  int64_t ClusterId = 0;

  Response Create(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response CreateKeyPair(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response Get(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response GetAttributes(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response GetAttributeList(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response AddAttribute(const RequestContext& ctx, const RequestBatchItem& item) const;
  // Also the 2.0 Set Attribute.
  Response ModifyAttribute(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response DeleteAttribute(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response Activate(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response Revoke(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response Destroy(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response Register(const RequestContext& ctx, const RequestBatchItem& item) const;
  // Opens key material wrapped (RFC 3394) under a key-encryption key the
  // session may read.
  Result<Bytes> unwrapWithKEK(const Session& session, const Bytes& wrapped, const KeyWrappingData& data) const;
  Response ReKey(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response Locate(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response Encrypt(const RequestContext& ctx, const RequestBatchItem& item) const;
  Response Decrypt(const RequestContext& ctx, const RequestBatchItem& item) const;

  // What the value cache gave for a key: nothing, its metadata, or its
  // metadata and value.
  enum class CacheOutcome { Miss, Hit, MetadataOnly };
  struct CacheAttempt {
    CacheOutcome outcome = CacheOutcome::Miss;
    types::Item item;
    types::GetClassicKeyValueOutput value;
  };
  Result<CacheAttempt> tryClassicKeyValueCache(const std::string& fixedId, const Session& session) const;
  Result<std::shared_ptr<GetResponse>> buildGetClassicKeyResponse(const getRequest& req, Enum objectType,
                                                                  const types::Item& item,
                                                                  const types::GetClassicKeyValueOutput& value,
                                                                  const Session& session) const;
  // The key bytes wrapped under the key-encryption key that the request's
  // key-wrapping record names (RFC 3394 key wrap).
  Result<KeyBlock> buildWrappedKeyBlock(const Session& session, const KeyWrappingSpecification& spec,
                                        const Bytes& keyBytes, Enum algorithm, int32_t length) const;

  // Asks the Authorizer; a refusal gives "authorization failed: %w", any
  // other error "authorization error: %w".
  Result<void> authorize(const std::string& itemPath, const rbac::Operation& operation, const Session& session) const;
  void log(const std::string& line) const {
    if (logger) logger(line);
  }
};

// One row of the operation table: the KMIP operation code, the method's name,
// the operation name given to Authorize, and the method (null while the
// operation is not served).
struct OperationEntry {
  uint32_t code;
  std::string_view method;
  std::string_view authorizeAs;
  dispatcherMethod fn;
};
std::span<const OperationEntry> OperationTable();
// The method of an operation code, or null.
dispatcherMethod MethodFor(Enum code);
// The operation name a method gives Authorize (empty for a code not in the table).
std::string_view AuthorizeName(Enum code);
// The operation codes the service announces, in their order.
std::span<const uint32_t> SupportedOperations();

// The KMIP view of a classic key type.
struct KeyDetails {
  Enum Alg;
  int32_t Len = 0;
  Enum ObjType;
};
const std::map<std::string, KeyDetails, std::less<>>& KeyDetailsTable();

// ---- helpers shared by the operations ----

Result<std::string> extractName(const Attributes& attrs);
Result<Enum> extractCryptographicAlgorithm(const Attributes& attrs);
Result<int32_t> extractCryptographicLength(const Attributes& attrs);
Result<int32_t> extractCryptographicUsageMask(const Attributes& attrs);

Result<std::pair<Enum, int32_t>> getKmipKeyAlgorithmAndLength(const types::ClassicKeyType& keyType);
Result<void> rejectPostQuantum(const types::ClassicKeyType& keyType);
Result<types::ClassicKeyType> getAsymmetricKeyType(Enum algorithm, int32_t length);
Result<types::ClassicKeyType> getRsaKeyType(int32_t length);
Result<types::ClassicKeyType> getEcKeyType(int32_t length);
Result<types::ClassicKeyType> getSymmetricKeyType(int32_t length);

// The display id and the object type an identifier implies ("_priv": 4,
// "_pub": 3, else 2).
std::pair<std::string, Enum> extractKeyFixedIdAndType(std::string_view identifier);

// The path of a new object: root, "data" and the name joined and cleaned. A
// name whose path would leave root/data/ is refused.
Result<std::string> newItemPath(const std::string& root, const std::string& objectName);

// Replaces the key's attribute map.
Result<void> updateItem(const std::string& objectId, const std::string& itemName, const dispatcher& d,
                        const std::map<std::string, std::vector<std::string>>& attributes);

// The item of a KMIP identifier (suffix cut off): "failed to retrieve
// object '<uid>': %w" when it cannot be read.
Result<types::Item> describeObject(const dispatcher& d, const std::string& uid, bool ignoreCache);

// Whether one of the stored links has that type (texts that are no link
// are skipped).
bool hasLinkType(const std::map<std::string, std::vector<std::string>>& attributes, uint32_t linkType);
Result<int64_t> parseTimestamp(const std::string& text);
Result<int64_t> activationTimeDelta(const std::map<std::string, std::vector<std::string>>& oldMap,
                                    const std::map<std::string, std::vector<std::string>>& newMap);
// The new key's dates moved by the offset: activation by the offset, the
// later dates by the same delta; an initial date becomes now.
void handleOffsetAttributes(std::map<std::string, std::vector<std::string>>& newMap,
                            const std::map<std::string, std::vector<std::string>>& oldMap, Duration offset);

// A link as its attribute map keeps it: {"Type":262,"Value":"<id>"}.
Result<std::string> storedLinkText(const Link& link);

// The typed value of a stored attribute text.
Result<Value> buildFieldValue(std::string_view attributeName, std::string_view stored);

// A key-encryption key the session may read: its item and its value.
struct KeyMaterial {
  types::Item item;
  types::GetClassicKeyValueOutput value;
};
Result<KeyMaterial> loadKeyMaterial(const dispatcher& d, const Session& session, const std::string& kekId);

}  // namespace morvelin::kmip::operation
