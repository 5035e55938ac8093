#include "gateway/runtime/node/uid_token.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "core/strconv.h"
#include "gateway/relay/config_access.h"
#include "gateway/relay/paths.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/config_login.h"
#include "gateway/runtime/external_log.h"
#include "gateway/runtime/gateway_config.h"
#include "gateway/runtime/node/redis.h"
#include "gateway/runtime/services.h"
#include "infra/authentication/universal_identity/kept_pair.h"
#include "infra/authentication/universal_identity/token_file.h"
#include "infra/authentication/universal_identity/universal_identity.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/http_ex/context.h"
#include "infra/log/log.h"
#include "infra/morvelin_api/auth/creds_manager.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/routines/routines.h"
#include "sdk/config/config.h"

namespace morvelin::gateway {

namespace {

struct State {
  std::mutex mu;
  Duration cacheUnit = Seconds(1);
  Duration rotateUnit = Seconds(60);
  Duration syncPeriod = Seconds(60);
  Duration fileLockWait = universal_identity::kTokenFileLockWait;
  std::atomic<bool> rotationStarted{false};
  std::stop_source rotationStop;
  // Every thread of the rotation, so that stopping it can wait for them.
  routines::Group tasks;
  // Held while the root token is written after a rotation and while a
  // synchronisation tick reads and copies it: a tick that read the token
  // before a rotation must not write it back over the rotated one (the old
  // token no longer logs in, and nothing would find a valid one again).
  std::mutex rootTokenMu;
  // Held through each attempt of a rotation, one for the root token and one
  // for the child's: two rotations of one token at once (the expiry guard
  // and a tick, or a tick's child rotation still retrying when the next
  // starts) would each write their new token, and the one acknowledged
  // first could be overwritten by the other, which no acknowledgement makes
  // valid any more.
  std::mutex rootRotationMu, childRotationMu;
  // The root token a login could not write for want of the file's lock
  // (under mu), written at the next tick where the file still has none.
  std::optional<std::string> pendingLoginToken;
  bool pendingLoginCluster = false;
};

State& St() {
  static State s;
  return s;
}

Duration cacheUnit() {
  std::lock_guard lock(St().mu);
  return St().cacheUnit;
}
Duration rotateUnit() {
  std::lock_guard lock(St().mu);
  return St().rotateUnit;
}

Duration uidFileLockWait() {
  std::lock_guard lock(St().mu);
  return St().fileLockWait;
}

Duration syncPeriod() {
  std::lock_guard lock(St().mu);
  return St().syncPeriod;
}
std::stop_token rotationStop() {
  std::lock_guard lock(St().mu);
  return St().rotationStop.get_token();
}


bool checked(const std::string& token, const std::string& invalid, Result<std::string>& out) {
  auto id = universal_identity::ExtractAccessIdFromUid(token);
  if (!id) {
    out = Fail(id.error());
    return false;
  }
  if (!validateUIDToken(token, *id)) {
    out = Fail(Error(invalid));
    return false;
  }
  return true;
}

std::shared_ptr<redis_utils::RedisClient> redis() {
  initRedis();
  return GatewayRedis();
}

const std::string& rootFile() {
  static const std::string p(kUidRootTokenFile);
  return p;
}

}  // namespace

std::string getOriginalClientIPForUID() {
  const char* env = std::getenv("IP_EXTRA_INFO");
  return env == nullptr ? "" : env;
}

Result<std::shared_ptr<sdk::AdminClient>> getUidClient(const std::string& tokenFile, const std::string& accessId) {
  auto opts = getClientConfigCommonOptions(getOriginalClientIPForUID(), GetClientType(accessId));
  // The token is read from the file at every login, so a rotated token takes
  // effect without rebuilding the client.
  auto cfg = sdk::NewConfigForUniversalIdentityAccess(
      GetMorvelinUrl(), accessId, sdk::GetDefUniversalIdentityAccessTokenFetchFn("", tokenFile), opts);
  return sdk::NewClient(cfg);
}

namespace {

// A throw-away client's login with the token: none where the platform takes
// it, else why not.
Result<void> uidTokenLogin(const std::string& token, const std::string& accessId) {
  auto cfg = sdk::NewConfigForUniversalIdentityAccess(GetMorvelinUrl(), accessId,
                                                      sdk::GetDefUniversalIdentityAccessTokenFetchFn(token, ""),
                                                      {sdk::WithCredsRenewalMode("LAZY")});
  auto client = sdk::NewClient(cfg);
  if (!client) return Fail(client.error());
  auto api = (*client)->GetAuthApi();
  auto renewal = api ? std::dynamic_pointer_cast<auth::SystemAccessCredsRenewal>(api->GetCredsManager()) : nullptr;
  if (!renewal) return Fail("the client has no renewing credentials manager");
  auto creds = renewal->GetCreds();
  if (!creds) return Fail(creds.error());
  return {};
}

// The platform answered that it does not take the token (a status, never
// the words of a message).
bool refusedLogin(const Result<void>& login) {
  return !login && common::RefusedCredentials(login.error());
}

}  // namespace

bool validateUIDToken(const std::string& token, const std::string& accessId) {
  return uidTokenLogin(token, accessId).has_value();
}

namespace {

// The token a token file's read gave, judged: a "u-" token, validated by a
// login where `validate` asks for it.
Result<std::string> tokenOfFile(Result<std::string> read, bool validate) {
  MORVELIN_TRY(content, std::move(read));
  // GCC 12 reports "'*(short unsigned int*)((char*)&content + offsetof(...))'
  // may be used uninitialized" in char_traits::compare: the short-string
  // bytes of a string moved out of a Result, which the move copies up to its
  // length, and starts_with reads two of them only when the length is two or
  // more. A false report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  if (!content.starts_with("u-")) return Fail("invalid uid token");
#pragma GCC diagnostic pop
  Result<std::string> out = content;
  if (validate && !checked(content, "uid token validation failed", out)) return out;
  return content;
}

}  // namespace

Result<std::string> getUIDTokenFromFile(const std::string& path, bool validate) {
  if (!fsutil::PathExists(path))
    return Fail("failed to read universal identity token file {}: file dose not exist", path);
  return tokenOfFile(fsutil::ReadSystemFile(path), validate);
}

namespace {

// getUIDTokenFromFile of the file `file` names, in the folder its lock
// resolved; messages name its path.
Result<std::string> uidTokenAt(const universal_identity::TokenFileAt& file, bool validate) {
  struct stat st {};
  if (::fstatat(file.folder.fd(), file.name.c_str(), &st, 0) != 0)
    return Fail("failed to read universal identity token file {}: file dose not exist", file.path);
  return tokenOfFile(fsutil::ReadSystemFileIn(file.folder, file.name, file.path), validate);
}

}  // namespace

Result<std::string> getUIDfromEnv() {
  std::string token = adminAccountUID();
  if (token.empty()) return Fail("uid token from env is empty");
  Result<std::string> out = token;
  if (!checked(token, "uid token from env is invalid", out)) return out;
  return token;
}

Result<std::string> getUIDTokenFromCache(const std::string& key, bool validate) {
  auto r = redis();
  if (!r || !r->HasConnectivity()) return Fail("redis client has connectivity issues");
  MORVELIN_TRY(value, r->Get(key));
  // The same false report as in getUIDTokenFromFile, for 'value'.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  if (!value.starts_with("u-")) return Fail("invalid uid token");
#pragma GCC diagnostic pop
  Result<std::string> out = value;
  if (validate && !checked(value, "uid token is invalid", out)) return out;
  return value;
}

Result<void> saveUIDTokenToCache(const std::string& token, const std::string& key, Duration lifetime) {
  auto r = redis();
  if (!r || !r->HasConnectivity()) return Fail("redis client has connectivity issues");
  return r->Set(key, token, lifetime);
}

Result<std::string> getUidTokenLocal(const std::string& path, const universal_identity::TokenFileAt* at) {
  if (auto file = at != nullptr ? uidTokenAt(*at, true) : getUIDTokenFromFile(path, true); file && !file->empty())
    return file;
  auto env = getUIDfromEnv();
  if (env && !env->empty()) return env;
  Error err = env ? Error("uid token from env is empty") : env.error();
  SendExternalErrorLog("uid token not found in localy: Error: {}", err.Message());
  return Fail(std::move(err));
}

Result<std::string> getUidToken(const std::string& path, bool isRoot, bool clusterCache,
                                const http_ex::CancelContext& ctx, const universal_identity::TokenFileAt* at) {
  if (!(isRoot && clusterCache)) return getUidTokenLocal(path, at);
  auto cached = getUIDTokenFromCache(kUidRootTokenKey, true);
  if (cached && !cached->empty()) return cached;
  SendExternalErrorLog("uid root token not found in cache: {}", cached ? "empty token" : cached.error().Message());
  if (auto local = getUidTokenLocal(path, at); local && !local->empty()) return local;
  // Another instance may be about to publish it. The waits double from two
  // units but never pass twenty, so the whole search lasts a few minutes.
  std::string lastErr;
  for (int n = 1; n <= 20; ++n) {
    if (n <= 19 && !ctx.SleepFor(Duration(cacheUnit().ns * std::min<int64_t>(int64_t{1} << n, 20))))
      return Fail(*ctx.Err());
    auto again = getUIDTokenFromCache(kUidRootTokenKey, true);
    if (again && !again->empty()) return again;
    lastErr = again ? "empty token" : again.error().Message();
  }
  SendExternalErrorLog("uid root token not found in cache after retry: {}", lastErr);
  std::exit(1);
}

namespace {

// A token file written as a rotation writes it (PreparedTokenFile: a file
// that is there in place, so that a bind mount of it on another name keeps
// seeing it), judged as the token is read (ReadSystemFile).
// The token written through `file`, prepared for the file at `shown`.
Result<void> writePrepared(Result<universal_identity::PreparedTokenFile> file, const std::string& shown,
                           const std::string& token) {
  if (!file) return Fail(Wrapf(file.error(), "Unable to {} file for writing. Error: {}", shown));
  if (auto w = file->Write(token); !w) return Fail(Wrapf(w.error(), "Unable to write to {} file. Error: {}", shown));
  return {};
}

Result<void> writeUidTokenFile(const std::string& path, const std::string& token) {
  using universal_identity::PreparedTokenFile;
  return writePrepared(PreparedTokenFile::Prepare(path, PreparedTokenFile::Judged::kAsSystem), path, token);
}

// writeUidTokenFile of the file `at` names, in the folder its lock resolved.
Result<void> writeUidTokenFile(const universal_identity::TokenFileAt& at, const std::string& token) {
  using universal_identity::PreparedTokenFile;
  return writePrepared(PreparedTokenFile::Prepare(at, PreparedTokenFile::Judged::kAsSystem), at.path, token);
}

// The root token's copy in the cluster's cache, then the file written by
// `write`, each failure logged.
template <class Write>
Result<void> storeUidToken(const std::string& token, bool isRoot, bool clusterCache, const Write& write) {
  if (isRoot && clusterCache) {
    if (auto r = saveUIDTokenToCache(token, kUidRootTokenKey, Duration(0)); !r)
      SendExternalErrorLog("Filed to save UID root token in cache {}", r.error().Message());
  }
  if (auto w = write(); !w) {
    SendExternalErrorLog("Filed to save UID token in local file {}, isRoot {}", w.error().Message(),
                         isRoot ? "true" : "false");
    return w;
  }
  return {};
}

}  // namespace

Result<void> setUidToken(const std::string& token, const std::string& path, bool isRoot, bool clusterCache) {
  return storeUidToken(token, isRoot, clusterCache, [&] { return writeUidTokenFile(path, token); });
}

namespace {

// setUidToken of the file `at` names, in the folder its lock resolved (the
// lock held), with the same messages.
Result<void> setUidToken(const std::string& token, const universal_identity::TokenFileAt& at, bool isRoot,
                         bool clusterCache) {
  return storeUidToken(token, isRoot, clusterCache, [&] { return writeUidTokenFile(at, token); });
}

// The file a new token goes to, made ready before the token is asked for,
// judged as the token is read (ReadSystemFile).
// In the folder its lock resolved.
Result<universal_identity::PreparedTokenFile> prepareTokenFile(const universal_identity::TokenFileAt& at) {
  using universal_identity::PreparedTokenFile;
  auto file = PreparedTokenFile::Prepare(at, PreparedTokenFile::Judged::kAsSystem);
  if (!file) return Fail(Wrapf(file.error(), "Unable to {} file for writing. Error: {}", at.path));
  return file;
}

// The new token through what was made ready (a file mounted on its own is
// written in place, never emptied). `fileChanged` is set where the file
// holds its old token no more whole (a write in place cut short whose old
// bytes could not be put back).
Result<void> writePrepared(universal_identity::PreparedTokenFile& file, const std::string& path,
                           const std::string& token, bool* fileChanged = nullptr) {
  universal_identity::PreparedTokenFile::Failure failure;
  auto w = file.Write(token, &failure);
  if (fileChanged != nullptr) *fileChanged = !w && failure.fileChanged;
  if (w) return {};
  return Fail(Wrapf(w.error(), "Unable to write to {} file. Error: {}", path));
}

// The token about to be replaced, kept beside the file (atomically, flushed
// with its folder) before the rotation is asked for.
Result<void> keepOldToken(const universal_identity::TokenFileAt& kept, const std::string& token) {
  MORVELIN_TRY(file, prepareTokenFile(kept));
  return writePrepared(file, kept.path, token);
}

// The kept token's file gone once the pair is settled; a failure is said,
// and the next rotation, finding the file's token valid, drops it.
void dropKept(const universal_identity::TokenFileAt& file, const universal_identity::TokenFileAt& kept) {
  if (auto gone = fsutil::RemoveSystemFileIn(kept.folder, kept.name, kept.path); !gone) {
    log::Warnf("the token kept beside the token file could not be removed: {}", gone.error().Message());
    return;
  }
  universal_identity::ForgetKeptToken(file, kept.path);
}

constexpr const char* kNoToken = universal_identity::kNoTokenTaken;

// The acknowledgement of `fresh` through a throw-away client of `old`, the
// token it rotated (the only one the platform takes until then).
Result<void> acknowledgeThroughClientOf(const std::string& old, const std::string& fresh) {
  MORVELIN_TRY(accessId, universal_identity::ExtractAccessIdFromUid(old));
  auto cfg = sdk::NewConfigForUniversalIdentityAccess(GetMorvelinUrl(), accessId,
                                                      sdk::GetDefUniversalIdentityAccessTokenFetchFn(old, ""),
                                                      {sdk::WithCredsRenewalMode("LAZY")});
  MORVELIN_TRY(client, sdk::NewClient(cfg));
  types::UniversalIdentityRotateTokenInput ack;
  ack.Token = fresh;
  ack.SendManuaAck = true;
  MORVELIN_TRY_VOID(client->UniversalIdentityRotateToken(ack));
  return {};
}

// With the file's lock held: the pair an earlier rotation left (the file's
// token and, beside it, the one kept before the rotation) settled by the
// one settling step (universal_identity::SettleKeptPair), and the token the
// platform takes then published where the file is the cluster's root. An
// error where neither can be had: the rotation waits, the login goes on
// with what it finds.
Result<void> settleUidPair(const universal_identity::TokenFileLock& lock, bool isRoot, bool clusterCache) {
  using Note = universal_identity::PairRoad::Note;
  using universal_identity::TokenFileAt;
  const std::string& path = lock.File().path;
  if (!universal_identity::FindKeptToken(lock.File())) return {};
  const universal_identity::PairRoad road{
      .read = [](const TokenFileAt& f) { return uidTokenAt(f, false); },
      .write = [](const TokenFileAt& f, const std::string& token) { return writeUidTokenFile(f, token); },
      .remove = [](const TokenFileAt& f) { return fsutil::RemoveSystemFileIn(f.folder, f.name, f.path); },
      .validate =
          [](const std::string& token) -> Result<void> {
            MORVELIN_TRY(accessId, universal_identity::ExtractAccessIdFromUid(token));
            return uidTokenLogin(token, accessId);
          },
      .acknowledge = acknowledgeThroughClientOf,
      .refused = [](const Error& err) { return common::RefusedCredentials(err); },
      .note =
          [&](Note level, const std::string& msg, const std::string& detail) {
            const std::string line = detail.empty() ? msg : msg + ": " + detail;
            if (level == Note::kInfo) log::Infof("{} ({})", line, path);
            else if (level == Note::kError) log::Errorf("{} ({})", line, path);
            else log::Warnf("{} ({})", line, path);
          },
  };
  MORVELIN_TRY(token, universal_identity::SettleKeptPair(lock.File(), road));
  if (isRoot && clusterCache) {
    if (auto r = saveUIDTokenToCache(token, kUidRootTokenKey, Duration(0)); !r)
      SendExternalErrorLog("Filed to save UID root token in cache {}", r.error().Message());
  }
  return {};
}

// A token file that cannot take the new token: reported, and the error the
// rotation ends with.
Error unwritten(const Error& err, bool isRoot) {
  SendExternalErrorLog("Filed to save UID token in local file {}, isRoot {}", err.Message(),
                       isRoot ? "true" : "false");
  return Error("Write universal identity token Error: " + err.Message());
}

}  // namespace

Result<std::shared_ptr<sdk::AdminClient>> clientByUidToken(const std::string& token) {
  const bool cluster = !get("gateway_cluster_cache").empty();
  const bool child = get("uid_create_child_token_per_pod") == "enable";
  log::Infof("[clientByUidToken] use cluster cache {}, with child token {}", cluster ? "true" : "false",
             child ? "true" : "false");
  MORVELIN_TRY(accessId, universal_identity::ExtractAccessIdFromUid(token));
  setConfig("admin_access_id", Any::Of(accessId));
  const std::string root = GatewayPath(rootFile());
  std::string rootToken;
  {
    // The token is read and written under the file's lock: a rotation of
    // the file under way (in another process too) is never read before it
    // ends and then written over with the token it retired. Without the
    // lock nothing is written: the next tick writes the token where the
    // file still has none.
    auto rootLock = universal_identity::TokenFileLock::Take(root, uidFileLockWait());
    // A pair a rotation ended before its end left (the gateway ended while
    // its acknowledgement was awaited) is settled before the file's token is
    // read: the file's new token may take only once acknowledged, and the
    // configured one may be the token an earlier rotation retired.
    if (rootLock) {
      if (auto settled = settleUidPair(*rootLock, true, cluster); !settled)
        SendExternalErrorLog("the pair an earlier rotation left beside the UID root token is not settled: {}",
                             settled.error().Message());
    }
    // With the lock, the file is read and written in the folder it
    // resolved; without it, only read, by its path.
    const universal_identity::TokenFileAt* at = rootLock ? &rootLock->File() : nullptr;
    MORVELIN_TRY(found, getUidToken(root, true, cluster, http_ex::CancelContext::Background(), at));
    rootToken = found.empty() ? token : found;
    if (!rootLock) {
      SendExternalErrorLog("the UID root token is not written at login: {}; tried again at the next tick",
                           rootLock.error().Message());
      std::lock_guard lock(St().mu);
      St().pendingLoginToken = rootToken;
      St().pendingLoginCluster = cluster;
    } else if (auto r = setUidToken(rootToken, *at, true, cluster); !r) {
      SendExternalErrorLog("{}", r.error().Message());
    }
  }
  MORVELIN_TRY(client, getUidClient(root, accessId));
  types::UniversalIdentityListChildrenInput list;
  list.Token = rootToken;
  list.AuthMethodAccessID = accessId;
  MORVELIN_TRY(details, client->UniversalIdentityListChildren(list));
  const int32_t ttl = details.List ? details.List->Root.TTL : 0;
  const std::string expiry = details.List ? details.List->Root.ExpiredDate : "";
  bool childInUse = false;
  if (child) {
    types::UniversalIdentityCreateChildTokenInput in;
    in.Token = rootToken;
    in.ChildDenyInheritance = true;
    in.ChildTTL = ttl;
    in.Comment = PodName() + "_" + RunId();
    in.AuthMethodAccessID = accessId;
    // A child token is asked for only where its file can take it, and used
    // only once the file holds it; otherwise the root client stays.
    const std::string childFile = GatewayPath(kUidTokenFile);
    auto childLock = universal_identity::TokenFileLock::Take(childFile, uidFileLockWait());
    auto file = childLock ? prepareTokenFile(childLock->File())
                          : Result<universal_identity::PreparedTokenFile>(Fail(childLock.error()));
    if (!childLock) {
      // Nothing is written without the lock: the root client stays.
      SendExternalErrorLog("no child token is made: {}", childLock.error().Message());
    } else if (!file) {
      (void)unwritten(file.error(), false);
    } else if (auto made = client->UniversalIdentityCreateChildToken(in);
               made && !made->ChildToken.empty()) {
      if (auto w = writePrepared(*file, childFile, made->ChildToken); !w) {
        (void)unwritten(w.error(), false);
      } else {
        MORVELIN_TRY(childClient, getUidClient(childFile, accessId));
        client = childClient;
        childInUse = true;
      }
    }
  }
  rotateToken(ttl, childInUse, cluster, expiry);
  return client;
}

Duration uidRotationPeriod(int32_t ttlMinutes, const std::string& configured) {
  const Duration fiveMinutes = Seconds(300);
  Duration interval = fiveMinutes;
  if (!configured.empty()) {
    if (auto d = ParseDuration(configured)) {
      interval = *d;
    } else if (auto m = strconv::Atoi(configured)) {
      interval = Seconds(*m * 60);
    } else {
      SendExternalErrorLog("Filed to parse uid_rotate_interval {}. Error: {}", configured, d.error().Message());
      interval = Duration(0);
    }
    if (interval.ns <= 0 || interval >= Seconds((int64_t{ttlMinutes} - 1) * 60)) interval = fiveMinutes;
  }
  const Duration ttl = Seconds(int64_t{ttlMinutes} * 60);
  return std::min(ttl, interval);
}

Result<void> uidRotateWithRetry(const std::string& path, bool isRoot, bool clusterCache,
                                const http_ex::CancelContext& ctx) {
  for (int n = 0; n <= 10; ++n) {
    if (ctx.Done() || (n >= 2 && !ctx.SleepFor(Duration(rotateUnit().ns * (int64_t{1} << (n + 1))))))
      return Fail(*ctx.Err());
    std::lock_guard rotation(isRoot ? St().rootRotationMu : St().childRotationMu);
    auto client = adminAccountClient();
    if (!client) return Fail("Get universal identity client Error: {}", client.error().Message());
    // One rotation of the file at a time across processes too (another
    // gateway process, a uid-auto-rotate run on the same file): held from
    // reading the token to the acknowledgement or the write-back.
    auto fileLock = universal_identity::TokenFileLock::Take(path, uidFileLockWait());
    if (!fileLock) return Fail(unwritten(fileLock.error(), isRoot));
    if (auto settled = settleUidPair(*fileLock, isRoot, clusterCache); !settled) {
      SendExternalErrorLog("Universal Identity Rotate Token Error: {}", settled.error().Message());
      return settled;
    }
    auto token = getUidToken(path, isRoot, clusterCache, ctx, &fileLock->File());
    if (!token || token->empty()) {
      log::Error(token ? std::string("empty uid token") : token.error().Message());
      continue;
    }
    const std::string old = *token;
    // A file that cannot take the new token is found while nothing is
    // rotated; the next tick tries again.
    auto file = prepareTokenFile(fileLock->File());
    if (!file) return Fail(unwritten(file.error(), isRoot));
    // The old token, the only one the platform takes until the new one is
    // acknowledged, is on disk beside the file before it leaves the file:
    // a gateway ended at any step from here leaves a pair the next
    // rotation settles.
    const universal_identity::TokenFileAt& at = fileLock->File();
    const universal_identity::TokenFileAt keptAt = fileLock->Kept();
    const std::string* keptPath = &keptAt.path;
    if (auto kept = keepOldToken(keptAt, old); !kept) return Fail(unwritten(kept.error(), isRoot));
    // Recorded for the file's other names too (a bind mount of the file on
    // another name): without the record the pair is settled through this one.
    if (auto recorded = universal_identity::RecordKeptToken(at, *keptPath); !recorded)
      log::Warnf("the token kept beside the token file is known only beside it: {}", recorded.error().Message());
    // The new token is valid only once acknowledged, and it is acknowledged
    // only once it is written: a failed write leaves the old one valid and
    // in the file, and the next tick rotates it again.
    types::UniversalIdentityRotateTokenInput in;
    in.Token = old;
    in.WithManualAck = true;
    auto rotated = (*client)->UniversalIdentityRotateToken(in);
    if (!rotated) {
      dropKept(at, keptAt);
      SendExternalErrorLog("Universal Identity Rotate Token Error: {}", rotated.error().Message());
      continue;
    }
    const std::string fresh = rotated->NewToken;
    if (fresh.empty()) {
      dropKept(at, keptAt);
      SendExternalErrorLog("Universal Identity Rotate Token Error: {}", "the rotation gave no token");
      continue;
    }
    std::unique_lock<std::mutex> rootToken;
    if (isRoot) rootToken = std::unique_lock(St().rootTokenMu);
    bool fileChanged = false;
    if (auto w = writePrepared(*file, path, fresh, &fileChanged); !w) {
      // The old token stays beside a file that may hold neither.
      if (!fileChanged) dropKept(at, keptAt);
      return Fail(unwritten(fileChanged ? Errorf("{}; the old token is kept in {}", w.error().Message(), *keptPath)
                                        : w.error(),
                            isRoot));
    }
    types::UniversalIdentityRotateTokenInput ack;
    ack.Token = fresh;
    ack.SendManuaAck = true;
    if (auto acked = (*client)->UniversalIdentityRotateToken(ack); !acked) {
      SendExternalErrorLog("Universal Identity Rotate Token Error: {}", acked.error().Message());
      // An acknowledgement that took though its reply was lost leaves the
      // new token; one that did not take leaves the old one valid, which
      // goes back into the file for the next attempt to rotate. Where
      // neither logs in, or the platform cannot be asked, both are kept
      // (the old one beside the file) for the next rotation to settle, and
      // Redis is given neither.
      MORVELIN_TRY(accessId, universal_identity::ExtractAccessIdFromUid(old));
      auto freshLogin = uidTokenLogin(fresh, accessId);
      if (!freshLogin) {
        auto oldLogin = uidTokenLogin(old, accessId);
        if (oldLogin) {
          if (auto back = writeUidTokenFile(at, old); !back) return Fail(unwritten(back.error(), isRoot));
          dropKept(at, keptAt);
          continue;
        }
        Error why = refusedLogin(freshLogin) && refusedLogin(oldLogin)
                        ? Errorf("{}: neither the new token in {} nor the old one in {} logs in", kNoToken, path,
                                 *keptPath)
                        : Errorf("rotation not acknowledged: the new token is in {}, the old one in {}; the next "
                                 "rotation settles them: {}",
                                 path, *keptPath, acked.error().Message());
        SendExternalErrorLog("Universal Identity Rotate Token Error: {}", why.Message());
        return Fail(std::move(why));
      }
    }
    dropKept(at, keptAt);
    // Published once it is the valid one: an instance that copied an
    // unacknowledged token could not log in.
    if (isRoot && clusterCache) {
      if (auto r = saveUIDTokenToCache(fresh, kUidRootTokenKey, Duration(0)); !r)
        SendExternalErrorLog("Filed to save UID root token in cache {}", r.error().Message());
    }
    return {};
  }
  return Fail("Failed to rotate token after 10 retries");
}

void writePendingLoginToken() {
  std::optional<std::string> pending;
  bool cluster = false;
  {
    std::lock_guard lock(St().mu);
    pending = St().pendingLoginToken;
    cluster = St().pendingLoginCluster;
  }
  if (!pending) return;
  const std::string root = GatewayPath(rootFile());
  auto fileLock = universal_identity::TokenFileLock::TryTake(root);
  if (!fileLock || !*fileLock) {
    if (!fileLock) SendExternalErrorLog("the UID root token of the login is not written: {}", fileLock.error().Message());
    return;
  }
  {
    std::lock_guard lock(St().mu);
    St().pendingLoginToken.reset();
  }
  // In the folder the lock resolved. A file that holds a token by now was
  // written by a rotation: the login's token may be the one it retired.
  const universal_identity::TokenFileAt& at = (*fileLock)->File();
  if (uidTokenAt(at, false)) return;
  std::lock_guard rootToken(St().rootTokenMu);
  if (auto r = setUidToken(*pending, at, true, cluster); !r) SendExternalErrorLog("{}", r.error().Message());
}

void syncClusterRootToken() {
  const std::string root = GatewayPath(rootFile());
  // A rotation of the file under way (here or in another process) has the
  // tick skipped: it would copy a token the rotation is about to replace.
  // A lock that cannot be taken at all skips it too, said.
  auto fileLock = universal_identity::TokenFileLock::TryTake(root);
  if (!fileLock) {
    SendExternalErrorLog("the UID root token is not synchronised: {}", fileLock.error().Message());
    return;
  }
  if (!*fileLock) return;
  // Read and written in the folder the lock resolved.
  const universal_identity::TokenFileAt& at = (*fileLock)->File();
  std::lock_guard rootToken(St().rootTokenMu);
  if (AmILeader(kUidRotationRole)) {
    // An unsettled rotation's new token in the file is not known to be
    // acknowledged: it is not published until the next rotation settles it.
    if (universal_identity::FindKeptToken(at)) return;
    auto token = uidTokenAt(at, false);
    if (!token || token->empty()) token = getUIDTokenFromCache(kUidRootTokenKey, false);
    if (token && !token->empty()) {
      if (auto r = setUidToken(*token, at, true, true); !r)
        SendExternalErrorLog("Filed to save UID root token {}", r.error().Message());
    } else {
      SendExternalErrorLog("Filed to get UID root token {}", token ? "empty token" : token.error().Message());
    }
    return;
  }
  if (auto token = getUIDTokenFromCache(kUidRootTokenKey, false); token && !token->empty()) {
    if (auto w = writeUidTokenFile(at, *token); !w)
      SendExternalErrorLog("Filed to save UID root token in local file {}", w.error().Message());
  }
}

void rotateToken(int32_t ttlMinutes, bool child, bool clusterCache, const std::string& expiry) {
  if (St().rotationStarted.exchange(true)) return;
  const Duration period = uidRotationPeriod(ttlMinutes, get("uid_rotate_interval"));
  const std::string root = GatewayPath(rootFile());
  // The loops live for the process; only tests end them (ResetUidRotationForTesting).
  const http_ex::CancelContext ctx = http_ex::CancelContext::Background().WithStop(rotationStop());
  routines::Group& tasks = St().tasks;
  const bool early = tasks.Go([ctx, period, clusterCache, expiry, root] {
    std::tm tm{};
    char rest[8] = {};
    if (std::sscanf(expiry.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %3s", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, rest) != 7 ||
        std::string(rest) != "UTC")
      return;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const auto expiresAt = std::chrono::system_clock::from_time_t(timegm(&tm));
    if (fetchAuthTime() + std::chrono::nanoseconds(period.ns) > expiresAt) {
      const auto wait = expiresAt - std::chrono::minutes(10) - std::chrono::system_clock::now();
      if (!ctx.SleepFor(Duration(std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count()))) return;
      if (!clusterCache || AmILeader(kUidRotationRole)) (void)uidRotateWithRetry(root, true, clusterCache, ctx);
    }
  });
  // Without it the token is rotated at the first tick of the period.
  if (!early) log::Warn("the rotation before the token's expiry cannot start: no thread could be had for it");
  log::Infof("start universal identity rotation with interval {} ", period.String());
  tasks.RunForeverWithContext(ctx, [ctx, period, child, clusterCache, root, &tasks] {
    // A tick that comes due while a rotation runs is dropped.
    routines::Ticker ticker(period);
    while (ticker.WaitTick(ctx)) {
      writePendingLoginToken();
      if (child) {
        // Without a thread of its own the child's rotation runs here.
        auto rotateChild = [ctx] { (void)uidRotateWithRetry(GatewayPath(kUidTokenFile), false, false, ctx); };
        if (!tasks.Go(rotateChild)) rotateChild();
        if (AmILeader(kUidRotationRole)) (void)uidRotateWithRetry(root, true, clusterCache, ctx);
      } else if (!clusterCache) {
        (void)uidRotateWithRetry(root, true, false, ctx);
      } else if (AmILeader(kUidRotationRole)) {
        (void)uidRotateWithRetry(root, true, true, ctx);
      }
    }
  });
  if (clusterCache) {
    tasks.RunForeverWithContext(ctx, [ctx] {
      routines::Ticker ticker(syncPeriod());
      while (ticker.WaitTick(ctx)) {
        writePendingLoginToken();
        syncClusterRootToken();
      }
    });
  }
}

void SetUidBackoffUnitsForTesting(Duration cacheUnit, Duration rotateUnit) {
  std::lock_guard lock(St().mu);
  St().cacheUnit = cacheUnit;
  St().rotateUnit = rotateUnit;
}

void SetUidFileLockWaitForTesting(Duration wait) {
  std::lock_guard lock(St().mu);
  St().fileLockWait = wait;
}

void SetUidSyncPeriodForTesting(Duration period) {
  std::lock_guard lock(St().mu);
  St().syncPeriod = period;
}

void ResetUidRotationForTesting() {
  {
    std::lock_guard lock(St().mu);
    St().rotationStop.request_stop();
    St().rotationStop = std::stop_source();
  }
  St().tasks.Wait();
  St().rotationStarted = false;
  std::lock_guard lock(St().mu);
  St().pendingLoginToken.reset();
}

}  // namespace morvelin::gateway
