#include "client/commands/rotated_secrets/service_rotator_params.h"

namespace morvelin::commands {

void OpenAIRotatorParams::Reflect(reflect::Fields& f) {
  f("ApiKeyId", ApiKeyId,
    R"x(cli:"api-key-id" usage:"The id of the admin API key to rotate (relevant only for rotator-type=api-key)" json:"api-key-id")x");
  f("ApiKey", ApiKey,
    R"x(cli:"api-key" usage:"The admin API key to rotate (relevant only for rotator-type=api-key)" json:"api-key")x");
}

Result<std::optional<types::RotatedSecretValue>> OpenAIRotatorParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view) const {
  types::RotatedSecretValue v;
  if (rotatorType == kApiKeyRotator) {
    v.ApiKeyID = ApiKeyId;
    v.ApiKey = ApiKey;
  }
  return std::optional<types::RotatedSecretValue>(std::move(v));
}

void OpenAIRotatorCreateParams::Reflect(reflect::Fields& f) {
  f.Embed("OpenAIRotatorParams", Params);
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/api-key]" json:"rotator-type")x");
  f.Embed("RotatorCommonArgs", Common);
}

Result<void> OpenAIRotatorCreateParams::prepareRotatorParams(bool) const {
  if (RotatorType != kApiKeyRotator || Common.credsType() == kUseTargetCreds) return {};
  if (Params.ApiKeyId.empty() || Params.ApiKey.empty()) {
    return Fail(
        "api-key-id and api-key are required for rotator-type=api-key when authentication-credentials is not "
        "use-target-creds");
  }
  return {};
}

Result<void> checkOktaCredsType(std::string_view credsType, bool emptyPasses) {
  if (credsType == kUseTargetCreds || (emptyPasses && credsType.empty())) return {};
  return Fail("Okta requires authentication-credentials=use-target-creds");
}

void OktaRotatorCreateParams::Reflect(reflect::Fields& f) {
  f.Embed("PasswordRotatorParams", Params);
  f.Embed("RotatorSharedArgs", Common.Shared);
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [password]" json:"rotator-type")x");
  f("AuthenticationCredentials", Common.AuthenticationCredentials,
    R"x(cli:"authentication-credentials" dft:"use-target-creds" usage:"The credentials to connect with use-target-creds" json:"authentication-credentials")x");
}

Result<void> OktaRotatorCreateParams::prepareCreate(bool) {
  MORVELIN_TRY(type, adjustRotatorType(RotatorType));
  RotatorType = std::move(type);
  if (RotatorType != kUserPassRotator) return Fail("Okta supports only rotator-type=password");
  MORVELIN_TRY_VOID(checkOktaCredsType(Common.AuthenticationCredentials, false));
  if (Params.RotatedUsername.empty()) return Fail("rotated-username is required.");
  return Common.Shared.validateRotatorSharedParams();
}

void OktaUpdateCommonArgs::Reflect(reflect::Fields& f) {
  f.Embed("RotatorSharedArgs", Shared);
  f("AuthenticationCredentials", AuthenticationCredentials,
    R"x(cli:"authentication-credentials" usage:"The credentials to connect with use-target-creds" json:"authentication-credentials")x");
}

Result<void> OktaUpdateCommonArgs::adjustUpdateRotatedSecretParams(bool, const PasswordRotatorParams& rotator) {
  MORVELIN_TRY_VOID(checkOktaCredsType(AuthenticationCredentials, true));
  if (rotator.RotatedUsername.empty()) return Fail("rotated-username is required.");
  return Shared.validateRotatorSharedParams();
}

}  // namespace morvelin::commands
