#include "client/uid_auto_rotate/rotation.h"

#include <mutex>
#include <optional>

#include "client/uid_auto_rotate/rotation_log.h"
#include "client/uid_auto_rotate/token_file.h"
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
  const int status = common::ExtractHttpErrorCode(err, 0);
  if (status == 401 || status == 403) return true;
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

Result<void> RotateWithRetry(const CancelContext& ctx, Client& client, const std::string& tokenFilePath) {
  LogRecord(LogLevel::Info, "starting rotation", {{"token_file", tokenFilePath}});
  auto oldToken = ReadTokenFile(tokenFilePath);
  if (!oldToken) {
    LogRecord(LogLevel::Warn, "failed to read token file", {{"error", oldToken.error().Message()}});
    return Fail(oldToken.error());
  }
  LogRecord(LogLevel::Info, "token loaded");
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
    // A new token may be valid only once acknowledged. Where the peer does
    // not take it and still takes the old one, the old one goes back into
    // the file, and the next run rotates it again; an acknowledgement that
    // took though its reply was lost leaves the new one.
    if (!client.ValidateToken(ctx, newToken) && client.ValidateToken(ctx, *oldToken)) {
      if (auto back = WriteTokenFile(tokenFilePath, *oldToken); !back) {
        LogRecord(LogLevel::Error, "failed to write back the old token", {{"error", back.error().Message()}});
        return Fail(Wrapf(back.error(), "rotation not acknowledged, and the old token could not be written back: {}"));
      }
      LogRecord(LogLevel::Warn, "new token not valid without its ack; old token written back");
      return Fail(Wrapf(acked.error(), "rotation not acknowledged, the old token is kept: {}"));
    }
  }
  LogRecord(LogLevel::Info, "rotation successful");
  return {};
}

}  // namespace morvelin::uid_auto_rotate
