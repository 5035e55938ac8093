// Saved platform credentials: the files in ".tmp_creds/" and the e-mail/
// password session files (or, in a long-running gateway process, an
// in-memory cache of the same records), and the clean-up of expired ones.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/morvelin_api/auth/creds.h"

namespace morvelin::config {

// The platform credentials of a login, as the authentication service
// returns them and as they are saved (one definition, the authentication
// client's).
using SystemAccessCredentialsReplyObj = auth::SystemAccessCredentialsReplyObj;
using Credentials = SystemAccessCredentialsReplyObj;

// Process-wide switches.
void DisableCache();
// Back to the in-memory store (a long-running process's mode); for tests.
void EnableCacheForTesting();
bool IsCacheDisabled();
bool GetCleanExpiredCreds();
void SetCleanExpiredCreds(bool on);
bool GetDebug();
// Start-up: cache off, clean-up on, then "--no-creds-cleanup" turns the
// clean-up off and "--debug" the debug switch on (every argument compared).
void SetCliInitialFlags(const std::vector<std::string>& args);

// Saved credentials can be used (without a new login) while the present time
// is before their expiry less five minutes.
bool CredsUsable(int64_t now, int64_t expiry);

// The present time in Unix seconds; tests may replace the clock.
int64_t NowUnix();
void SetClockForTesting(int64_t (*clock)());

Result<Credentials> LoadStaticCredsFromFile(const std::string& path);
// Saves only credentials of an enabled account ("attaches" status of the
// account-service token); others are skipped without an error.
Result<void> SaveStaticCredsToFile(const std::string& path, const Credentials& creds);
// Saves without the account-status check (and also into the cache when on).
Result<void> SaveEmailPasswordSessionToDisk(const std::string& path, const Credentials* creds);
bool IsStaticCredsFileExist(const std::string& path);
Result<void> RemoveStaticCreds(const std::string& path);
// Saves the credentials as "<token>-<expiry-60>" and writes the matching
// "static_creds" profile named by the token.
Result<void> CreateStaticCredsProfile(const Credentials& creds, const std::string& accessId,
                                      const std::string& email);

// The clean-up of expired temporary credentials and token profiles; the
// first runs it only while the clean-up switch is on.
Result<void> staticCredsCleanup();
Result<void> forceStaticCredsCleanup();
bool isTempCredsProfileExpired(const std::string& name);
bool isCredsFileExist(const std::string& name);
bool isProfileFileExist(const std::string& name);

}  // namespace morvelin::config
