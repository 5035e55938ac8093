// Changes of an existing classic key: its details (and a move to another
// protection key), rotation (working out the next value, then storing it as
// a new version), the replacement of its certificate, and the list of
// external targets that hold a copy of it. Every stored value goes through
// one of two writers, chosen by the protection key the upload credentials
// name, as at creation.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "infra/types/classic_keys.h"
#include "infra/types/items.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

using ClassicKeyAttributes = std::map<std::string, std::vector<std::string>>;

// A detail update of the key (the item when already described, else null:
// it is described by the input's name). A protection key named in the input
// that differs from the key's own moves the key first.
Result<void> updateClassicKeyDetails(ClientImpl& c, const types::Item* item, const types::UpdateClassicKeyInput& in);

// One UpdateItem call with the body the details and events make.
Result<void> updateClassicKey(ClientImpl& c, const duz::UpdateItemRequestParams& req,
                              const std::optional<types::SetClassicKeyDetailsInfo>& details,
                              const std::vector<types::CertificateExpirationEvent>& events, bool setEvents);

// Re-stores the latest value and certificate of the key under another
// protection key (no new version).
Result<void> updateClassicKeyProtectionKey(ClientImpl& c, const types::Item& item, const std::string& newKey);

// The two writers. `value` and `cert` are the stored texts (standard base64
// of the material and of the certificate; `cert` may be empty).
Result<void> updateClassicKeyProtectionKeyWithQmx(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                                  const std::string& value, const std::string& cert,
                                                  const std::string& protectionKey,
                                                  const std::optional<types::SetClassicKeyDetailsInfo>& details,
                                                  duz::UpdateItemRequestParams req);
Result<void> updateClassicKeyProtectionKeyWithClassicKey(ClientImpl& c, const duz::DerivationCredsReplyObj& reply,
                                                         const std::string& value, const std::string& cert,
                                                         const std::optional<types::SetClassicKeyDetailsInfo>& details,
                                                         duz::UpdateItemRequestParams req);

// The next value of a key, not stored: for a key the user gave, the
// caller's new value (checked); for a generated key, a new value (and a new
// self-signed certificate when the key's template asks for one).
struct RotatedClassicKey {
  std::string ValueBase64;
  std::string CertificateBase64;  // empty without a certificate
};
Result<RotatedClassicKey> rotateClassicKey(ClientImpl& c, const std::string& name, const std::string& newValueBase64,
                                           const std::optional<types::X509Certificate>& cert);

// Stores the value (and certificate) as the key's new version.
Result<void> updateClassicKeyWithRotatedValue(ClientImpl& c, const std::string& name, const std::string& value,
                                              const std::string& cert, bool setNextRotation);

// Replaces the certificate of the key's latest version; the certificate
// must belong to the key.
Result<void> updateClassicKeyCertificate(ClientImpl& c, const std::string& name, const std::string& certBase64,
                                         const types::CertificateFormat& format);

// Rewrites the key's list of targets (the item when already described, else
// null); the protection key, rotation interval, automatic rotation and
// next-rotation events stay as they are.
Result<void> updateClassicKeyTargetsAssoc(ClientImpl& c, const std::string& name, int32_t version,
                                          const std::vector<types::ClassicKeyTargetInfo>& targets,
                                          const std::optional<ClassicKeyAttributes>& attributes,
                                          const types::Item* item);

// Associates the key with a target on the platform, then records the
// association in the key's target list.
Result<void> addTargetAssociation(ClientImpl& c, const std::string& keyName, const std::string& targetName,
                                  const types::TargetType& targetType, const types::Item* item,
                                  const std::map<std::string, std::string>& attributes);

// Deletes the key's association with the target, then drops it from the
// key's target list.
Result<void> removeTargetAssociation(ClientImpl& c, const std::string& keyName, const std::string& targetName,
                                     const types::Item* item, int32_t version);

}  // namespace morvelin::sdk::internal
