// The administrator's universal-identity (UID) token login: the current
// root token kept in a file (and, in cluster-cache mode, in Redis under
// "uidRootToken" so that every instance uses the same one), an optional
// child token per instance, and the rotation of both before they expire.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "infra/authentication/universal_identity/token_file.h"
#include "infra/http_ex/context.h"
#include "sdk/client.h"

namespace morvelin::gateway {

inline constexpr const char* kUidRootTokenKey = "uidRootToken";
// The leadership role whose holder rotates and publishes the root token.
inline constexpr uint32_t kUidRotationRole = 32;

// The administrator's client of a UID token. With a child token per
// instance, the child is asked for only where its file can take it and used
// only once the file holds it; otherwise the root token's client is kept.
// The root token is read and written under its file's lock, in the folder
// the lock resolved; where the lock cannot be had it is read by its path
// and nothing is written (said; writePendingLoginToken tries at
// the next tick), and no child token is made without the child file's.
Result<std::shared_ptr<sdk::AdminClient>> clientByUidToken(const std::string& token);
Result<std::shared_ptr<sdk::AdminClient>> getUidClient(const std::string& tokenFile, const std::string& accessId);
// IP_EXTRA_INFO (no request reaches this layer), "" when unset.
std::string getOriginalClientIPForUID();
// A throw-away client logs in with the token.
bool validateUIDToken(const std::string& token, const std::string& accessId);

Result<std::string> getUIDTokenFromFile(const std::string& path, bool validate);
Result<std::string> getUIDfromEnv();
Result<std::string> getUIDTokenFromCache(const std::string& key, bool validate);
Result<void> saveUIDTokenToCache(const std::string& token, const std::string& key, Duration lifetime);
// With `at` given (a rotation's, its lock held), the file is read in the
// folder its lock resolved, never by the path again.
Result<std::string> getUidTokenLocal(const std::string& path, const universal_identity::TokenFileAt* at = nullptr);
// The root token in cluster-cache mode comes from Redis first; when neither
// Redis nor the local copies have one it is asked of Redis again with a
// back-off capped at a few minutes in all, then the process ends (status 1).
// When `ctx` ends during the back-off the search gives up with its error.
Result<std::string> getUidToken(const std::string& path, bool isRoot, bool clusterCache,
                                const http_ex::CancelContext& ctx = http_ex::CancelContext::Background(),
                                const universal_identity::TokenFileAt* at = nullptr);
Result<void> setUidToken(const std::string& token, const std::string& path, bool isRoot, bool clusterCache);

// The rotation period: the smaller of the TTL and the configured interval
// ("uid_rotate_interval": a duration, else whole minutes; 5 minutes when
// unset, zero, unreadable or not shorter than TTL - 1 minute).
Duration uidRotationPeriod(int32_t ttlMinutes, const std::string& configured);
void rotateToken(int32_t ttlMinutes, bool child, bool clusterCache, const std::string& expiry);
// Rotates the token of the file at `path`, under the file's lock
// (universal_identity::TokenFileLock): a pair an earlier rotation left is
// settled first; the file is made ready to take the new token before the
// rotation is asked for, the old token is kept beside the file
// (KeptOldTokenPath, flushed), the rotation is asked with its
// acknowledgement held back, the new token is written, then acknowledged
// (and, for the root token in cluster-cache mode, published), and only then
// the kept token removed: a gateway ended at any step leaves a pair the
// next rotation settles.
// A file that cannot take it, before or after the request, ends the
// operation with "Write universal identity token Error: ..." and leaves the
// old token valid and in the file, for the next tick to rotate. A refused
// acknowledgement puts the old token back where the new one is not valid
// without it and the old one still is. Up to ten retries with a doubling
// wait; gives up with the context's error when `ctx` ends.
Result<void> uidRotateWithRetry(const std::string& path, bool isRoot, bool clusterCache,
                                const http_ex::CancelContext& ctx = http_ex::CancelContext::Background());
// One tick of the cluster synchronisation of the root token, under the
// file's lock (the file read and written in the folder it resolved):
// skipped while another holds it, and said and skipped where the lock
// cannot be taken at all.
void syncClusterRootToken();
// At each tick: the root token a login read but could not write for want
// of the file's lock, written now under it, in the folder it resolved, where
// the file still holds none.
void writePendingLoginToken();

// Tests: the wait unit of the back-offs (one second and
// one minute in a gateway), the period of the cluster synchronisation (one
// minute), and ending the rotation loops so that the next login starts
// them anew: it returns once every thread the rotation started has ended.
void SetUidBackoffUnitsForTesting(Duration cacheUnit, Duration rotateUnit);
void SetUidSyncPeriodForTesting(Duration period);
// How long a rotation waits for another holder of its file's lock (60 s).
void SetUidFileLockWaitForTesting(Duration wait);
void ResetUidRotationForTesting();

}  // namespace morvelin::gateway
