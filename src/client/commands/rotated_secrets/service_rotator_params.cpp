#include "client/commands/rotated_secrets/service_rotator_params.h"

#include "infra/types/text_ops.h"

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

namespace morvelin::commands {

namespace {

constexpr std::string_view kTokenRotator = "token-rotator";
constexpr std::string_view kHecTokenRotator = "hec-token-rotator";

bool blank(std::string_view s) { return types::textops::TrimSpace(s).empty(); }

constexpr const char* kTokenOwnerUsage =
    R"x(cli:"token-owner" usage:"The owner of the token (relevant only for rotator-type=token)" json:"token-owner")x";
constexpr const char* kAudienceUsage =
    R"x(cli:"audience" usage:"The audience of the token (relevant only for rotator-type=token)" json:"audience")x";
constexpr const char* kSplunkTokenUsage =
    R"x(cli:"splunk-token" usage:"The current token to store; when empty a new token is created (relevant only for rotator-type=token)" json:"splunk-token")x";
constexpr const char* kHecTokenUsage =
    R"x(cli:"hec-token" usage:"The current HEC token to store; when empty a new HEC input is created (relevant only for rotator-type=hec-token)" json:"hec-token")x";
constexpr const char* kExpirationDateUsage =
    R"x(cli:"expiration-date" usage:"The expiration date of the token, YYYY-MM-DD (relevant only for rotator-type=token)" json:"expiration-date")x";

}  // namespace

void SplunkRotatorParams::Reflect(reflect::Fields& f) {
  f.Embed("PasswordRotatorParams", Password);
  f("TokenOwner", TokenOwner, kTokenOwnerUsage);
  f("Audience", Audience, kAudienceUsage);
  f("SplunkToken", SplunkToken, kSplunkTokenUsage);
  f("HecTokenName", HecTokenName,
    R"x(cli:"hec-token-name" usage:"The name of the HEC input to manage (relevant only for rotator-type=hec-token)" json:"hec-token-name")x");
  f("HecToken", HecToken, kHecTokenUsage);
  f("ExpirationDate", ExpirationDate, kExpirationDateUsage);
}

Result<std::optional<types::RotatedSecretValue>> SplunkRotatorParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view credsType) const {
  if (rotatorType == kUserPassRotator) return Password.initRotatedSecretValueByType(rotatorType, credsType);
  types::RotatedSecretValue v;
  if (rotatorType == kTokenRotator) {
    v.SplunkPayload = types::SplunkPayload{
        .Token = SplunkToken, .Audience = Audience, .TokenOwner = TokenOwner, .ExpirationDate = ExpirationDate};
  } else if (rotatorType == kHecTokenRotator) {
    v.SplunkPayload = types::SplunkPayload{.Token = HecToken, .HecTokenName = HecTokenName};
  }
  return std::optional<types::RotatedSecretValue>(std::move(v));
}

void SplunkRotatorCreateParams::Reflect(reflect::Fields& f) {
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type. options: [target/password/token/hec-token]" json:"rotator-type")x");
  f.Embed("SplunkRotatorParams", Params);
  f.Embed("RotatorCommonArgs", Common);
}

Result<void> SplunkRotatorCreateParams::prepareRotatorParams(bool curl) {
  if (RotatorType == kTargetRotator) return {};
  if (RotatorType == kUserPassRotator) return Params.Password.preparePasswordRotatorParams(Common.credsType(), curl);
  if (RotatorType == kTokenRotator) {
    if (blank(Params.TokenOwner))
      return Fail("missing required parameter - token-owner (relevant only for rotator-type=token)");
    if (blank(Params.Audience))
      return Fail("missing required parameter - audience (relevant only for rotator-type=token)");
    if (!types::textops::EqualFold(Common.Shared.AutoRotate, "true") && blank(Params.SplunkToken) &&
        blank(Params.ExpirationDate)) {
      return Fail(
          "missing required parameter - expiration-date (required for rotator-type=token when manual rotation is "
          "selected and no existing token is provided)");
    }
    return {};
  }
  if (RotatorType == kHecTokenRotator) {
    if (blank(Params.HecTokenName))
      return Fail("missing required parameter - hec-token-name (relevant only for rotator-type=hec-token)");
    return {};
  }
  return Fail("invalid rotator-type {}", RotatorType);
}

void SplunkRotatorUpdateParams::Reflect(reflect::Fields& f) {
  f("TokenOwner", TokenOwner, kTokenOwnerUsage);
  f("Audience", Audience, kAudienceUsage);
  f("SplunkToken", SplunkToken, kSplunkTokenUsage);
  f("HecToken", HecToken, kHecTokenUsage);
  f("ExpirationDate", ExpirationDate, kExpirationDateUsage);
}

Result<std::optional<types::RotatedSecretValue>> SplunkRotatorUpdateParams::initRotatedSecretValueByType(
    std::string_view rotatorType, std::string_view) const {
  std::optional<types::RotatedSecretValue> none;
  if (rotatorType == kTokenRotator) {
    if (blank(TokenOwner) && blank(ExpirationDate) && blank(SplunkToken)) return none;
    types::RotatedSecretValue v;
    v.SplunkPayload = types::SplunkPayload{
        .Token = SplunkToken, .Audience = Audience, .TokenOwner = TokenOwner, .ExpirationDate = ExpirationDate};
    return std::optional<types::RotatedSecretValue>(std::move(v));
  }
  if (rotatorType == kHecTokenRotator && !blank(HecToken)) {
    types::RotatedSecretValue v;
    v.SplunkPayload = types::SplunkPayload{.Token = HecToken};
    return std::optional<types::RotatedSecretValue>(std::move(v));
  }
  return none;
}

}  // namespace morvelin::commands
