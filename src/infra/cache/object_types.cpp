/*
 * Maps C++ records to the names stored beside them, and turns values into payload text and back
 * through that mapping. One fixed table drives both directions: writing finds a record's name by
 * its exact type, reading finds by name a maker for an empty record and fills that from JSON. One
 * slot of the table can be replaced at run time, through an atomic pointer that both lookups
 * consult. The RBAC matrix goes through its own codec when stored and read back, because its
 * payload may be compressed. A version arrives in a field beside the payload and is put back after
 * decoding.
 */
#include "infra/cache/object_types.h"

#include <atomic>
#include <charconv>
#include <deque>
#include <mutex>
#include <chrono>
#include <functional>
#include <vector>

#include "infra/cache_frontend/cache.h"
#include "core/json.h"
#include "infra/cache/foreign_records.h"
#include "infra/cache/rbac_matrix_compression_codec.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/creds.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/types/auth_methods.h"
#include "infra/types/certificate_ops.h"
#include "infra/types/classic_keys.h"
#include "infra/types/dynamic_secrets.h"
#include "infra/types/groups.h"
#include "infra/types/kovantis.h"
#include "infra/types/login_sessions.h"
#include "infra/types/reverse_rbac.h"
#include "infra/types/rotated_secrets.h"
#include "infra/types/secret_values.h"
#include "infra/types/targets.h"

namespace morvelin::cache {

namespace {

// version and setVersion are empty for a record that has no Version, so test them before calling.
struct ObjectType {
  std::string name;
  const reflect::TypeInfo* type;
  std::function<Any()> make;
  std::function<std::optional<int32_t>(const Any&)> version;
  std::function<void(Any&, int32_t)> setVersion;
};

// The record registered for the reserved name, once a layer above has
// registered one. Registrations are kept for the life of the process so a
// pointer handed out stays valid after a later registration.
constexpr std::string_view kReservedName = "SdkClientConfig";
std::atomic<const ObjectType*> reservedType{nullptr};

template <class T>
ObjectType entry(const char* name) {
  return {name, reflect::TypeOf<T>(), [] { return Any::Of(T{}); }, nullptr, nullptr};
}

template <class T>
ObjectType versioned(const char* name) {
  // Both accessors dereference As<T>() directly, so the Any they get must hold a T. objectVersion
  // ensures this by finding the entry through the value's type, decodeObject by passing a target
  // that the same entry made.
  ObjectType o = entry<T>(name);
  o.version = [](const Any& a) -> std::optional<int32_t> { return a.As<T>()->Version; };
  o.setVersion = [](Any& a, int32_t v) { a.As<T>()->Version = v; };
  return o;
}

// Built on first use and not changed afterwards, so pointers to its entries stay valid. The names
// are part of the stored format: if CERTIFICATE were renamed here, entries stored under the old
// name would decode as generic JSON and lose their version.
const std::vector<ObjectType>& table() {
  static const std::vector<ObjectType> t = {
      versioned<types::GetSecretValueOutput>("STATIC_SECRET"),
      entry<types::GetDynamicSecretValueOutput>("DYNAMIC_SECRET"),
      versioned<types::GetRotatedSecretValueOutput>("ROTATED_SECRET"),
      versioned<types::GetCertificateValueOutput>("CERTIFICATE"),
      versioned<types::GetClassicKeyValueOutput>("CLASSIC_KEY"),
      entry<types::DescribeItemOutput>("DescribeItemOutput"),
      entry<ItemMetadataEntry>("ItemMetadataEntry"),
      entry<types::GetTargetDetailsOutput>("TargetObj"),
      entry<types::AuthMethod>("AuthMethodObj"),
      entry<AuthCredsWithPassword>("AuthMethod"),
      entry<types::AuthMethodAccessInfo>("AuthMethodAccessInfo"),
      entry<K8SAuth>("K8SAuthMethod"),
      entry<types::ReverseRBACOutput>("ReverseRBACOutput"),
      entry<types::ReverseRBACMatrixOutput>("RbacMatrix"),
      entry<GetGatewayConfigReplyObj>("GwConfigFull"),
      entry<GetGatewayConfigPartReplyObj>("GwConfigPart"),
      entry<AnyMap>(kReservedName.data()),
      entry<auth::SystemAccessCredentialsReplyObj>("SystemAccessCredentialsReplyObj"),
      entry<duz::PrepareDynamicSecretValueReplyObj>("PrepareDynamicSecretValueReplyObj"),
      entry<types::GetTempTokenOutput>("GetTempTokenOutput"),
      entry<types::AuthCodeRecord>("AuthCodeRecord"),
      entry<types::OIDCGatewayLoginState>("OIDCGatewayLoginState"),
      entry<types::SAMLGatewayLoginState>("SAMLGatewayLoginState"),
      entry<types::KVTOAuthToken>("KVTOAuthToken"),
      entry<types::KVTOAuthPendingAuth>("KVTOAuthPendingAuth"),
      entry<GatewayRecord>("GatewayPARRecord"),
      entry<std::map<std::string, std::string>>("MapStringString"),
      entry<AnyMap>("MapStringInterface"),
  };
  return t;
}

// The table's entry, or the registered record in the reserved entry's place.
const ObjectType* resolved(const ObjectType& o) {
  if (o.name != kReservedName) return &o;
  const ObjectType* r = reservedType.load(std::memory_order_acquire);
  return r ? r : &o;
}

// The registered record is compared first, so its type yields the reserved name even if the table
// lists that type as well.
const ObjectType* byType(const reflect::TypeInfo* t) {
  if (!t) return nullptr;
  if (const ObjectType* r = reservedType.load(std::memory_order_acquire); r && r->type == t) return r;
  for (const auto& o : table()) {
    // AnyMap stands in the table twice. Skipping the reserved entry makes an AnyMap resolve to
    // MapStringInterface, unless AnyMap itself was registered for the reserved name.
    if (o.name == kReservedName) continue;
    if (o.type == t) return &o;
  }
  return nullptr;
}

const ObjectType* byName(std::string_view name) {
  for (const auto& o : table()) {
    if (o.name == name) return resolved(o);
  }
  return nullptr;
}

std::optional<int32_t> parseInt32(std::string_view s) {
  int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be one number in int32 range. "42" gives 42; "42x" stops before the end,
  // "" has no digits and "2147483648" overflows, so these three give nullopt.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

const std::vector<std::string>& objectTypeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& o : table()) n.push_back(o.name);
    return n;
  }();
  return names;
}

bool registerObjectType(std::string_view name, const reflect::TypeInfo* type, std::function<Any()> make) {
  if (name != kReservedName || type == nullptr || !make) return false;
  static std::mutex lock;
  // A deque leaves its elements in place on push_back, which keeps pointers published earlier
  // valid. A vector would move them when it grows.
  static std::deque<ObjectType> registered;
  std::lock_guard guard(lock);
  registered.push_back({std::string(name), type, std::move(make), nullptr, nullptr});
  // The release store pairs with the acquire loads in resolved and byType: a reader that sees the
  // new pointer also sees the finished record. Readers take no lock; the mutex only orders
  // registrations among themselves.
  reservedType.store(&registered.back(), std::memory_order_release);
  return true;
}

std::string getObjectType(const Any& value) {
  const ObjectType* o = byType(value.Type());
  return o ? o->name : std::string();
}

Any Casting(std::string_view name) {
  if (const ObjectType* o = byName(name)) return o->make();
  return Any::Of(std::string());
}

std::optional<int32_t> objectVersion(const Any& value) {
  const ObjectType* o = byType(value.Type());
  if (!o || !o->version) return std::nullopt;
  return o->version(value);
}

std::optional<std::string> objectKeyType(const Any& value) {
  if (const auto* k = value.As<types::GetClassicKeyValueOutput>()) return std::string(k->KeyType);
  return std::nullopt;
}

Result<std::string> serialiseObject(const Any& value) {
  // The result for a matrix may be compressed bytes, so callers cannot take the returned string
  // for JSON text.
  if (const auto* m = value.As<types::ReverseRBACMatrixOutput>()) return marshalRbacMatrixForRedis(*m);
  if (value.IsNil()) return std::string("null");
  auto js = json::MarshalValue(value.Ptr(), value.Type());
  if (!js) {
    log::Warnf("failed to marshal value: {}", js.error().Message());
    return Fail(js.error());
  }
  return js;
}

std::optional<Any> decodeObject(const std::string& fullKey, const std::map<std::string, std::string>& fields,
                                const std::string& plain) {
  auto typeIt = fields.find("object_type");
  // A missing type field counts as an empty name. No table entry has that name, so the payload is
  // then decoded as generic JSON.
  std::string name = typeIt == fields.end() ? "" : typeIt->second;
  if (name == "RbacMatrix") {
    auto d = decodeReverseRBACMatrixFromDecryptedPayload(plain);
    if (d.err) {
      log::Warnf("failed to decode RBAC matrix from redis cache, key: {}, Error: {}", fullKey, d.err->Message());
      return std::nullopt;
    }
    log::Debugf("[Proactive Cache RBAC] RBAC matrix decompress key={} payload_encoding={} decrypt_len={} "
                "decompress_ms={:.2f}",
                fullKey, d.encoding, plain.size(), d.elapsedMs);
    // With err unset the codec has set matrix, so the dereference holds. The content is moved out
    // because d is not used again.
    return Any::Of(std::move(*d.matrix));
  }
  const ObjectType* o = byName(name);
  Any target;
  if (o) {
    // The maker's empty record fixes the type, and the JSON is then decoded into it in place. An
    // unknown name has no maker, so its payload takes whatever generic shape ParseAny gives it.
    target = o->make();
    if (auto r = json::UnmarshalValue(plain, target.MutablePtr(), target.Type()); !r) {
      log::Warnf("failed to Unmarshal object value from redis cache, key: {}, Error: {}",
                 excludeSecret(fullKey), r.error().Message());
      return std::nullopt;
    }
  } else {
    auto any = json::ParseAny(plain);
    if (!any) {
      log::Warnf("failed to Unmarshal object value from redis cache, key: {}, Error: {}",
                 excludeSecret(fullKey), any.error().Message());
      return std::nullopt;
    }
    target = std::move(*any);
  }
  // This has to follow the unmarshalling, as the JSON form does not carry the version. Text that
  // is not an int32 leaves the record's Version as it was, and the entry is still returned.
  if (auto v = fields.find("object_version"); v != fields.end() && !v->second.empty() && o && o->setVersion) {
    if (auto n = parseInt32(v->second)) o->setVersion(target, *n);
  }
  // Set on every decoded K8SAuth, whatever its payload held.
  if (auto* k = target.As<K8SAuth>()) k->tokenReviewFactorySet = true;
  return target;
}

Result<Any> copyThroughJSON(const Any& value) {
  // Nil is answered with an empty Any before the marshaller is reached; it is not an error.
  if (value.IsNil()) return Any();
  auto js = json::MarshalValue(value.Ptr(), value.Type());
  if (!js) return Fail(js.error());
  const ObjectType* o = byType(value.Type());
  Any out = o ? o->make() : Any::FromTyped(value.Ptr(), value.Type());
  if (auto r = json::UnmarshalValue(*js, out.MutablePtr(), out.Type()); !r) return Fail(r.error());
  return out;
}

}  // namespace morvelin::cache
