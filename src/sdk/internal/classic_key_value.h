// A classic key's value on the client: the item and its access credentials
// from the account service, the stored value decrypted (here under the QMX
// protection key, or by the customer's gateway under a protecting classic
// key), and the checks of state and exportability. Results are kept in the
// client's classic-key value cache (one hour) under the caller's
// credentials, the key's identity and the requested version; concurrent
// equal fetches are merged by the client's funnel.
#pragma once

#include <functional>
#include <string>

#include "infra/types/classic_keys.h"
#include "infra/types/item_lookup.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

// The key's value as the input asks. With IgnoreCache or PublicKeyOnly the
// platform is asked directly (an IgnoreCache result still refreshes the
// cache). A cached value is handed out only while the key is still enabled
// and exportable: the item is described again on every hit (unless the
// configuration's health check reports the hosted service down).
Result<types::GetClassicKeyValueOutput> getClassicKeyValue(ClientImpl& c,
                                                           const types::GetClassicKeyValueInput& in);

// The key reference of a classic-key operation: the item name, else the item
// id in decimal, else the display id; "key-name or display-id or item-id
// must be supplied".
Result<std::string> getClassicKeyIdentifier(const types::ClassicKeyActionsInput& in);

// The value-fetch input of an encryption or decryption: identity, version
// and one usage mark (KMIP, else the TDE instance id, else encryption).
types::GetClassicKeyValueInput classicKeyFetchInputFromEncryptDecryptActions(
    const types::ClassicKeyActionsInput& in);

// The cache key: "<identity>-<version>-<SHA-256 of the credentials as a
// bracketed list of decimal bytes>", the identity being the display id, else
// the item id, else the name.
std::string buildClassicKeyId(const std::string& creds, const std::string& displayId, const std::string& name,
                              int64_t itemId, int32_t version);
// The SHA-256 digest of the caller's credentials as its byte values in
// decimal, blank-separated, in square brackets: the part of a cache key that
// keeps one identity's entries from another's.
std::string credsDigestList(const std::string& creds);

// Tests only: how the usage report of a cache hit is started (by default a
// detached thread holding the client); null restores the default.
void SetClassicKeyPingRunnerForTesting(std::function<void(std::function<void()>)> runner);

}  // namespace morvelin::sdk::internal
