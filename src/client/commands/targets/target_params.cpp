#include "client/commands/targets/target_params.h"

#include "client/commands/common/state.h"
#include "client/common/prompts.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

std::string keepOrGenerateExternalId(bool generate, const std::string& existing) {
  if (!generate || !existing.empty()) return existing;
  return NewUUIDv4();
}

// ---- aws -----------------------------------------------------------------------

Result<void> AwsTargetParams::preRun(bool& warn, bool curl) {
  // The gateway's cloud identity needs no keys.
  if (AWSUseDefaultIdentity) return {};
  if (curl) {
    if (AWSAccessKeyID.empty()) return Fail("AWSAccessKeyID must not be empty");
    if (AWSSecretAccessKey.empty()) return Fail("AWSSecretAccessKey must not be empty");
    return {};
  }
  if (AWSAccessKeyID.empty()) {
    auto id = clicommon::PromptBasic("Access Key ID:", true);
    if (!id) return Fail(id.error());
    AWSAccessKeyID = *id;
  }
  if (!AWSSecretAccessKey.empty()) {
    warn = true;
    return {};
  }
  auto secret = clicommon::PromptPassword("Access Secret Key:");
  if (!secret) return Fail(secret.error());
  AWSSecretAccessKey = *secret;
  return {};
}

Result<void> AwsTargetParams::resolveStored(sdk::Client& client, const std::string& name, bool creating) {
  std::string existing;
  if (!creating) {
    auto stored = client.GetTargetDetails({.Name = name});
    if (!stored) return Fail(Wrapf(stored.error(), "failed to obtain the target: {}"));
    if (!stored->Value || !stored->Value->AWSTargetDetails) return Fail("target does not contain AWS data");
    existing = stored->Value->AWSTargetDetails->DefaultIdentityExternalIdOpt.GeneratedExternalId;
  }
  ExternalIdOpt.awsGeneratedExternalId = keepOrGenerateExternalId(ExternalIdOpt.AWSEnableExternalId, existing);
  return {};
}

Result<void> AwsTargetParams::buildTargetDetails(TargetDetails& out) {
  types::AWSTargetDetails aws;
  aws.AWSAccessKeyID = AWSAccessKeyID;
  aws.AWSSecretAccessKey = AWSSecretAccessKey;
  aws.AWSSessionToken = AWSSessionToken;
  aws.AWSRegion = AWSRegion;
  aws.AWSUseDefaultIdentity = AWSUseDefaultIdentity;
  aws.DefaultIdentityExternalIdOpt.IsEnabled = ExternalIdOpt.AWSEnableExternalId;
  aws.DefaultIdentityExternalIdOpt.RoleARN = ExternalIdOpt.AWSRoleARN;
  aws.DefaultIdentityExternalIdOpt.GeneratedExternalId = ExternalIdOpt.awsGeneratedExternalId;
  TargetDetails d;
  d.AWSTargetDetails = std::move(aws);
  auto checked = targets::ValidateTargetRequiredParams("aws", &d);
  out = std::move(d);
  return checked;
}

// ---- dockerhub -----------------------------------------------------------------

Result<void> DockerhubTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.DockerhubTargetDetails.emplace();
  d.DockerhubTargetDetails->UserName = DockerhubUsername;
  d.DockerhubTargetDetails->Password = DockerhubPassword;
  auto checked = targets::ValidateTargetRequiredParams("dockerhub", &d);
  out = std::move(d);
  return checked;
}

// ---- gcp -----------------------------------------------------------------------

Result<void> GcpTargetParams::preRun(bool&, bool curl) {
  if (GCPUseDefaultIdentity) return {};
  return Key.ExtractNonRotatorGcpServiceAccountKey(curl);
}

Result<void> GcpTargetParams::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  d.GcpTargetDetails.emplace();
  d.GcpTargetDetails->GCPServiceAccountKey = Key.ServiceAccountKey;
  d.GcpTargetDetails->GCPUseDefaultIdentity = GCPUseDefaultIdentity;
  auto checked = targets::ValidateTargetRequiredParams("gcp", &d);
  out = std::move(d);
  return checked;
}

// ---- splunk --------------------------------------------------------------------

Result<void> SplunkTargetParams::preRun(bool& warn, bool curl) {
  if (!curl && (!Password.empty() || !Token.empty())) warn = true;
  return {};
}

Result<void> SplunkTargetParams::buildTargetDetails(TargetDetails& out) {
  if (!Token.empty() && !Password.empty()) {
    return Fail(
        "please provide either username/password or token for splunk target (password cannot be used together with "
        "token)");
  }
  TargetDetails d;
  auto& s = d.SplunkTargetDetails.emplace();
  s.SplunkURL = SplunkURL;
  s.UseTLS = UseTLS;
  s.AuthMode = Token.empty() ? "username" : "token";
  s.Audience = Audience;
  s.TokenOwner = TokenOwner;
  s.Username = Username;
  s.Password = Password;
  s.Token = Token;
  auto checked = targets::ValidateTargetRequiredParams("splunk", &d);
  out = std::move(d);
  return checked;
}

}  // namespace morvelin::commands
