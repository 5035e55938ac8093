#include "client/uid_auto_rotate/rotation.h"

#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>

#include "client/uid_auto_rotate/rotation_log.h"
#include "client/uid_auto_rotate/token_file.h"
#include "core/gofmt.h"
#include "core/strconv.h"
#include "infra/authentication/universal_identity/kept_pair.h"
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

constexpr const char* kNoToken = universal_identity::kNoTokenTaken;

// A warning: in the rotation's log, and on standard error for whoever runs
// it by hand.
void warn(const std::string& msg, const std::string& detail) {
  LogRecord(LogLevel::Warn, msg, {{"error", detail}});
  std::cerr << "warning: " << msg << ": " << strconv::EscapeUnprintable(detail) << "\n";
}

// The kept token's file removed once the pair is settled: a failure leaves
// it for the next run, which finds the file's token valid and drops it.
void dropKept(const universal_identity::TokenFileAt& file, const universal_identity::TokenFileAt& kept) {
  if (auto gone = fsutil::RemoveOwnFileIn(kept.folder, kept.name, kept.path); !gone) {
    warn("the token kept beside the token file could not be removed", gone.error().Message());
    return;
  }
  universal_identity::ForgetKeptToken(file, kept.path);
}

// The client's road of the one settling of a pair (its reader and writer
// of token files, the rotation's peer, its log and standard error).
universal_identity::PairRoad pairRoad(const CancelContext& ctx, Client& client) {
  using Note = universal_identity::PairRoad::Note;
  return {
      .read = [](const universal_identity::TokenFileAt& f) { return ReadTokenFile(f); },
      .write = [](const universal_identity::TokenFileAt& f, const std::string& token) { return WriteTokenFile(f, token); },
      .remove = [](const universal_identity::TokenFileAt& f) { return fsutil::RemoveOwnFileIn(f.folder, f.name, f.path); },
      .validate = [&](const std::string& token) { return client.ValidateToken(ctx, token); },
      .acknowledge = [&](const std::string& old, const std::string& fresh) { return client.AckRotation(ctx, old, fresh); },
      .refused = [](const Error& err) { return refused(err); },
      .note =
          [](Note level, const std::string& msg, const std::string& detail) {
            if (level == Note::kTold) return warn(msg, detail);
            const LogLevel as = level == Note::kInfo ? LogLevel::Info : level == Note::kWarn ? LogLevel::Warn : LogLevel::Error;
            // An information's detail is the kept token's file; a warning's, its error.
            if (detail.empty()) return LogRecord(as, msg);
            LogRecord(as, msg, {{level == Note::kInfo ? "old_token_file" : "error", detail}});
          },
  };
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
  // Taking the lock removes what a rotation cut short left beside the file.
  return universal_identity::TokenFileLock::Take(tokenFilePath, lockWait());
}

Result<std::string> SettleTokenFile(const CancelContext& ctx, Client& client,
                                    const universal_identity::TokenFileLock& lock) {
  return universal_identity::SettleKeptPair(lock.File(), pairRoad(ctx, client));
}

Result<std::optional<std::string>> SettleLeftPair(const CancelContext& ctx, const std::string& tokenFilePath,
                                                  const PeerFn& peer, bool* lockFailed) {
  if (lockFailed != nullptr) *lockFailed = false;
  if (!universal_identity::FindKeptToken(tokenFilePath)) return std::optional<std::string>();
  auto lock = LockTokenFile(tokenFilePath);
  if (!lock) {
    if (lockFailed != nullptr) *lockFailed = true;
    return Fail(lock.error());
  }
  const std::unique_ptr<Client> through = peer();
  MORVELIN_TRY(settled, SettleTokenFile(ctx, *through, *lock));
  return std::optional<std::string>(std::move(settled));
}

Result<FileRotation> FileRotation::Begin(const universal_identity::TokenFileLock& lock, const std::string& oldToken) {
  const std::string& tokenFilePath = lock.File().path;
  // What the new token will be written through is made ready before it is
  // asked for: a file that cannot take it fails here, with nothing rotated.
  // Every step reaches the file, and the kept token, in the folder the lock
  // resolved.
  auto file = NewTokenFile::Prepare(lock.File());
  if (!file) {
    LogRecord(LogLevel::Error, "token file cannot be written, nothing rotated", {{"error", file.error().Message()}});
    return Fail(file.error());
  }
  // The old token, the only one the platform takes until the new one is
  // acknowledged, is on disk beside the file before it leaves the file: a
  // run ended at any step from here leaves a pair the next run settles.
  const universal_identity::TokenFileAt keptAt = lock.Kept();
  std::string keptPath = keptAt.path;
  if (auto kept = WriteTokenFile(keptAt, oldToken); !kept) {
    LogRecord(LogLevel::Error, "failed to keep the old token, nothing rotated", {{"error", kept.error().Message()}});
    return Fail(Wrapf(kept.error(), "the old token could not be kept beside the token file, nothing is rotated: {}"));
  }
  // Recorded for the file's other names too: a reader through a name in
  // another folder finds it. Without the record the pair is still settled
  // through this name.
  if (auto recorded = universal_identity::RecordKeptToken(lock.File(), keptPath); !recorded)
    warn("the token kept beside the token file is known only beside it", recorded.error().Message());
  FileRotation rotation;
  rotation.path_ = tokenFilePath;
  rotation.keptPath_ = std::move(keptPath);
  rotation.oldToken_ = oldToken;
  rotation.at_ = lock.File();
  rotation.kept_ = keptAt;
  rotation.file_.emplace(std::move(*file));
  return rotation;
}

FileRotation::FileRotation(FileRotation&& o) noexcept
    : path_(std::move(o.path_)),
      keptPath_(std::move(o.keptPath_)),
      oldToken_(std::move(o.oldToken_)),
      at_(std::move(o.at_)),
      kept_(std::move(o.kept_)),
      file_(std::move(o.file_)) {
  o.file_.reset();
}

FileRotation::~FileRotation() {
  // Never written: the file still holds the old token, and the kept copy
  // of it goes.
  if (file_) dropKept(*at_, *kept_);
}

Result<std::string> FileRotation::Finish(const CancelContext& ctx, Client& client, Result<std::string> newToken,
                                         bool* stored) {
  if (stored != nullptr) *stored = false;
  if (!file_) return Fail("the rotation of {} was already finished", Q(path_));
  std::optional<NewTokenFile> file = std::move(file_);
  file_.reset();
  const std::string& keptPath = keptPath_;
  const std::string& oldToken = oldToken_;
  const std::string& tokenFilePath = path_;
  if (!newToken) {
    dropKept(*at_, *kept_);
    return Fail(newToken.error());
  }
  // A reply without a token must not replace the one that still works.
  if (newToken->empty()) {
    dropKept(*at_, *kept_);
    LogRecord(LogLevel::Error, "rotation returned an empty token");
    return Fail("rotation returned an empty token");
  }
  // Not acknowledged, the rotation is void: the old token in the file stays
  // the valid one, and the next run rotates it again.
  bool fileChanged = false;
  if (auto written = file->Write(*newToken, &fileChanged); !written) {
    LogRecord(LogLevel::Error, "failed to write new token", {{"error", written.error().Message()}});
    if (!fileChanged) {
      dropKept(*at_, *kept_);
      return Fail(written.error());
    }
    // The file may hold neither token: the old one stays beside it for the
    // next run to write back.
    return Fail("{}; the old token is kept in {}", written.error().Message(), Q(keptPath));
  }
  if (stored != nullptr) *stored = true;
  if (auto acked = client.AckRotation(ctx, oldToken, *newToken); !acked) {
    // A new token may be valid only once acknowledged. An acknowledgement
    // that took though its reply was lost leaves the new one; where the
    // peer does not take it and still takes the old one, the old one goes
    // back into the file, and the next run rotates it again. Where the peer
    // takes neither, or cannot be asked, both stay for the next run to
    // settle: the new one in the file, the old one beside it.
    auto newValid = client.ValidateToken(ctx, *newToken);
    // What happened is logged once it is known.
    if (newValid)
      LogRecord(LogLevel::Warn, "rotation succeeded but ack failed; the new token is valid and kept",
                {{"error", acked.error().Message()}});
    if (!newValid) {
      auto oldValid = client.ValidateToken(ctx, oldToken);
      if (oldValid) {
        if (auto back = WriteTokenFile(*at_, oldToken); !back) {
          LogRecord(LogLevel::Error, "failed to write back the old token", {{"error", back.error().Message()}});
          return Fail(Wrapf(back.error(),
                            "rotation not acknowledged, and the old token could not be written back (it is kept in "
                            "{}): {}",
                            Q(keptPath)));
        }
        dropKept(*at_, *kept_);
        LogRecord(LogLevel::Warn, "rotation succeeded but ack failed; the new token is not valid, the old one is written back",
                  {{"error", acked.error().Message()}});
        return Fail(Wrapf(acked.error(), "rotation not acknowledged, the old token is kept: {}"));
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
  dropKept(*at_, *kept_);
  return std::move(*newToken);
}

Result<std::string> RotateLockedFile(const CancelContext& ctx, Client& client,
                                     const universal_identity::TokenFileLock& lock, const std::string& oldToken,
                                     const RotateFn& rotate, bool* stored) {
  if (stored != nullptr) *stored = false;
  MORVELIN_TRY(rotation, FileRotation::Begin(lock, oldToken));
  return rotation.Finish(ctx, client, rotate(oldToken), stored);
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
  auto oldToken = SettleTokenFile(ctx, client, *lock);
  if (!oldToken) return Fail(oldToken.error());
  LogRecord(LogLevel::Info, "token loaded");
  MORVELIN_TRY_VOID(RotateLockedFile(ctx, client, *lock, *oldToken,
                                     [&](const std::string& old) { return rotateWithRetry(ctx, client, old); }));
  LogRecord(LogLevel::Info, "rotation successful");
  return {};
}

}  // namespace morvelin::uid_auto_rotate
