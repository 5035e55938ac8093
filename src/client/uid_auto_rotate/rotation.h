// The rotation of a universal-identity token file: read the token, get a
// new one from the platform (directly or through a gateway), write it back
// atomically, acknowledge it. Authentication failures end at once; other
// failures are retried twice, 20 seconds apart, each retry only after the
// old token has been validated again.
//
//   auto client = NewGatewayClient("https://gw:8000");
//   MORVELIN_TRY_VOID(RotateWithRetry(ctx, *client, "/home/u/.morvelin/uid_rotator/uid-token"));
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "client/uid_auto_rotate/token_file.h"
#include "infra/authentication/universal_identity/token_file.h"
#include "infra/http_ex/context.h"

namespace morvelin::uid_auto_rotate {

using http_ex::CancelContext;

// A rotation peer.
class Client {
 public:
  virtual ~Client() = default;
  // Confirms that the new token was received and stored.
  virtual Result<void> AckRotation(const CancelContext& ctx, const std::string& oldToken,
                                   const std::string& newToken) = 0;
  // A new token for the given one, with manual acknowledgement asked for.
  virtual Result<std::string> RotateToken(const CancelContext& ctx, const std::string& token) = 0;
  // Succeeds while the platform still accepts the token.
  virtual Result<void> ValidateToken(const CancelContext& ctx, const std::string& token) = 0;
};

inline constexpr int kRotationAttempts = 3;
// How long `init` and `uninstall` wait for another's change of the
// schedulers' tables.
inline constexpr Duration kSchedulerLockWait = Seconds(60);
inline constexpr Duration kRetryPause = Seconds(20);

// The wait between attempts: false when the context ended first. Tests
// replace it so that no retry waits.
using PauseFn = std::function<bool(const CancelContext& ctx, Duration d)>;
void SetRetryPause(PauseFn pause);  // empty: the real wait

// The file's lock is held from the read of the token to the
// acknowledgement or the write-back (universal_identity::TokenFileLock, one
// lock for every name of the file): a second run waits for it (60 s at
// most: "a rotation of the token file ... is under way: ..."), then rotates
// what the first left. A pair an earlier run left (the file's token, and
// beside it the one kept before the rotation, KeptOldTokenPath) is settled
// first (SettleTokenFile), then the file is rotated (RotateLockedFile).
Result<void> RotateWithRetry(const CancelContext& ctx, Client& client, const std::string& tokenFilePath);

// With the file's lock held: the token the platform takes of the file and
// the one an earlier run kept beside it: the file's where it is valid or
// its acknowledgement now goes through, else the kept one, written back;
// the kept file is then gone. A kept token that cannot be used (empty,
// unreadable) beside a file whose token is valid is dropped with a warning
// (the log, standard error). Where the platform takes neither (401 or 403
// for both): "the rotation left no token the platform takes: ..."; where it
// cannot be asked, both stay and the error names both files. Without a kept
// token: the file's token, or why it cannot be read.
// Every file of the pair is reached in the folder the lock resolved
// (universal_identity::TokenFileLock::File, Kept).
Result<std::string> SettleTokenFile(const CancelContext& ctx, Client& client,
                                    const universal_identity::TokenFileLock& lock);

// The peer a settling goes through, made only where there is a pair to
// settle.
using PeerFn = std::function<std::unique_ptr<Client>()>;

// What every reader of a token file that logs in or rotates with its token
// runs before it reads it: where a rotation ended before its end left a
// pair for the file (universal_identity::FindKeptToken: the old token kept
// beside the name the rotation went through, whichever name of the file
// this is), the pair is settled under the file's lock (LockTokenFile) by
// SettleTokenFile, through the peer `peer` makes, and the lock is let go
// before this returns: the token the platform takes, or SettleTokenFile's
// error (`lockFailed`, when given, tells that the lock could not be taken).
// None where no pair was left: the caller reads the file as it reads it.
Result<std::optional<std::string>> SettleLeftPair(const CancelContext& ctx, const std::string& tokenFilePath,
                                                  const PeerFn& peer, bool* lockFailed = nullptr);

// The new token for the old one: rotateWithRetry, or one request.
using RotateFn = std::function<Result<std::string>(const std::string& oldToken)>;

// With the file's lock held and `oldToken` the valid token in it, settled:
// the file made ready for the new token, the old token kept beside it
// (written and flushed with its folder), the rotation asked for, the new
// token written over the old, acknowledged, and only then the kept one
// removed. A run ended at any step leaves the file and the kept token, one
// of which the platform takes. A failed acknowledgement ends in success
// only where the new token is valid; the old one still valid goes back
// into the file and the run fails; where the peer takes neither (401 or 403
// for both): "the rotation left no token the platform takes: ..."; where it
// cannot be asked, both are kept for the next run, and the error names both
// files. The new token. `stored` (when given) tells whether the file took
// the new token.
// Every step reaches the file, and the kept token beside it, in the folder
// the lock `lock` resolved, never by the path again.
Result<std::string> RotateLockedFile(const CancelContext& ctx, Client& client,
                                     const universal_identity::TokenFileLock& lock, const std::string& oldToken,
                                     const RotateFn& rotate, bool* stored = nullptr);

// RotateLockedFile in two steps, for a road where another sends the
// rotation's request (a relay of the command to a gateway): Begin makes the
// file ready for the new token and keeps the old one beside it; the
// rotation is asked for with manual acknowledgement; Finish takes what it
// gave and writes, acknowledges and drops as RotateLockedFile does. An
// object that ends unfinished drops the kept token (the file never changed).
class FileRotation {
 public:
  // In the folder the lock `lock` resolved, as RotateLockedFile.
  static Result<FileRotation> Begin(const universal_identity::TokenFileLock& lock, const std::string& oldToken);
  // Once.
  Result<std::string> Finish(const CancelContext& ctx, Client& client, Result<std::string> newToken,
                             bool* stored = nullptr);
  const std::string& KeptPath() const { return keptPath_; }
  FileRotation(FileRotation&& o) noexcept;
  FileRotation& operator=(FileRotation&&) = delete;
  FileRotation(const FileRotation&) = delete;
  FileRotation& operator=(const FileRotation&) = delete;
  ~FileRotation();

 private:
  FileRotation() = default;
  std::string path_, keptPath_, oldToken_;
  std::optional<universal_identity::TokenFileAt> at_, kept_;
  std::optional<NewTokenFile> file_;
};

// The lock of the token file at `path`, its folder made (0700) where
// missing: what every writer of a rotated token file holds.
Result<universal_identity::TokenFileLock> LockTokenFile(const std::string& path);
// Tests: how long a run waits for the lock (none: the real wait).
void SetLockWaitForTests(std::optional<Duration> wait);

// The attempts alone: the new token.
Result<std::string> rotateWithRetry(const CancelContext& ctx, Client& client, const std::string& oldToken);

// An authentication or authorisation failure: an ApiError of status 401 or
// 403 in the chain, or a message naming one.
bool isAuthError(const Error& err);

}  // namespace morvelin::uid_auto_rotate
