#include "client/commands/dynamic_secrets/kind_checks.h"

#include "client/commands/common/util.h"
#include "client/common/prompts.h"
#include "core/duration.h"

namespace morvelin::commands {

gateway::requests::DSProducerDetails newDefinition(const std::string& name, std::string_view type,
                                                   const std::string& targetName,
                                                   const std::vector<std::string>& tags) {
  gateway::requests::DSProducerDetails d;
  d.DSProducer.DynamicSecretName = name;
  d.DSProducer.DynamicSecretType = std::string(type);
  if (!targetName.empty()) d.AddTarget(targetName);
  d.DSProducer.Tags = tags;
  return d;
}

std::string bastionIssuer(const client::TvxBastionIssuer& issuer) {
  return issuer.SecureAccessCertIssuer.empty() ? issuer.SecureAccessBastionIssuer : issuer.SecureAccessCertIssuer;
}

Result<void> checkUserTtl(const std::string& ttl) {
  if (auto parsed = ParseDuration(ttl); !parsed) {
    return Fail("invalid user ttl [{}]. error: {}", ttl, parsed.error().Message());
  }
  return {};
}

Result<void> askOrFail(std::string& value, std::string_view prompt, bool secret, bool curl,
                       std::string_view missing) {
  if (!value.empty()) return {};
  if (curl) return Fail("{}", missing);
  MORVELIN_TRY(answer, secret ? clicommon::PromptPassword(prompt) : clicommon::PromptBasic(prompt, true));
  value = std::move(answer);
  return {};
}

Result<void> checkPasswordFlags(PasswordLength& length, DSPasswordPolicyArgs& policy, bool wrapLength) {
  auto parsed = ValidatePasswordLength(length.PasswordLengthInput);
  if (!parsed) return Fail(wrapLength ? Wrapf(parsed.error(), "invalid password length: {}") : parsed.error());
  length.passwordLength = *parsed;
  return validateDSPasswordPolicyArgs(&policy);
}

Result<void> checkBrowsingSwitches(bool isolated, bool webProxy) {
  if (isolated && webProxy) return Fail("Please select one of the following options: web-browsing or web-proxy");
  return {};
}

std::optional<types::Trellant> webRemoteAccessBlock(const webRemoteAccess& w) {
  if (w.enabled.empty()) return std::nullopt;
  types::Trellant block;
  if (w.enabled != "true") return block;
  block.Enable = true;
  block.URL = w.url;
  block.Isolated = w.isolated;
  block.WebProxy = w.webProxy;
  block.AccessWebCategory = w.webCategory;
  block.ConnectionDelaySeconds = w.connectionDelay;
  return block;
}

std::optional<types::Trellant> k8sRemoteAccessBlock(const k8sRemoteAccessFlags& tvx, const k8sRemoteAccessExtras& x) {
  if (tvx.TvxEnabled.SecureAccessEnabled.empty()) return std::nullopt;
  types::Trellant block;
  if (!tvx.Enabled()) return block;
  block.Enable = true;
  block.BastionIssuer = tvx.Issuer();
  block.K8SAllowPortForwarding = tvx.TvxK8SAllowPortForwarding.GetAllowPortForwarding();
  block.K8SDashboardURL = x.dashboardURL;
  block.K8SEndpoint = tvx.TvxEndpoint.SecureAccessEndpoint;
  block.Isolated = x.isolated;
  block.WebProxy = x.webProxy;
  block.AccessCliCategory = x.alwaysCli || !block.BastionIssuer.empty();
  block.AccessWebCategory = tvx.TvxWebCategory.SecureAccessWebCategory;
  block.ConnectionDelaySeconds = x.connectionDelay;
  return block;
}

}  // namespace morvelin::commands
