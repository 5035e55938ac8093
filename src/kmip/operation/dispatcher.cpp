#include "kmip/operation/dispatcher.h"

#include <array>

#include "core/json.h"
#include "core/reflect.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "kmip/capabilities.h"
#include "kmip/protocol/attribute_table.h"

namespace morvelin::kmip::operation {

#define MORVELIN_KMIP_DEFINE_ERROR(name, text) \
  const Error& Err##name() {                   \
    static const Error e(text);                \
    return e;                                  \
  }
MORVELIN_KMIP_OPERATION_ERRORS(MORVELIN_KMIP_DEFINE_ERROR)
#undef MORVELIN_KMIP_DEFINE_ERROR

// ---- tables ----

std::span<const OperationEntry> OperationTable() {
  static const OperationEntry kTable[] = {
      {1, "Create", "CREATE", &dispatcher::Create},
      {2, "CreateKeyPair", "CREATE_KEY_PAIR", &dispatcher::CreateKeyPair},
      {3, "Register", "REGISTER", &dispatcher::Register},
      {4, "ReKey", "REKEY", &dispatcher::ReKey},
      {8, "Locate", "LOCATE", &dispatcher::Locate},
      {10, "Get", "GET", &dispatcher::Get},
      {11, "GetAttributes", "GET_ATTRIBUTES", &dispatcher::GetAttributes},
      {12, "GetAttributeList", "GET_ATTRIBUTE_LIST", &dispatcher::GetAttributeList},
      {13, "AddAttribute", "ADD_ATTRIBUTE", &dispatcher::AddAttribute},
      {14, "ModifyAttribute", "MODIFY_ATTRIBUTE", &dispatcher::ModifyAttribute},
      {15, "DeleteAttribute", "DELETE_ATTRIBUTE", &dispatcher::DeleteAttribute},
      {18, "Activate", "ACTIVATE", &dispatcher::Activate},
      {19, "Revoke", "REVOKE", &dispatcher::Revoke},
      {20, "Destroy", "DESTROY", &dispatcher::Destroy},
      {31, "Encrypt", "ENCRYPT", &dispatcher::Encrypt},
      {32, "Decrypt", "DECRYPT", &dispatcher::Decrypt},
      {49, "ModifyAttribute", "MODIFY_ATTRIBUTE", &dispatcher::ModifyAttribute},
  };
  return kTable;
}

dispatcherMethod MethodFor(Enum code) {
  for (const auto& e : OperationTable())
    if (e.code == code.value) return e.fn;
  return nullptr;
}

std::string_view AuthorizeName(Enum code) {
  for (const auto& e : OperationTable())
    if (e.code == code.value) return e.authorizeAs;
  return {};
}

std::span<const uint32_t> SupportedOperations() {
  static constexpr uint32_t kSupported[] = {18, 1, 2, 32, 20, 31, 10, 11, 12, 8, 24, 3, 4, 19, 13, 15, 14, 49};
  return kSupported;
}

const std::map<std::string, KeyDetails, std::less<>>& KeyDetailsTable() {
  static const std::map<std::string, KeyDetails, std::less<>> kTable = {
      {"AES128CBC", {kAlgorithmAES, 128, kObjectSymmetricKey}}, {"AES128GCM", {kAlgorithmAES, 128, kObjectSymmetricKey}},
      {"AES128SIV", {kAlgorithmAES, 128, kObjectSymmetricKey}}, {"AES256CBC", {kAlgorithmAES, 256, kObjectSymmetricKey}},
      {"AES256GCM", {kAlgorithmAES, 256, kObjectSymmetricKey}}, {"AES256SIV", {kAlgorithmAES, 256, kObjectSymmetricKey}},
      {"RSA1024", {kAlgorithmRSA, 1024, kObjectPrivateKey}},    {"RSA2048", {kAlgorithmRSA, 2048, kObjectPrivateKey}},
      {"RSA3072", {kAlgorithmRSA, 3072, kObjectPrivateKey}},    {"RSA4096", {kAlgorithmRSA, 4096, kObjectPrivateKey}},
      {"EC256", {kAlgorithmEC, 256, kObjectPrivateKey}},        {"EC384", {kAlgorithmEC, 384, kObjectPrivateKey}},
      {"EC521", {kAlgorithmEC, 521, kObjectPrivateKey}},
  };
  return kTable;
}

// ---- the dispatcher ----

Result<void> dispatcher::authorize(const std::string& itemPath, const rbac::Operation& operation,
                                   const Session& session) const {
  auto r = Authorizer->Authorize(itemPath, operation, session);
  if (r) return {};
  if (As<AuthorizationError>(r.error()) != nullptr) return Fail(Wrapf(r.error(), "authorization failed: {}"));
  return Fail(Wrapf(r.error(), "authorization error: {}"));
}

// ---- attribute extraction ----

namespace {

template <class T>
Result<T> extractTyped(const Attributes& attrs, std::string_view name, const Error& unexpected) {
  const Value v = Get(attrs, name);
  if (const auto* t = std::get_if<T>(&v)) return *t;
  return Fail(Wrapf(unexpected, "{}: {}", TypeName(v)));
}

}  // namespace

Result<std::string> extractName(const Attributes& attrs) {
  MORVELIN_TRY(name, extractTyped<Name>(attrs, "Name", ErrUnexpectedNameAttribute()));
  return name.Value;
}
Result<Enum> extractCryptographicAlgorithm(const Attributes& attrs) {
  return extractTyped<Enum>(attrs, "Cryptographic Algorithm", ErrUnexpectedCryptographicAlgorithmAttribute());
}
Result<int32_t> extractCryptographicLength(const Attributes& attrs) {
  return extractTyped<int32_t>(attrs, "Cryptographic Length", ErrUnexpectedCryptographicLengthAttribute());
}
Result<int32_t> extractCryptographicUsageMask(const Attributes& attrs) {
  return extractTyped<int32_t>(attrs, "Cryptographic Usage Mask", ErrUnexpectedCryptographicUsageMaskAttribute());
}

// ---- key types ----

Result<std::pair<Enum, int32_t>> getKmipKeyAlgorithmAndLength(const types::ClassicKeyType& keyType) {
  const auto& table = KeyDetailsTable();
  auto it = table.find(keyType.str());
  if (it == table.end()) return Fail(Wrapf(ErrUnexpectedObjectType(), "key type '{}': {}", keyType.str()));
  return std::pair(it->second.Alg, it->second.Len);
}

Result<void> rejectPostQuantum(const types::ClassicKeyType& keyType) {
  static constexpr std::string_view kPostQuantum[] = {"MLDSA44",  "MLDSA65",   "MLDSA87",
                                                      "MLKEM768", "MLKEM1024", "MLKEM768X25519"};
  for (auto pq : kPostQuantum)
    if (keyType.str() == pq) return Fail(Wrapf(ErrUnexpectedObjectType(), "key type '{}': {}", keyType.str()));
  return {};
}

namespace {

Result<types::ClassicKeyType> keyTypeOfLength(int32_t length, std::span<const std::pair<int32_t, std::string_view>> rows) {
  for (const auto& [len, type] : rows)
    if (len == length) return types::ClassicKeyType(std::string(type));
  return Fail(Wrapf(ErrUnsupportedCryptographicLength(), "{}: {}", length));
}

}  // namespace

Result<types::ClassicKeyType> getRsaKeyType(int32_t length) {
  static constexpr std::pair<int32_t, std::string_view> kRows[] = {
      {1024, "RSA1024"}, {2048, "RSA2048"}, {3072, "RSA3072"}, {4096, "RSA4096"}};
  return keyTypeOfLength(length, kRows);
}
Result<types::ClassicKeyType> getEcKeyType(int32_t length) {
  static constexpr std::pair<int32_t, std::string_view> kRows[] = {{256, "EC256"}, {384, "EC384"}, {521, "EC521"}};
  return keyTypeOfLength(length, kRows);
}
Result<types::ClassicKeyType> getSymmetricKeyType(int32_t length) {
  // A symmetric KMIP key always becomes a GCM key.
  static constexpr std::pair<int32_t, std::string_view> kRows[] = {{128, "AES128GCM"}, {256, "AES256GCM"}};
  return keyTypeOfLength(length, kRows);
}
Result<types::ClassicKeyType> getAsymmetricKeyType(Enum algorithm, int32_t length) {
  if (algorithm == kAlgorithmRSA) return getRsaKeyType(length);
  if (algorithm == kAlgorithmEC) return getEcKeyType(length);
  return Fail(Wrapf(ErrUnsupportedCryptographicAlgorithm(), "algorithm '{}': {}", cryptoAlgoString(algorithm)));
}

// ---- identifiers and paths ----

std::pair<std::string, Enum> extractKeyFixedIdAndType(std::string_view identifier) {
  if (identifier.ends_with("_priv"))
    return {std::string(identifier.substr(0, identifier.size() - 5)), Enum(kObjectPrivateKey)};
  if (identifier.ends_with("_pub"))
    return {std::string(identifier.substr(0, identifier.size() - 4)), Enum(kObjectPublicKey)};
  return {std::string(identifier), Enum(kObjectSymmetricKey)};
}

Result<std::string> newItemPath(const std::string& root, const std::string& objectName) {
  // As path segments joined with "/" (an empty root adds none), then cleaned.
  const std::string base = root.empty() ? "data" : root + "/data";
  const std::string folder = urlx::PathClean(base);
  const std::string path = urlx::PathClean(base + "/" + objectName);
  const std::string prefix = folder.ends_with("/") ? folder : folder + "/";
  if (!path.starts_with(prefix) || path.size() == prefix.size())
    return Fail("object name '{}' does not name an object inside the server's folder {}", objectName, folder);
  return path;
}

// ---- stored attributes ----

Result<void> updateItem(const std::string& objectId, const std::string& itemName, const dispatcher& d,
                        const std::map<std::string, std::vector<std::string>>& attributes) {
  types::UpdateItemInput in;
  in.Name = itemName;
  types::SetItemRequestBodyParams body;
  types::SetClassicKeyDetailsInfo details;
  details.ClassicKeyAttributes = attributes;
  details.SetClassicKeyAttributes = true;
  body.ClassicKeyDetailsInfo = std::move(details);
  in.Body = std::move(body);
  auto r = d.Client->UpdateItem(in);
  if (!r) return Fail(Wrapf(r.error(), "failed to update object '{}': {}", objectId));
  return {};
}

namespace {

// A stored link: {"Type": 262, "Value": "<identifier>"}.
struct StoredLink {
  uint32_t Type = 0;
  std::string Value;
  void Reflect(reflect::Fields& f) {
    f("Type", Type, R"(json:"Type")");
    f("Value", Value, R"(json:"Value")");
  }
};

}  // namespace

Result<std::string> storedLinkText(const Link& link) {
  StoredLink stored{link.Type.value, link.Value};
  return json::Marshal(stored);
}

Result<Value> buildFieldValue(std::string_view attributeName, std::string_view stored) {
  const auto* row = FindAttribute(attributeName);
  ValueKind kind = row ? row->stored : (IsCustomAttributeName(attributeName) ? ValueKind::Text : ValueKind::None);
  auto parseFailed = [&](const Error& cause) { return Fail(Wrapf(cause, "failed to parse '{}' attribute: {}", attributeName)); };
  switch (kind) {
    case ValueKind::Text: return Value(std::string(stored));
    case ValueKind::Name: return Value(Name{std::string(stored), kNameUninterpretedTextString});
    case ValueKind::Link: {
      StoredLink link;
      auto ok = json::Unmarshal(stored, link);
      if (!ok) return parseFailed(ok.error());
      if (link.Type != kLinkReplacementObject && link.Type != kLinkReplacedObject)
        return Fail("unsupported link type '{}' for attribute '{}'", link.Type, attributeName);
      return Value(Link{link.Type, link.Value});
    }
    case ValueKind::Enum: {
      auto n = strconv::ParseInt(stored, 10, 32);
      if (!n) return parseFailed(n.error());
      return Value(Enum(static_cast<uint32_t>(*n)));
    }
    case ValueKind::Int32: {
      auto n = strconv::ParseInt(stored, 10, 32);
      if (!n) return parseFailed(n.error());
      return Value(static_cast<int32_t>(*n));
    }
    case ValueKind::Bool: {
      auto b = strconv::ParseBool(stored);
      if (!b) return parseFailed(b.error());
      return Value(*b);
    }
    case ValueKind::DateTime: {
      auto n = strconv::ParseInt(stored, 10, 64);
      if (!n) return parseFailed(n.error());
      return Value(DateTime::Unix(*n));
    }
    case ValueKind::Digest:
    case ValueKind::None: break;
  }
  return Fail("unsupported attribute '{}'", attributeName);
}

Result<types::Item> describeObject(const dispatcher& d, const std::string& uid, bool ignoreCache) {
  types::DescribeItemInput in;
  in.DisplayId = extractKeyFixedIdAndType(uid).first;
  in.IgnoreCache = ignoreCache;
  auto out = d.Client->DescribeItem(in);
  if (!out) return Fail(Wrapf(out.error(), "failed to retrieve object '{}': {}", uid));
  if (!out->Item) return Fail("failed to retrieve object '{}': no item", uid);
  return *out->Item;
}

// ---- key-encryption keys ----

Result<KeyMaterial> loadKeyMaterial(const dispatcher& d, const Session& session, const std::string& kekId) {
  const auto [displayId, objectType] = extractKeyFixedIdAndType(kekId);
  types::DescribeItemInput describe;
  describe.DisplayId = displayId;
  auto described = d.Client->DescribeItem(describe);
  if (!described) return Fail(Wrapf(described.error(), "failed to describe KEK '{}': {}", kekId));
  if (!described->Item || described->Item->ItemType.str() != "CLASSIC_KEY") return Fail("KEK object is not a ClassicKey");
  const types::Item& item = *described->Item;
  MORVELIN_TRY_VOID(d.authorize(item.ItemName, "GET", session));
  types::GetClassicKeyValueInput valueIn;
  valueIn.DisplayId = displayId;
  auto value = d.Client->GetClassicKeyValue(valueIn);
  if (!value) return Fail(Wrapf(value.error(), "failed to load KEK value: {}"));
  auto algLen = getKmipKeyAlgorithmAndLength(item.ItemGeneralInfo->ClassicKeyInfo->KeyType);
  if (!algLen) return Fail(Wrapf(algLen.error(), "unsupported KEK algorithm: {}"));
  if (algLen->first != kAlgorithmAES) return Fail("NIST Key Wrap requires AES KEK");
  if (algLen->second != 128 && algLen->second != 192 && algLen->second != 256)
    return Fail("invalid KEK length {} for NIST KW", algLen->second);
  return KeyMaterial{item, std::move(*value)};
}

}  // namespace morvelin::kmip::operation
