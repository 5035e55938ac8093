// The tenant secrets of a Salesforce org (its platform-encryption keys) over
// the REST API v54.0: an OAuth token by the username-password or JWT bearer
// flow, then create a secret wrapped to the org's certificate, change a
// secret's status, or search secrets by type and status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/types/target_details_clouds.h"

namespace morvelin::targets::salesforce {

// A tenant secret as Salesforce returns it (the members callers read).
struct Key {
  std::string Id;
  std::string Status;
  std::string Type;
  std::string Description;
};

// "Data", "SearchIndex", "Analytics", "DeterministicData" or "EventBus",
// exactly; else "not a valid key type".
Result<void> ValidKeyType(std::string_view keyType);

// A new tenant secret of the 32-byte secret, RSA-OAEP (SHA-1) wrapped to the
// certificate in CACertData.
Result<Key> CreateKey(const std::string& description, const std::string& keyType, crypto_ex::ByteView secret,
                      const types::SalesforceTargetDetails& details);
Result<void> UpdateKeyStatus(const std::string& id, const std::string& status,
                             const types::SalesforceTargetDetails& details);
// The first reply page of the secrets of that type and status.
Result<std::vector<Key>> SearchKeys(const std::string& status, const std::string& keyType,
                                    const types::SalesforceTargetDetails& details);

// The access token of the details' authentication flow.
Result<std::string> getAuthToken(const types::SalesforceTargetDetails& details);

}  // namespace morvelin::targets::salesforce
