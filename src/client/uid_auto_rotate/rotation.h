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
#include <string>

#include "core/duration.h"
#include "core/error.h"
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
inline constexpr Duration kRetryPause = Seconds(20);

// The wait between attempts: false when the context ended first. Tests
// replace it so that no retry waits.
using PauseFn = std::function<bool(const CancelContext& ctx, Duration d)>;
void SetRetryPause(PauseFn pause);  // empty: the real wait

Result<void> RotateWithRetry(const CancelContext& ctx, Client& client, const std::string& tokenFilePath);

// The attempts alone: the new token.
Result<std::string> rotateWithRetry(const CancelContext& ctx, Client& client, const std::string& oldToken);

// An authentication or authorisation failure: an ApiError of status 401 or
// 403 in the chain, or a message naming one.
bool isAuthError(const Error& err);

}  // namespace morvelin::uid_auto_rotate
