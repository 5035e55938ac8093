// Small helpers that commands of every family share: the TTL grammar, readers
// of boolean, length and day-count flags, readers of files, certificates and
// keys, JSON conversions, lookups of items and gateways, the prompt for a
// missing secret flag, remote-access SSH settings and target inputs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "infra/morvelin_api/ridir/ridir.h"
#include "infra/types/certificates.h"
#include "infra/types/remote_access.h"
#include "infra/types/target_details.h"
#include "infra/types/targets.h"
#include "sdk/client.h"

struct evp_pkey_st;

namespace morvelin::commands {

// ---- values and flags ------------------------------------------------------------

// A TTL flag in seconds: a bare number is seconds, units ns..h, and days
// with "d" ("2d", "1.5d"); "can't parse ttl duration: %w" otherwise.
Result<int64_t> parseTtl(std::string_view text);
// "" or a strict boolean; "invalid %v. Valid options [true, false]".
Result<void> validateInputIsBool(std::string_view flag, std::string_view value);
std::optional<bool> processKeepPrevVersionCommandParam(std::string value, bool newVersion);
// "" gives nullopt; at least 8.
Result<std::optional<int64_t>> ValidatePasswordLength(std::string_view text);
Result<void> validateExpirationEventsInDays(const std::vector<std::string>& days);
// Day counts to events (seconds before expiry), validated, duplicates dropped.
Result<std::vector<types::CertificateExpirationEvent>> parseAndValidateExpirationEvents(
    const std::vector<std::string>& days);
// An empty list is completed from the account's settings.
Result<std::vector<types::CertificateExpirationEvent>> ifEmptyCompleteEventsFromAccount(
    std::vector<types::CertificateExpirationEvent> events, sdk::Client* client);
Result<void> applyTvxSSHCredsType(types::Trellant& settings, std::string_view value,
                                  std::string_view rotatorType);
Result<void> updateSSHAccessCategory(std::string_view value, types::Trellant& settings);
// Leaves a non-empty value; in relay context fails "missing %s"; otherwise
// asks without echo.
Result<void> tryGetRequiredSecretInput(std::string& value, std::string_view prompt, std::string_view flag,
                                       bool curl);

// Split at ",", each part trimmed of white space, empty parts dropped; the
// order stays.
std::vector<std::string> parseCommaSeparatedList(std::string_view text);
// The GCP Secret Manager regions of a comma-separated text, at most 12:
// "gcp-sm-regions: maximum %d regions allowed, got %d".
Result<std::vector<std::string>> parseGcpSmRegions(std::string_view text);

// ---- files, certificates and keys --------------------------------------------------

// A file the user named (a flag's value), whatever it points at (a pipe
// such as <(...) or /dev/stdin too), at most kKeyFileMaxSize bytes: "can't
// read file from '<path>': <reason>".
Result<std::string> loadFile(const std::string& path);
// loadFile for a file the program found by itself (a default such as
// ~/.ssh/id_rsa.pub, a cache of its own): read as the program's own files
// are (config::ReadOwnFile: a regular file no other account can change;
// a FIFO or a device there is refused at once, never waited on).
Result<std::string> loadFoundFile(const std::string& path);
// A file the user named, read as loadFile reads it; "" path gives no bytes.
Result<std::string> readSecretValueFromFile(const std::string& path, std::string_view what);
Result<bool> IsFileExists(const std::string& path);
// The standard Base64 of a PEM certificate file (the PEM text itself).
Result<std::string> loadCertData(const std::string& path);

struct LoadedRSAKey {
  std::string fileBytes;
  std::shared_ptr<evp_pkey_st> key;
};
Result<LoadedRSAKey> loadRSAPrivateKey(const std::string& path);
// The bytes (PEM or OpenSSH form) as an RSA private key.
Result<std::shared_ptr<evp_pkey_st>> parseRSAPrivateKeyData(std::string_view data);
// A PEM public key (RSA or ECDSA) as given, or the public key of a private key.
Result<std::string> loadKey(std::string_view data);
Result<std::string> RetrievePrivateKeyInPemFormat(const std::string& base64Value, const std::string& filePath,
                                                  bool curl);
std::string ConvertToBase64PartOfPem(std::string_view text);
// "\n---BEGIN" and "\n---END" get their two missing dashes back (PEM lines
// whose dashes a gateway's text output lost).
std::string FixDashesAfterNewline(std::string_view text);
std::string RemovePublicKeyBeginEnd(std::string_view text);
// (raw, Base64) of a text given either way.
std::pair<std::string, std::string> GetRawAndBase64(std::string_view text);
bool IsStdBase64(std::string_view text);

// ---- conversions ----------------------------------------------------------------

// source -> JSON -> destination; "failed to extract curl response: %w".
template <class S, class D>
Result<void> convertMapToStruct(const S& source, D& destination) {
  auto enc = json::Marshal(source);
  if (!enc) return Fail(Wrapf(enc.error(), "failed to extract curl response: {}"));
  if (auto r = json::Unmarshal(*enc, destination); !r)
    return Fail(Wrapf(r.error(), "failed to extract curl response: {}"));
  return {};
}
bool IsJSON(std::string_view text);
// The error's text says "not found", in any case: the platform no longer
// knows the item, so a cached value of it must go.
bool isNotFoundError(const Error& e);
// After a failed fetch: when the platform answered that the item is not
// there (isNotFoundError), the cached value is dropped (evictZombieSecret).
// Nothing without an active cache.
void removeZombieSecretFromCache(const Error& err, const std::string& name, const std::string& cacheKey);
// Drops the cached value of a secret the platform no longer has: under the
// proactive cache its value key in the gateway's cache, else the entry under
// cacheKey (nothing for an empty key).
void evictZombieSecret(const std::string& name, const std::string& cacheKey);
// Whether the platform answered that the version asked does not exist.
bool isItemVersionNotFoundError(const Error& err);
// Under the proactive cache a missing version evicts only the version that
// is cached; otherwise always.
bool shouldEvictOnMissingVersion(const std::string& name, int32_t version);
// Drops the cached value of name (under key, or the proactive cache's value
// key) when the platform no longer has the secret or the version asked.
void removeZombieSecretFromCacheForVersion(const Error& err, const std::string& name, const std::string& key,
                                           int32_t version);
std::map<std::string, std::vector<std::string>> GetSubClaims(
    const std::map<std::string, std::string>& claims);

// ---- lookups --------------------------------------------------------------------

Result<int64_t> getItemIdByName(sdk::Client* client, const std::string& name);
struct GatewayIdentity {
  std::string clusterName;
  int64_t clusterId = 0;
};
Result<GatewayIdentity> getGatewayByURL(sdk::Client* client, const std::string& url);
// The log-search service client at the address the account service's status
// names, and the credentials it takes.
Result<std::shared_ptr<ridir::API>> getRidirAPI(sdk::Client* client);
Result<std::string> getRidirCreds(sdk::Client* client);

// ---- target inputs --------------------------------------------------------------

types::CreateTargetInput buildCreateTargetInput(sdk::Client* client, const std::string& targetType,
                                                const std::string& targetSubType, const std::string& name,
                                                const std::optional<types::TargetGeneralAttribute>& general,
                                                const types::TargetTypeDetailsInput& details,
                                                const std::string& comment, const std::string& protectionKey,
                                                bool curl);
types::UpdateTargetDetailsInput buildUpdateTargetInput(sdk::Client* client, const std::string& name,
                                                       const std::string& protectionKey,
                                                       std::optional<bool> createNewVersion, bool curl,
                                                       const types::TargetTypeDetailsInput& details,
                                                       const std::string& targetSubType);

}  // namespace morvelin::commands
