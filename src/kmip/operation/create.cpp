// Create (a symmetric key) and Create Key Pair (an RSA or EC key pair), each
// one classic key under the server's data folder, its material generated for
// the platform.
#include <string>

#include "infra/crypto_ex/adapter.h"
#include "kmip/operation/create.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {

namespace {

// Digits and letters only, 62 characters, so the random part of a generated name adds no path
// separator.
constexpr std::string_view kNameAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The object name of a new key: the "Name" attribute, or a generated one when
// there is none.
Result<std::string> newObjectName(const Attributes& attrs) {
  auto name = extractName(attrs);
  if (!name) {
    // Only this one error leads to a generated name. Other extraction errors fail the request, so
    // the caller learns of them and does not get a key under an unexpected name.
    if (!name.error().Is(ErrUnexpectedNameAttribute())) return Fail(Wrapf(name.error(), "can't extract object name: {}"));
    MORVELIN_TRY(suffix, crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandomString(8, kNameAlphabet));
    return "key-" + suffix;
  }
  // A name that is present but empty is refused, not replaced by a generated one.
  if (name->empty()) return Fail("object name is required");
  return *name;
}

// Must cope with a null payload: dynamic_cast on a null pointer yields null, so such an item
// reaches the error branch of both extractors and is printed from there.
std::string payloadTypeName(const RequestBatchItem& item) {
  return item.RequestPayload ? std::string(item.RequestPayload->TypeName()) : "<nil>";
}

Attribute attr(std::string name, Value v) {
  Attribute a;
  a.Name = std::move(name);
  a.Value = std::move(v);
  return a;
}

// An entry that is listed but holds no value counts as missing, so that it does not keep a direct
// 2.0 member from being added.
bool hasValue(const Attributes& list, std::string_view name) {
  for (const auto& a : list)
    if (a.Name == name && !std::holds_alternative<std::monostate>(a.Value)) return true;
  return false;
}

}  // namespace

// Names the new item, authorises it, and finds the calling client: the
// client is known before anything is created, so that a key is never made
// for a client that cannot be found.
Result<NewObject> prepareNewObject(const dispatcher& d, const RequestContext& ctx, const std::string& objectName,
                                   const rbac::Operation& operation) {
  auto root = d.Authorizer->Root();
  if (!root) return Fail(Wrapf(root.error(), "can't determine server root path: {}"));
  MORVELIN_TRY(path, newItemPath(*root, objectName));
  // The check is made on the full item path, not on the bare object name, and comes before the
  // client lookup, so a refused caller gets the authorisation error first.
  MORVELIN_TRY_VOID(d.authorize(path, operation, ctx.SessionAuth));
  auto client = d.Authorizer->KmipClientFromSession(ctx.SessionAuth);
  // A failed lookup and a null client give the same message. Past this line the client pointer is
  // not null, which createKey relies on when it dereferences it.
  if (!client || *client == nullptr) return Fail("could not locate kmip client");
  return NewObject{std::move(path), std::move(*client)};
}

// Creates the key; disables it when the client does not activate keys on
// creation. A key whose state cannot be set is deleted again.
Result<std::string> createKey(const dispatcher& d, const NewObject& obj, const types::ClassicKeyType& keyType,
                              const std::map<std::string, std::vector<std::string>>& attributes,
                              std::string_view failure, const std::string& objectName,
                              const std::string& valueBase64) {
  types::CreateClassicKeyInput in;
  in.Name = obj.path;
  in.ValueBase64 = valueBase64;
  in.KeyType = keyType;
  in.Attributes = attributes;
  in.GWClusterID = d.ClusterId;
  auto made = d.Client->CreateClassicKey(in);
  if (!made) return Fail(Wrapf(made.error(), "{} '{}': {}", failure, objectName));
  // Creating and disabling are two separate calls, and the key already exists here. If the second
  // call fails, simply returning would leave behind a key that was never disabled, hence the
  // deletion below.
  if (!obj.client->ActivateKeysOnCreation) {
    types::SetItemStateInput state;
    state.ItemName = obj.path;
    state.ItemVersion = 0;
    state.ItemState = std::string("Disabled");
    auto set = d.Client->SetItemState(state);
    if (!set) {
      types::DeleteItemInput del;
      del.Name = obj.path;
      del.Version = 0;
      del.DeleteInDays = -1;
      del.DeleteImmediately = true;
      (void)d.Client->DeleteItem(del);  // the state change's error is the one reported
      return Fail(Wrapf(set.error(), "can't set item state to pre-active: {}"));
    }
  }
  // This display identifier, not the path, is what the callers build the client's Unique
  // Identifier from.
  return made->DisplayId;
}

// Merges the two places where a 2.0 request can carry an attribute into the one list the
// extractors read. An entry in Values wins over the direct member, and a member that is 0 or empty
// counts as not given. A CryptographicLength of 128 is appended when Values has no such entry;
// beside an entry of 256 it is ignored.
Attributes kmip20CreateAttributes(const kmip20::Attributes& attrs) {
  Attributes list = attrs.Values;
  if (!attrs.Name.Value.empty() && !hasValue(list, "Name")) list.push_back(attr("Name", attrs.Name));
  if (attrs.CryptographicAlgorithm != 0 && !hasValue(list, "Cryptographic Algorithm"))
    list.push_back(attr("Cryptographic Algorithm", attrs.CryptographicAlgorithm));
  if (attrs.CryptographicLength != 0 && !hasValue(list, "Cryptographic Length"))
    list.push_back(attr("Cryptographic Length", attrs.CryptographicLength));
  if (attrs.CryptographicUsageMask != 0 && !hasValue(list, "Cryptographic Usage Mask"))
    list.push_back(attr("Cryptographic Usage Mask", attrs.CryptographicUsageMask));
  return list;
}

Result<types::ClassicKeyType> extractSymmetricClassicKeyType(const Attributes& attrs) {
  auto alg = extractCryptographicAlgorithm(attrs);
  if (!alg) return Fail(Wrapf(alg.error(), "can't extract cryptographic algorithm: {}"));
  if (*alg != kAlgorithmAES)
    return Fail(Wrapf(ErrUnsupportedCryptographicAlgorithm(), "algorithm '{}': {}", cryptoAlgoString(*alg)));
  auto len = extractCryptographicLength(attrs);
  if (!len) return Fail(Wrapf(len.error(), "can't extract cryptographic length: {}"));
  // A length of 0 selects 256 bits; other lengths are passed on unchanged.
  return getSymmetricKeyType(*len == 0 ? 256 : *len);
}

// Reduces a 1.x or 2.0 request to one form, so Create needs no version check. The stored
// attributes are rebuilt from the extracted values as texts; other attributes of the request are
// not carried over.
Result<createRequest> extractCreateRequest(const RequestBatchItem& item) {
  Enum objectType;
  Attributes list;
  if (const auto* v1 = dynamic_cast<const CreateRequest*>(item.RequestPayload.get())) {
    objectType = v1->ObjectType;
    list = v1->TemplateAttribute.Attributes;
  } else if (const auto* v2 = dynamic_cast<const kmip20::CreateRequest*>(item.RequestPayload.get())) {
    objectType = v2->ObjectType;
    list = kmip20CreateAttributes(v2->Attributes);
  } else {
    return Fail(Wrapf(ErrInvalidRequestPayload(), "create has type '{}': {}", payloadTypeName(item)));
  }
  if (objectType != kObjectSymmetricKey)
    return Fail(Wrapf(ErrUnexpectedObjectType(), "{}: {}", objectTypeString(objectType)));
  createRequest req;
  MORVELIN_TRY(name, newObjectName(list));
  req.ObjectName = name;
  req.Attributes["Name"] = {name};
  req.Attributes["State"] = {std::to_string(kStatePreActive)};
  auto keyType = extractSymmetricClassicKeyType(list);
  if (!keyType) return Fail(Wrapf(keyType.error(), "can't extract key type: {}"));
  req.KeyType = *keyType;
  req.Attributes["Cryptographic Algorithm"] = {std::to_string(kAlgorithmAES)};
  // Derived from the chosen key type, not from the request: a requested length of 0 has become 256
  // by now and must not be stored as 0.
  req.Attributes["Cryptographic Length"] = {req.KeyType.str() == "AES128GCM" ? "128" : "256"};
  auto mask = extractCryptographicUsageMask(list);
  if (!mask) return Fail(Wrapf(mask.error(), "can't extract cryptographic usage mask: {}"));
  req.UsageMask = *mask;
  req.Attributes["Cryptographic Usage Mask"] = {std::to_string(*mask)};
  return req;
}

Result<createKeyPairRequest> extractCreateKeyPairRequest(const RequestBatchItem& item) {
  // Both pointers refer into the payload held by item and are not kept in the result, so nothing
  // is copied and nothing outlives the request.
  const Attributes* common = nullptr;
  const Attributes* priv = nullptr;
  createKeyPairRequest req;
  if (const auto* v1 = dynamic_cast<const CreateKeyPairRequest*>(item.RequestPayload.get())) {
    common = &v1->CommonTemplateAttribute.Attributes;
    priv = &v1->PrivateKeyTemplateAttribute.Attributes;
  } else if (const auto* v2 = dynamic_cast<const kmip20::CreateKeyPairRequest*>(item.RequestPayload.get())) {
    common = &v2->CommonAttributes.Values;
    priv = &v2->PrivateKeyAttributes.Values;
    req.KMIP20 = true;
  } else {
    return Fail(Wrapf(ErrInvalidRequestPayload(), "create key pair has type '{}': {}", payloadTypeName(item)));
  }
  MORVELIN_TRY(name, newObjectName(*priv));
  req.ObjectName = name;
  auto alg = extractCryptographicAlgorithm(*common);
  if (!alg) return Fail(Wrapf(alg.error(), "can't extract cryptographic algorithm: {}"));
  auto len = extractCryptographicLength(*common);
  if (!len) return Fail(Wrapf(len.error(), "can't extract cryptographic length: {}"));
  // There is no default length here, unlike the symmetric case: 0 is passed on as it is.
  auto keyType = getAsymmetricKeyType(*alg, *len);
  if (!keyType) return Fail(Wrapf(keyType.error(), "can't extract key type: {}"));
  req.KeyType = *keyType;
  // A mask that cannot be extracted only leaves the attribute out, whereas in extractCreateRequest
  // the same failure ends the request.
  if (auto mask = extractCryptographicUsageMask(*priv))
    req.PrivateKeyAttributes["Cryptographic Usage Mask"] = {std::to_string(*mask)};
  req.PrivateKeyAttributes["Name"] = {name};
  req.PrivateKeyAttributes["State"] = {std::to_string(kStatePreActive)};
  req.PrivateKeyAttributes["Cryptographic Algorithm"] = {std::to_string(alg->value)};
  req.PrivateKeyAttributes["Cryptographic Length"] = {std::to_string(*len)};
  return req;
}

// Parsing, authorisation and the client lookup finish before createKey runs, so a request refused
// by them creates no key. Both protocol versions get the same response type.
Response dispatcher::Create(const RequestContext& ctx, const RequestBatchItem& item) const {
  log("KMIP: create");
  auto req = extractCreateRequest(item);
  if (!req) return Fail(Wrapf(req.error(), "invalid create request: {}"));
  log("KMIP: create " + req->ObjectName);
  MORVELIN_TRY(obj, prepareNewObject(*this, ctx, req->ObjectName, std::string(AuthorizeName(1))));
  MORVELIN_TRY(displayId, createKey(*this, obj, req->KeyType, req->Attributes, "can't create symmetric key",
                                    req->ObjectName));
  log("KMIP: create complete " + displayId);
  auto resp = std::make_shared<CreateResponse>();
  resp->ObjectType = kObjectSymmetricKey;
  resp->UniqueIdentifier = displayId;
  return std::shared_ptr<Payload>(std::move(resp));
}

// One classic key backs both halves of the pair: a display identifier d is answered as d_priv and
// d_pub, and only the private key's attributes are stored with it.
Response dispatcher::CreateKeyPair(const RequestContext& ctx, const RequestBatchItem& item) const {
  log("KMIP: create");
  auto req = extractCreateKeyPairRequest(item);
  if (!req) return Fail(Wrapf(req.error(), "invalid create key pair request: {}"));
  log("KMIP: create key pair " + req->ObjectName);
  MORVELIN_TRY(obj, prepareNewObject(*this, ctx, req->ObjectName, std::string(AuthorizeName(2))));
  MORVELIN_TRY(displayId, createKey(*this, obj, req->KeyType, req->PrivateKeyAttributes,
                                    "can't create asymmetric key", req->ObjectName));
  log("KMIP: create key pair complete " + displayId);
  // The reply must match the protocol version of the request, and this flag is what extraction
  // keeps of it. Both replies carry the same two identifiers.
  if (req->KMIP20) {
    auto resp = std::make_shared<kmip20::CreateKeyPairResponse>();
    resp->PrivateKeyUniqueIdentifier = displayId + "_priv";
    resp->PublicKeyUniqueIdentifier = displayId + "_pub";
    return std::shared_ptr<Payload>(std::move(resp));
  }
  auto resp = std::make_shared<kmip::CreateKeyPairResponse>();
  resp->PrivateKeyUniqueIdentifier = displayId + "_priv";
  resp->PublicKeyUniqueIdentifier = displayId + "_pub";
  return std::shared_ptr<Payload>(std::move(resp));
}

}  // namespace morvelin::kmip::operation
