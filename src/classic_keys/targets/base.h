// The contract of an external key store that holds copies of classic keys
// (AWS KMS, Azure Key Vault, GCP Cloud KMS, Salesforce tenant secrets), the
// record every manager embeds, and the attribute readers they share.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/types/classic_keys.h"
#include "infra/types/items.h"
#include "infra/types/targets.h"

namespace morvelin::kms {

using crypto_ex::ByteView;
using types::ExternalKMSKeyId;
using KeyAttributes = std::map<std::string, std::vector<std::string>>;
using AssocAttributes = std::map<std::string, std::string>;

struct UpdateKeyInput {
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::string Metadata;
};

class TargetKMSI {
 public:
  virtual ~TargetKMSI() = default;
  virtual Result<void> ChangeKeyState(const std::string& keyId, const std::string& keyReference, bool enabled) = 0;
  virtual Result<std::optional<ExternalKMSKeyId>> CreateKey(const types::Item& item, ByteView material) = 0;
  // wholeKey: the association goes for the classic key as a whole.
  virtual Result<void> DeleteKey(const std::string& keyId, const std::string& keyReference, bool wholeKey) = 0;
  // Drops the key attributes that configured only this store.
  virtual void RemoveTargetAttributes(types::Item& item) = 0;
  virtual Result<void> RollbackRotation(const types::Item& item, ByteView material,
                                        const std::optional<ExternalKMSKeyId>& rotated,
                                        const std::optional<ExternalKMSKeyId>& previous) = 0;
  virtual bool RollbackSupported() const = 0;
  virtual Result<std::optional<ExternalKMSKeyId>> RotateKey(const types::Item& item, ByteView material,
                                                            const std::optional<ExternalKMSKeyId>& previous) = 0;
  virtual Result<void> UpdateKey(const std::string& keyId, const std::string& keyReference,
                                 const UpdateKeyInput& in) = 0;
};

class BaseTargetKeyMng : public TargetKMSI {
 public:
  types::GetTargetDetailsOutput TargetDetails;
  std::string TargetAliasHelper;
  std::string CustomKeyName;
  bool MultiRegion = false;
  std::vector<std::string> Regions;

  bool RollbackSupported() const override { return true; }
  void RemoveTargetAttributes(types::Item&) override {}
};

// Go's ParseBool, where anything unreadable (absent included) is false.
bool AttrBool(const AssocAttributes& attrs, const std::string& name);
// The attribute's text, "" when absent.
std::string AttrText(const AssocAttributes& attrs, const std::string& name);
// The first value of a key attribute; nullopt when absent or its list is empty.
std::optional<std::string> FirstValue(const KeyAttributes& attrs, const std::string& name);

}  // namespace morvelin::kms
