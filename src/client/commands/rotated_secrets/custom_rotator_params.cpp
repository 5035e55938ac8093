#include "client/commands/rotated_secrets/custom_rotator_params.h"

#include "infra/types/locking.h"

namespace morvelin::commands {

void CustomRotatorValueParams::Reflect(reflect::Fields& f) {
  f("CustomPayload", CustomPayload,
    R"x(cli:"custom-payload" usage:"Secret payload to be sent with rotation request" json:"custom-payload")x");
  f("EnablePasswordPolicy", EnablePasswordPolicy,
    R"x(cli:"enable-password-policy" usage:"Enable password policy [true/false]" json:"enable-password-policy")x");
}

Result<void> CustomRotatorValueParams::parseEnablePasswordPolicy() {
  MORVELIN_TRY(on, validateEnableCustomRotatedSecret(EnablePasswordPolicy));
  enablePasswordPolicy = on;
  return {};
}

Result<std::optional<types::RotatedSecretValue>> CustomRotatorValueParams::initRotatedSecretValueByType(
    std::string_view, std::string_view) const {
  types::RotatedSecretValue v;
  v.Payload = CustomPayload;
  return std::optional<types::RotatedSecretValue>(std::move(v));
}

void setCustomRotatorDetails(types::SetRotatedSecretDetailsInfo& d, const RotatorSharedArgs& shared,
                             int64_t timeoutSeconds, bool enablePasswordPolicy) {
  d.RotatorCredsType = types::RotatorCredsType(std::string(kUseSelfCreds));
  d.RotationIntervalMin = !shared.AutoRotate.empty();
  d.TimeoutSeconds = timeoutSeconds;
  d.EnableCustomPasswordPolicy = enablePasswordPolicy;
}

namespace {
constexpr const char* kTimeoutUsage =
    R"x(cli:"timeout-sec" usage:"Maximum allowed time in seconds for the custom rotator to return the results" json:"timeout-sec")x";
}  // namespace

void CustomRotatorCreateParams::Reflect(reflect::Fields& f) {
  f.Embed("CustomRotatorParams", Params);
  f.Embed("RotatorCommonArgs", Common);
  f("TimeoutSec", TimeoutSec,
    R"x(cli:"timeout-sec" dft:"40" usage:"Maximum allowed time in seconds for the custom rotator to return the results" json:"timeout-sec")x");
}

Result<void> CustomRotatorCreateParams::prepareCreate(bool) {
  if (Params.CustomPayload.empty()) return Fail("custom-payload is required.");
  MORVELIN_TRY_VOID(types::ValidateCustomRotatorTimeout(TimeoutSec));
  if (TimeoutSec < 1) TimeoutSec = kDefaultCustomRotatorTimeoutSeconds;
  MORVELIN_TRY_VOID(Common.adjustCreateRotatedSecretParams());
  return Params.parseEnablePasswordPolicy();
}

void CustomRotatorUpdateParams::Reflect(reflect::Fields& f) {
  f.Embed("CustomRotatorParams", Params);
}

void CustomRotatorUpdateParams::reflectTimeout(reflect::Fields& f) { f("TimeoutSec", TimeoutSec, kTimeoutUsage); }

Result<void> CustomRotatorUpdateParams::prepareUpdateParams(bool) {
  MORVELIN_TRY_VOID(types::ValidateCustomRotatorTimeout(TimeoutSec));
  return Params.parseEnablePasswordPolicy();
}

Result<void> CustomRotatorUpdateParams::applyStored(const types::RotatedSecretDetailsInfo& stored,
                                                    std::string_view credsType,
                                                    const RotatorSharedArgs& sharedArgs) {
  if (Params.CustomPayload.empty() && credsType != kUseTargetCreds) return Fail("Missing required param: Payload");
  if (TimeoutSec < 1) TimeoutSec = stored.TimeoutSeconds;
  shared = &sharedArgs;
  return {};
}

void RsCustomTvxParams::Reflect(reflect::Fields& f) {
  f.Embed("RsCommonTvxParams", Common);
  MV_EMBED(TvxBastionIssuer);
  MV_EMBED(TvxWebCategory);
  MV_EMBED(TvxIsolated);
  MV_EMBED(TvxWebProxy);
  MV_EMBED(TvxHost);
  f.Embed("TvxRdpParams", Rdp);
  MV_EMBED(TvxURL);
  MV_EMBED(TvxSSHUser);
}

Result<void> RsCustomTvxParams::validateTvxParams() {
  if (!Enabled()) return {};
  if (TvxIsolated.SecureAccessIsolated && TvxWebProxy.SecureAccessWebProxy) {
    return Fail("please select one of the following options: web-browsing or web-proxy");
  }
  MORVELIN_TRY_VOID(Rdp.TargetProvider.validateWithHosts(TvxHost.SecureAccessHost));
  return Common.validateSession();
}

std::optional<types::Trellant> RsCustomTvxParams::build() const {
  if (!Enabled()) return std::nullopt;
  types::Trellant t = Rdp.hostRecord(TvxHost);
  t.BastionIssuer = TvxBastionIssuer.GetTvxCertIss();
  t.AccessWebCategory = TvxWebCategory.SecureAccessWebCategory;
  t.Isolated = TvxIsolated.SecureAccessIsolated;
  t.WebProxy = TvxWebProxy.SecureAccessWebProxy;
  t.URL = TvxURL.SecureAccessURL;
  t.SSHUser = TvxSSHUser.SecureAccessSSHUser;
  if (!t.BastionIssuer.empty()) t.AccessCliCategory = true;
  setTvxTargetProvider(t, Rdp.TargetProvider);
  Common.setSession(t);
  return t;
}

}  // namespace morvelin::commands
