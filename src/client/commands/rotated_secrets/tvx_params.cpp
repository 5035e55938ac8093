#include "client/commands/rotated_secrets/tvx_params.h"

#include "client/commands/common/secure_access.h"
#include "core/strconv.h"

namespace morvelin::commands {

Result<void> RsCommonTvxParams::validateSession() const {
  MORVELIN_TRY_VOID(validateRotateAfterDisconnect(TvxRotateAfterDisconnect.RotateAfterDisconnect.value));
  // A lock word that is not a boolean would leave the secret unlocked during
  // a session although asked for: it is refused.
  return validateLockDuringTvxSession(TvxLockDuringTvxSession.LockDuringTvxSession);
}

void RsCommonTvxParams::setSession(types::Trellant& t) const {
  setTvxSessionParams(t, TvxEnabled.SecureAccessEnabled, TvxRotateAfterDisconnect.RotateAfterDisconnect.value,
                      TvxLockDuringTvxSession.LockDuringTvxSession);
}

void setTvxSessionParams(types::Trellant& t, std::string_view, std::string_view rotateAfterDisconnect,
                         std::string_view lockDuringSession) {
  parseRotateAfterDisconnect(t, rotateAfterDisconnect);
  if (!lockDuringSession.empty())
    t.LockDuringTvxSession = strconv::ParseBool(lockDuringSession).value_or(false);
}

Result<void> verifyRotatorAwsTvxParams(const std::string& accountId) {
  if (accountId.empty()) return Fail("missing required parameter - secure-access-aws-account-id");
  return {};
}

Result<void> verifyRotatorDbTvxParams(const std::vector<std::string>& hosts, bool web,
                                      const std::string& issuer, const std::string& dbName) {
  if (hosts.empty()) return Fail("missing required parameter - secure-access-host");
  if (web || !issuer.empty()) {
    if (dbName.empty()) return Fail("missing required parameter - secure-access-db-name");
    return {};
  }
  return Fail(
      "missing required parameter for Trellant: secure-access-bastion-issuer or enable secure-access-web");
}

}  // namespace morvelin::commands
