// What the key commands share: the flag records that name the key a command
// works with, and their checks; the gateway's record of a classic-key
// creation.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::commands {

struct EncryptKeySelection {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"(cli:"k,key-name" nonBlank:"true" usage:"The name of the key to use in the encryption process" json:"key-name")");
    f("DisplayId", DisplayId,
      R"(cli:"d,display-id" nonBlank:"true" usage:"The display id of the key to use in the encryption process" json:"display-id")");
    f("ItemId", ItemId,
      R"(cli:"I,item-id" usage:"The item id of the key to use in the encryption process" json:"item-id")");
  }
};

struct DecryptKeySelection {
  std::string KeyName;
  std::string DisplayId;
  int64_t ItemId = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("KeyName", KeyName,
      R"(cli:"k,key-name" nonBlank:"true" usage:"The name of the key to use in the decryption process" json:"key-name")");
    f("DisplayId", DisplayId,
      R"(cli:"d,display-id" nonBlank:"true" usage:"The display id of the key to use in the decryption process" json:"display-id")");
    f("ItemId", ItemId,
      R"(cli:"I,item-id" usage:"The item id of the key to use in the decryption process" json:"item-id")");
  }
};

// One of the three must name the key.
Result<void> verifyKeySelection(const std::string& keyName, const std::string& displayId, int64_t itemId);
inline Result<void> verifyEncryptKeySelection(const EncryptKeySelection& k) {
  return verifyKeySelection(k.KeyName, k.DisplayId, k.ItemId);
}
inline Result<void> verifyDecryptKeySelection(const DecryptKeySelection& k) {
  return verifyKeySelection(k.KeyName, k.DisplayId, k.ItemId);
}

}  // namespace morvelin::commands

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "client/profile.h"
#include "infra/types/account_details.h"
#include "infra/types/cert_issuers.h"
#include "infra/types/certificates.h"
#include "infra/types/classic_keys.h"
#include "infra/types/items.h"
#include "infra/types/rotated_secrets.h"
#include "sdk/client.h"

namespace morvelin::commands {

// The gateway's record of a classic-key creation.
struct gwCreateClassicKeyInput {
  std::string Name;
  std::string ValueBase64;
  std::string Metadata;
  std::string ProtectionKey;
  std::vector<std::string> Tags;
  bool IsUnexportable = false;
  std::string KeyType;
  int32_t RotationInterval = 0;
  bool AutoRotate = false;
  std::string PemEncodedCertificate;
  std::map<std::string, std::vector<std::string>> Attributes;
  std::optional<bool> ItemProtected;
  std::optional<types::CertificateTemplateInfo> CertificateTemplateInfo;
  std::string CertificateFormat;
  std::vector<types::CertificateExpirationEvent> ExpirationEvents;
  std::vector<types::NextAutoRotationEvent> NextRotationEvents;
  std::vector<types::ItemCustomFieldsDetails> ItemCustomFieldsDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Name", Name, R"x(json:"name,omitempty")x");
    f("ValueBase64", ValueBase64, R"x(json:"value_base64,omitempty")x");
    f("Metadata", Metadata, R"x(json:"metadata,omitempty")x");
    f("ProtectionKey", ProtectionKey, R"x(json:"protection_key,omitempty")x");
    f("Tags", Tags, R"x(json:"tags,omitempty")x");
    f("IsUnexportable", IsUnexportable, R"x(json:"is_unexportable,omitempty")x");
    f("KeyType", KeyType, R"x(json:"key_type,omitempty")x");
    f("RotationInterval", RotationInterval, R"x(json:"rotation_interval,omitempty")x");
    f("AutoRotate", AutoRotate, R"x(json:"auto_rotate,omitempty")x");
    f("PemEncodedCertificate", PemEncodedCertificate, R"x(json:"pem_encoded_certificate,omitempty")x");
    f("Attributes", Attributes, R"x(json:"attributes,omitempty")x");
    f("ItemProtected", ItemProtected, R"x(json:"delete_protection,omitempty")x");
    f("CertificateTemplateInfo", CertificateTemplateInfo, R"x(json:"certificate_template_info,omitempty")x");
    f("CertificateFormat", CertificateFormat, R"x(json:"certificate_format,omitempty")x");
    f("ExpirationEvents", ExpirationEvents, R"x(json:"expiration_events,omitempty")x");
    f("NextRotationEvents", NextRotationEvents, R"x(json:"next_rotation_events,omitempty")x");
    f("ItemCustomFieldsDetails", ItemCustomFieldsDetails, R"x(json:"item_custom_fields_details,omitempty")x");
  }
};

struct gwCreateClassicKeyReply {
  int64_t ItemId = 0;
  std::string DisplayId;
  std::string TargetAliasHelper;
  std::string PublicKey;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ItemId", ItemId, R"x(json:"item_id")x");
    f("DisplayId", DisplayId, R"x(json:"display_id")x");
    f("TargetAliasHelper", TargetAliasHelper, R"x(json:"target_alias_helper")x");
    f("PublicKey", PublicKey, R"x(json:"public_key")x");
  }
};

// A classic key's item from the cache layer, without asking the platform; a
// miss is the cache's not-found error.
Result<types::Item> describeClassicKeyFromCache(client::Profile& profile, sdk::Client* client, int64_t itemId,
                                                const std::string& displayId, const std::string& name);
// The cache key of a classic-key value for the caller: "" without a caller
// (profile null).
Result<std::string> calcCacheKey(sdk::Client* client, const std::string& name, const std::string& commandWord,
                                 client::Profile* profile);
// The cached value of a classic key (none on a miss) and the cache key.
Result<std::pair<std::optional<types::GetClassicKeyValueOutput>, std::string>> getClassicKeyValueFromCache(
    const std::string& name, sdk::Client* client, client::Profile* profile);

}  // namespace morvelin::commands

namespace morvelin::commands {

// Whether a value fetched after a cache lookup that gave cacheKey is kept:
// under that key, or by name in the gateway's proactive cache, which needs
// no key.
bool classicKeyValueSaved(const std::string& cacheKey);

// The generation of the name's value fence, taken before a fetch whose
// value will be stored; none unless the gateway's proactive cache is on.
std::optional<int64_t> classicKeyValueFence(const std::string& name);

// Stores a freshly fetched classic-key value with the metadata the cache
// indexes: in the gateway's proactive cache by name (refused there when the
// fence generation moved since `fence` was taken), else under the cache
// key. Nothing is stored without a name, for a value of another version
// than the item's newest, or outside the proactive cache without a cache
// key. The value's tags move into the metadata.
void setClassicKeyValueToCache(const std::string& displayId, const std::string& name, int64_t itemId,
                               const std::string& cacheKey, types::GetClassicKeyValueOutput value,
                               const std::optional<types::Item>& item, std::optional<int64_t> fence = std::nullopt);

}  // namespace morvelin::commands
