#include "client/commands/rotated_secrets/tvx_params.h"

#include "client/commands/common/secure_access.h"
#include "client/commands/common/util.h"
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

Result<void> validateTvxWebAccess(bool web, const std::string& url, bool isolated, bool webProxy) {
  if (isolated && webProxy) return Fail("please select one of the following options: web-browsing or web-proxy");
  if (web && url.empty()) return Fail("missing required parameter for web access - secure-access-url");
  return {};
}

Result<void> RsAzureTvxParams::validateTvxParams() const {
  if (!Enabled()) return {};
  MORVELIN_TRY_VOID(Web.validate());
  return Common.validateSession();
}

std::optional<types::Trellant> RsAzureTvxParams::build() const {
  if (!Enabled()) return std::nullopt;
  types::Trellant t;
  t.Enable = true;
  Web.set(t);
  Common.setSession(t);
  return t;
}

void setTvxTargetProvider(types::Trellant& t, const TvxTargetProviderParams& p) {
  t.HostProviderType = p.ProviderType();
  t.EnforceHostsRestriction = p.EnforceHostsRestriction.EnforceHostsRestriction;
  if (!p.Targets().empty()) t.Targets = p.Targets();
}

Result<void> RsSshTvxParams::validateTvxParams() {
  if (!Enabled()) return {};
  MORVELIN_TRY_VOID(Common.validateSession());
  const auto& hosts = TvxHost.SecureAccessHost;
  if (targetType() != "rdp" || Rdp.domainOrUserGiven()) {
    MORVELIN_TRY_VOID(Rdp.TargetProvider.validateWithHosts(hosts));
  }
  return verifyRotatorSSHTvxParams(hosts, Rdp.TargetProvider.ProviderType(), targetType());
}

types::Trellant TvxRdpParams::hostRecord(const client::TvxHost& hosts) const {
  types::Trellant t;
  t.Enable = true;
  t.Host = hosts.SecureAccessHost;
  t.RDPDomain = domain();
  t.RDPUser = user();
  t.AllowProvidingExternalUser = TvxAllowProvidingExternalUser.SecureAccessAllowProvidingExternalUser;
  return t;
}

std::optional<types::Trellant> RsSshTvxParams::build() const {
  if (!Enabled()) return std::nullopt;
  types::Trellant t = Rdp.hostRecord(TvxHost);
  t.SSHUser = TvxSSHUser.SecureAccessSSHUser;
  t.BastionIssuer = TvxBastionIssuer.GetTvxCertIss();
  Web.set(t);
  return t;
}

Result<void> RsSshTvxParams::completeRecord(types::Trellant& t, std::string_view rotatorType) const {
  MORVELIN_TRY_VOID(updateSSHAccessCategory(targetType(), t));
  if (targetType() == "rdp") setTvxTargetProvider(t, Rdp.TargetProvider);
  Common.setSession(t);
  return applyTvxSSHCredsType(t, TvxSSHCategory.SecureAccessSSHCategory, rotatorType);
}

Result<void> RsWindowsTvxParams::validateTvxParams() {
  if (!Enabled()) return {};
  if (Rdp.domainOrUserGiven()) MORVELIN_TRY_VOID(Rdp.TargetProvider.validateWithHosts(TvxHost.SecureAccessHost));
  return Common.validateSession();
}

std::optional<types::Trellant> RsWindowsTvxParams::build() const {
  if (!Enabled()) return std::nullopt;
  types::Trellant t = Rdp.hostRecord(TvxHost);
  t.AccessWebCategory = true;
  t.BastionIssuer = TvxBastionIssuer.GetTvxCertIss();
  t.AccessDesktopAppCategory = !t.BastionIssuer.empty();
  setTvxTargetProvider(t, Rdp.TargetProvider);
  Common.setSession(t);
  return t;
}

Result<void> RsLdapTvxParams::validateTvxParams() {
  if (!Enabled()) return {};
  if (TvxDomain.SecureAccessDomain.empty()) return Fail("missing required parameter - secure-access-rdp-domain");
  MORVELIN_TRY_VOID(Web.validate());
  MORVELIN_TRY_VOID(TargetProvider.validateWithHosts(TvxHost.SecureAccessHost));
  return Common.validateSession();
}

std::optional<types::Trellant> RsLdapTvxParams::build() const {
  if (!Enabled()) return std::nullopt;
  types::Trellant t;
  t.Enable = true;
  t.RDPDomain = TvxDomain.SecureAccessDomain;
  Web.set(t);
  t.BastionIssuer = TvxBastionIssuer.GetTvxCertIss();
  if (!TvxHost.SecureAccessHost.empty() || !TargetProvider.Targets().empty())
    t.AccessCategory = types::TrellantCategory("rdp");
  t.AccessDesktopAppCategory = !t.BastionIssuer.empty();
  t.Host = TvxHost.SecureAccessHost;
  setTvxTargetProvider(t, TargetProvider);
  Common.setSession(t);
  return t;
}

}  // namespace morvelin::commands
