#include "client/uid_auto_rotate/rotation.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include "client/uid_auto_rotate/rotation_log.h"
#include "client/uid_auto_rotate/token_file.h"
#include "core/gofmt.h"
#include "infra/authentication/universal_identity/token_file.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/types/text_ops.h"

namespace morvelin::uid_auto_rotate {
namespace {

std::mutex pauseMu;
PauseFn& pauseSlot() {
  static PauseFn p;
  return p;
}

bool pause(const CancelContext& ctx, Duration d) {
  PauseFn p;
  {
    std::lock_guard lock(pauseMu);
    p = pauseSlot();
  }
  return p ? p(ctx, d) : ctx.SleepFor(d);
}

}  // namespace

void SetRetryPause(PauseFn p) {
  std::lock_guard lock(pauseMu);
  pauseSlot() = std::move(p);
}

bool isAuthError(const Error& err) {
  if (common::RefusedCredentials(err)) return true;
  const std::string lower = types::textops::ToLower(err.Message());
  for (const char* word : {"unauthorized", "forbidden", "invalid token", "access denied", "invalid uid token"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

Result<std::string> rotateWithRetry(const CancelContext& ctx, Client& client, const std::string& oldToken) {
  std::optional<Error> last;
  for (int attempt = 1; attempt <= kRotationAttempts; ++attempt) {
    if (attempt > 1) {
      LogRecord(LogLevel::Info, "waiting before retry", {{"sleep_seconds", std::to_string(kRetryPause.ns / kSecond.ns)}});
      if (!pause(ctx, kRetryPause)) return Fail(ctx.Err().value_or(http_ex::ErrCanceled()));
      if (auto valid = client.ValidateToken(ctx, oldToken); !valid) {
        LogRecord(LogLevel::Warn, "failed to validate token after rotation attempt, stopping retrying",
                  {{"error", valid.error().Message()}});
        return Fail(Wrapf(valid.error(), "token invalid after rotation attempt: {}"));
      }
    }
    auto rotated = client.RotateToken(ctx, oldToken);
    if (rotated) return rotated;
    if (isAuthError(rotated.error())) {
      LogRecord(LogLevel::Warn, "authentication error, not retrying", {{"error", rotated.error().Message()}});
      return Fail(Wrapf(rotated.error(), "authentication error (not retrying): {}"));
    }
    LogRecord(LogLevel::Warn, "rotation attempt failed",
              {{"attempt", std::to_string(attempt)}, {"error", rotated.error().Message()}});
    last = rotated.error();
  }
  constexpr int retries = kRotationAttempts - 1;
  LogRecord(LogLevel::Error, "rotation failed after all retries",
            {{"retries", std::to_string(retries)}, {"last_error", last->Message()}});
  return Fail(Wrapf(*last, "rotation failed after {} retries: {}", retries));
}

namespace {

std::mutex lockWaitMu;
std::optional<Duration> lockWaitSlot;

Duration lockWait() {
  std::lock_guard lock(lockWaitMu);
  return lockWaitSlot.value_or(universal_identity::kTokenFileLockWait);
}

// The peer answered that it does not take the token.
bool refused(const Error& err) { return common::RefusedCredentials(err); }

constexpr const char* kNoToken = "the rotation left no token the platform takes";

// Where an earlier rotation left its pair (the new token in the file, the
// one it replaced beside it), the one the platform takes: the new one where
// it is valid or its acknowledgement now goes through, else the old one,
// written back. The file then holds it and the pair is gone.
Result<std::string> settlePair(const CancelContext& ctx, Client& client, const std::string& path,
                               const std::string& inFile) {
  const std::string keptPath = universal_identity::KeptOldTokenPath(path);
  if (!fsutil::PathExists(keptPath)) return inFile;
  MORVELIN_TRY(kept, ReadTokenFile(keptPath));
  LogRecord(LogLevel::Info, "settling the pair an earlier rotation left", {{"old_token_file", keptPath}});
  auto drop = [&]() -> Result<void> {
    if (auto gone = fsutil::RemoveOwnFile(keptPath); !gone)
      return Fail(Wrapf(gone.error(), "failed to remove the settled old token file {}: {}", Q(keptPath)));
    return {};
  };
  auto newValid = client.ValidateToken(ctx, inFile);
  if (newValid || client.AckRotation(ctx, kept, inFile)) {
    LogRecord(LogLevel::Info, "the new token of the earlier rotation is the valid one");
    MORVELIN_TRY_VOID(drop());
    return inFile;
  }
  auto oldValid = client.ValidateToken(ctx, kept);
  if (oldValid) {
    if (auto back = WriteTokenFile(path, kept); !back)
      return Fail(Wrapf(back.error(), "the old token in {} is the valid one, and could not be written back: {}",
                        Q(keptPath)));
    LogRecord(LogLevel::Warn, "the old token of the earlier rotation is the valid one; written back");
    MORVELIN_TRY_VOID(drop());
    return kept;
  }
  if (refused(newValid.error()) && refused(oldValid.error())) {
    LogRecord(LogLevel::Error, kNoToken, {{"error", oldValid.error().Message()}});
    return Fail("{}: neither the token in {} nor the one in {} is valid", kNoToken, Q(path), Q(keptPath));
  }
  LogRecord(LogLevel::Warn, "the pair of an earlier rotation cannot be settled", {{"error", oldValid.error().Message()}});
  return Fail(Wrapf(oldValid.error(),
                    "an earlier rotation is not settled: the new token is in {}, the one it replaced in {}; the "
                    "platform could not be asked which is valid: {}",
                    Q(path), Q(keptPath)));
}

}  // namespace

void SetLockWaitForTests(std::optional<Duration> wait) {
  std::lock_guard lock(lockWaitMu);
  lockWaitSlot = wait;
}

Result<universal_identity::TokenFileLock> LockTokenFile(const std::string& tokenFilePath) {
  const std::string dir = std::filesystem::path(tokenFilePath).parent_path().string();
  if (!dir.empty()) {
    if (auto made = fsutil::MkdirAll(dir); !made)
      return Fail(Wrapf(made.error(), "failed to create directory {}: {}", Q(dir)));
  }
  MORVELIN_TRY(lock, universal_identity::TokenFileLock::Take(tokenFilePath, lockWait()));
  // What a rotation cut short left beside the file (a temporary holding a
  // token) goes once the lock is held.
  const std::filesystem::path file(tokenFilePath);
  (void)fsutil::RemoveStaleTemporaries(dir.empty() ? "." : dir, universal_identity::kTokenFileTemporary,
                                       file.filename().string());
  return lock;
}

Result<void> RotateWithRetry(const CancelContext& ctx, Client& client, const std::string& tokenFilePath) {
  LogRecord(LogLevel::Info, "starting rotation", {{"token_file", tokenFilePath}});
  // One rotation of the file at a time: a run that finds another under way
  // waits for it, then rotates what it left.
  auto lock = LockTokenFile(tokenFilePath);
  if (!lock) {
    LogRecord(LogLevel::Warn, "failed to lock token file", {{"error", lock.error().Message()}});
    return Fail(lock.error());
  }
  auto inFile = ReadTokenFile(tokenFilePath);
  if (!inFile) {
    LogRecord(LogLevel::Warn, "failed to read token file", {{"error", inFile.error().Message()}});
    return Fail(inFile.error());
  }
  LogRecord(LogLevel::Info, "token loaded");
  auto oldToken = settlePair(ctx, client, tokenFilePath, *inFile);
  if (!oldToken) return Fail(oldToken.error());
  // What the new token will be written through is made ready before it is
  // asked for: a file that cannot take it fails here, with nothing rotated.
  auto file = NewTokenFile::Prepare(tokenFilePath);
  if (!file) {
    LogRecord(LogLevel::Error, "token file cannot be written, nothing rotated", {{"error", file.error().Message()}});
    return Fail(file.error());
  }
  MORVELIN_TRY(newToken, rotateWithRetry(ctx, client, *oldToken));
  // A reply without a token must not replace the one that still works.
  if (newToken.empty()) {
    LogRecord(LogLevel::Error, "rotation returned an empty token");
    return Fail("rotation returned an empty token");
  }
  // Not acknowledged, the rotation is void: the old token in the file stays
  // the valid one, and the next run rotates it again.
  if (auto written = file->Write(newToken); !written) {
    LogRecord(LogLevel::Error, "failed to write new token", {{"error", written.error().Message()}});
    return Fail(written.error());
  }
  if (auto acked = client.AckRotation(ctx, *oldToken, newToken); !acked) {
    LogRecord(LogLevel::Warn, "rotation succeeded but ack failed; old token remains valid until TTL expiry",
              {{"error", acked.error().Message()}});
    // A new token may be valid only once acknowledged. An acknowledgement
    // that took though its reply was lost leaves the new one; where the
    // peer does not take it and still takes the old one, the old one goes
    // back into the file, and the next run rotates it again. Where the peer
    // takes neither, or cannot be asked, both are kept for the next run to
    // settle: the new one in the file, the old one beside it.
    auto newValid = client.ValidateToken(ctx, newToken);
    if (!newValid) {
      auto oldValid = client.ValidateToken(ctx, *oldToken);
      if (oldValid) {
        if (auto back = WriteTokenFile(tokenFilePath, *oldToken); !back) {
          LogRecord(LogLevel::Error, "failed to write back the old token", {{"error", back.error().Message()}});
          return Fail(
              Wrapf(back.error(), "rotation not acknowledged, and the old token could not be written back: {}"));
        }
        LogRecord(LogLevel::Warn, "new token not valid without its ack; old token written back");
        return Fail(Wrapf(acked.error(), "rotation not acknowledged, the old token is kept: {}"));
      }
      const std::string keptPath = universal_identity::KeptOldTokenPath(tokenFilePath);
      if (auto kept = WriteTokenFile(keptPath, *oldToken); !kept) {
        LogRecord(LogLevel::Error, "failed to keep the old token", {{"error", kept.error().Message()}});
        return Fail(Wrapf(kept.error(),
                          "rotation not acknowledged: the new token is in {}, and the old one could not be kept: {}",
                          Q(tokenFilePath)));
      }
      if (refused(newValid.error()) && refused(oldValid.error())) {
        LogRecord(LogLevel::Error, kNoToken);
        return Fail("{}: neither the new token in {} nor the old one in {} is valid", kNoToken, Q(tokenFilePath),
                    Q(keptPath));
      }
      LogRecord(LogLevel::Warn, "rotation not acknowledged; both tokens kept",
                {{"token_file", tokenFilePath}, {"old_token_file", keptPath}});
      return Fail(Wrapf(acked.error(),
                        "rotation not acknowledged: the new token is in {}, the old one in {}; the next run settles "
                        "them: {}",
                        Q(tokenFilePath), Q(keptPath)));
    }
  }
  LogRecord(LogLevel::Info, "rotation successful");
  return {};
}

}  // namespace morvelin::uid_auto_rotate
