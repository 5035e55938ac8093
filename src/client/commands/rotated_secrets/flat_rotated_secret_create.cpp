#include <fmt/format.h>

#include <array>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/lock_on_read.h"
#include "client/commands/common/util.h"
#include "client/commands/rotated_secrets/flat_rotated_secrets.h"
#include "client/commands/rotated_secrets/rotator_requests.h"
#include "client/commands/rotated_secrets/tvx_params.h"
#include "client/common/prompts.h"
#include "core/strconv.h"
#include "sdk/client.h"

namespace morvelin::commands {

namespace {

constexpr std::array<flatRotatorTypeRow, 7> kFlatRotatorTypes{{
    {"password", kUserPassRotator, flatRotatorPrep::UserPassword},
    {"api-key", kApiKeyRotator, flatRotatorPrep::ApiKey},
    {"ldap", "ldap-rotator", flatRotatorPrep::Ldap},
    {"custom", kCustomRotator, flatRotatorPrep::Custom},
    {"target", kTargetRotator, flatRotatorPrep::None},
    {"service-account", "service-account-rotator", flatRotatorPrep::Gcp},
    {"azure-storage-account", kAzureStorageAccountRotator, flatRotatorPrep::StorageAccount},
}};

Result<bool> parseBoolFlag(std::string_view text, std::string_view message) {
  auto b = strconv::ParseBool(text);
  if (!b) return Fail("{}", message);
  return *b;
}

}  // namespace

Result<const flatRotatorTypeRow*> flatRotatorTypeOf(std::string_view word) {
  for (const auto& row : kFlatRotatorTypes) {
    if (word == row.shortWord || word == row.stored) return &row;
  }
  return Fail("invalid rotator-type {}", word);
}

Result<std::string> flatCredsType(std::string_view deprecated, std::string_view given) {
  // The deprecated flag wins when it is given; a misspelling of it is
  // refused rather than read as the target's credentials.
  const std::string_view creds = deprecated.empty() ? given : deprecated;
  if (creds.empty() || creds == kUseUserCreds || creds == kUseSelfCreds) return std::string(kUseSelfCreds);
  if (creds == kUseTargetCreds) return std::string(kUseTargetCreds);
  return Fail("invalid rotator_creds_type {}", creds);
}

// ---- remote access ------------------------------------------------------------------

void RotatedTVXArgs::Reflect(reflect::Fields& f) {
  f.Embed("TvxEnabled", Enabled);
  f.Embed("TvxRotateAfterDisconnect", RotateAfterDisconnect);
  f.Embed("TvxLockDuringTvxSession", LockDuringSession);
  f.Embed("TvxTargetProviderParams", Provider);
  f.Embed("TvxBastionIssuer", Issuer);
  f.Embed("TvxWebCategory", Web);
  f.Embed("TvxURL", URL);
  f.Embed("TvxHost", Host);
  f.Embed("TvxDBName", DBName);
  f.Embed("TvxSchema", Schema);
  f.Embed("TvxAwsAccountId", AwsAccountId);
  f.Embed("TvxAwsNativeCli", AwsNativeCli);
  f.Embed("TvxIsolated", Isolated);
  f.Embed("TvxWebProxy", WebProxy);
  f.Embed("TvxDomain", Domain);
  f.Embed("TvxOverrideUser", RdpUser);
  f.Embed("TvxAllowProvidingExternalUser", AllowExternalUser);
  f.Embed("TvxAwsRegionGeneral", AwsRegion);
  f.Embed("TvxConcurrentConnections", Concurrent);
}

namespace {

bool rdpCategory(const RotatedTVXArgs& tvx, std::string_view targetType) {
  return targetType == "ldap" && (!tvx.hosts().empty() || !tvx.Provider.Targets().empty());
}

Result<void> verifyLDAPTVXParams(const RotatedTVXArgs& tvx) {
  if (tvx.Domain.SecureAccessDomain.empty()) return Fail("missing required parameter - secureAccessDomain");
  if (tvx.Web.SecureAccessWebCategory && tvx.URL.SecureAccessURL.empty()) {
    return Fail("missing required parameter - secureAccessUrl");
  }
  return {};
}

// The checks by target type; each row one type.
Result<void> verifyTVXTargetTypeRequirements(const RotatedTVXArgs& tvx, std::string_view targetType,
                                             const std::string& category) {
  if (targetType == "aws") return verifyRotatorAwsTvxParams(tvx.AwsAccountId.SecureAccessAccountId);
  if (targetType == "ssh") return verifyRotatorSSHTvxParams(tvx.hosts(), tvx.Provider.ProviderType(), category);
  if (targetType == "ldap") return verifyLDAPTVXParams(tvx);
  if (targetType == "mssql" || targetType == "mysql" || targetType == "mongodb" || targetType == "postgres") {
    return verifyRotatorDbTvxParams(tvx.hosts(), tvx.Web.SecureAccessWebCategory, tvx.issuer(),
                                    tvx.DBName.SecureAccessDBName);
  }
  if (targetType == "alicloud") return Fail("trellant is not supported for alicloud rotated secrets");
  return {};
}

}  // namespace

Result<void> verifyTVXParameters(RotatedTVXArgs& tvx, std::string_view targetType) {
  const bool rdp = rdpCategory(tvx, targetType);
  if (rdp || !tvx.RdpUser.SecureAccessOverrideUser.empty() || !tvx.Domain.SecureAccessDomain.empty()) {
    MORVELIN_TRY_VOID(tvx.Provider.validateWithHosts(tvx.hosts()));
  }
  return verifyTVXTargetTypeRequirements(tvx, targetType, "");
}

void updateTvxDetails(const RotatedTVXArgs& tvx, types::Trellant& t, std::string_view targetType) {
  t.Enable = true;
  t.DbName = tvx.DBName.SecureAccessDBName;
  t.BastionIssuer = tvx.issuer();
  t.Host = tvx.hosts();
  t.Schema = tvx.Schema.SecureAccessSchema;
  t.Isolated = tvx.Isolated.SecureAccessIsolated;
  t.WebProxy = tvx.WebProxy.SecureAccessWebProxy;
  t.AllowProvidingExternalUser = tvx.AllowExternalUser.SecureAccessAllowProvidingExternalUser;
  t.AwsAccountId = tvx.AwsAccountId.SecureAccessAccountId;
  t.AwsRegion = tvx.AwsRegion.AwsRegion;
  t.AwsNativeCli = tvx.AwsNativeCli.SecureAccessAwsNativeCli;
  t.RDPDomain = tvx.Domain.SecureAccessDomain;
  t.RDPUser = tvx.RdpUser.SecureAccessOverrideUser;
  t.URL = tvx.URL.SecureAccessURL;
  t.BlockConcurrentConns = tvx.Concurrent.BlockConcurrentConnections;
  setTvxSessionParams(t, "", tvx.RotateAfterDisconnect.RotateAfterDisconnect.value,
                      tvx.LockDuringSession.LockDuringTvxSession);
  t.AccessCliCategory = !t.BastionIssuer.empty();
  t.AccessWebCategory = targetType == "azure" || targetType == "ssh" || targetType == "windows"
                            ? true
                            : tvx.Web.SecureAccessWebCategory;
  t.HostProviderType = tvx.Provider.ProviderType();
  t.EnforceHostsRestriction = tvx.Provider.EnforceHostsRestriction.EnforceHostsRestriction;
  if (!tvx.Provider.Targets().empty()) t.Targets = tvx.Provider.Targets();
  if (rdpCategory(tvx, targetType)) t.AccessCategory = "rdp";
}

// ---- the command ------------------------------------------------------------------

void createRotatedSecret::Reflect(reflect::Fields& f) {
  f("RsName", RsName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Secret name" json:"name")");
  f("TargetName", TargetName, R"(cli:"*r,target-name" nonBlank:"true" usage:"The target name to associate" json:"target-name")");
  f.Embed("GatewayURL", GatewayURL);
  f.Embed("Tag", Tag);
  f("Key", Key,
    R"x(cli:"k,key" usage:"The name of a key that used to encrypt the secret value (if empty, the account default protectionKey key will be used)" json:"key")x");
  f("AutoRotate", AutoRotate,
    R"x(cli:"auto-rotate" usage:"Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]" json:"auto-rotate")x");
  f("RotationInterval", RotationInterval,
    R"x(cli:"rotation-interval" usage:"The number of days to wait between every automatic key rotation (1-365) or minutes for the custom rotator" json:"rotation-interval")x");
  f("RotationHour", RotationHour,
    R"(cli:"rotation-hour" dft:"0" usage:"The Rotation Hour" json:"rotation-hour")");
  f("RotatorType", RotatorType,
    R"x(cli:"*rotator-type" usage:"The rotator type password/target/api-key/ldap/azure-storage-account/custom/service-account" json:"rotator-type")x");
  f("RotatorCredsType", RotatorCredsType,
    R"x(cli:"rotator-creds-type" usage:"[Deprecated: Use authentication-credentials instead]" json:"rotator-creds-type")x");
  f("AuthenticationCredentials", AuthenticationCredentials,
    R"x(cli:"authentication-credentials" dft:"use-user-creds" usage:"The credentials to connect with use-user-creds/use-target-creds" json:"authentication-credentials")x");
  f("RotatorCustomCmd", RotatorCustomCmd,
    R"x(cli:"rotator-custom-cmd" usage:"Custom rotation command (relevant only for ssh target)" json:"rotator-custom-cmd")x");
  f("SSHUsername", SSHUsername,
    R"x(cli:"ssh-username" usage:"[Deprecated: Use rotated-username instead]" json:"ssh-username")x");
  f("SSHPassword", SSHPassword,
    R"x(cli:"ssh-password" usage:"[Deprecated: Use rotated-password instead]" json:"ssh-password")x");
  f("ApiId", ApiId, R"x(cli:"api-id" usage:"API ID to rotate (relevant only for rotator-type=api-key)" json:"api-id")x");
  f("ApiKey", ApiKey,
    R"x(cli:"api-key" usage:"API key to rotate (relevant only for rotator-type=api-key)" json:"api-key")x");
  f("GraceRotation", GraceRotation,
    R"x(cli:"grace-rotation" usage:"Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]" json:"grace-rotation")x");
  f("RotatedUsername", RotatedUsername,
    R"x(cli:"rotated-username" usage:"username to be rotated, if selected use-self-creds at rotator-creds-type, this username will try to rotate it's own password, if use-target-creds is selected, target credentials will be use to rotate the rotated-password (relevant only for rotator-type=password)" json:"rotated-username")x");
  f("RotatedPassword", RotatedPassword,
    R"x(cli:"rotated-password" usage:"rotated-username password (relevant only for rotator-type=password)" json:"rotated-password")x");
  f("SamePassword", SamePassword,
    R"x(cli:"same-password" usage:"Rotate same password for each host from the Linked Target (relevant only for Linked Target)" json:"same-password")x");
  f("UserDn", UserDn, R"x(cli:"user-dn" usage:"LDAP User Base DN" json:"user-dn")x");
  f("UserAttribute", UserAttribute,
    R"x(cli:"user-attribute" usage:"LDAP User Attribute, Default value \"cn\"" json:"user-attribute")x");
  f("ApplicationId", ApplicationId,
    R"x(cli:"app-id" usage:"ID of the azure app that hold the serect to be rotated (relevant only for rotator-type=api-key & target-type=azure)" json:"application-id")x");
  f("CustomPayload", CustomPayload,
    R"x(cli:"custom-payload" usage:"Secret payload to be sent with rotation request (relevant only for rotator-type=custom)" json:"custom-payload")x");
  f("StorageAccountKeyName", StorageAccountKeyName,
    R"x(cli:"storage-account-key-name" usage:"The name of the storage account key to rotate [key1/key2/kerb1/kerb2] (relevat to azure-storage-account)" json:"storage-account-key-name")x");
  f.Embed("GcpServiceAccountKey", Gcp);
  f("GcpServiceAccountEmail", GcpServiceAccountEmail,
    R"x(cli:"gcp-service-account-email" usage:"The email of the gcp service account to rotate" json:"gcp-service-account-email")x");
  f("GcpServiceAccountKeyId", GcpServiceAccountKeyId,
    R"x(cli:"gcp-service-account-key-id" usage:"The key id of the gcp service account to rotate" json:"gcp-service-account-key-id")x");
  f("PasswordLength", PasswordLength,
    R"x(cli:"password-length" usage:"The length of the password to be generated" json:"password-length")x");
  f.Embed("RotatedTVXArgs", Tvx);
  f.Embed("LockOnReadFlag", LockOnRead);
  f.Embed("RotateOnUnlockFlag", RotateOnUnlock);
  f.Embed("LockTTLFlag", LockTTL);
  f.Embed("Description", Description);
  f.Embed("ObjectProtected", Protected);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> createRotatedSecret::prepareByType(bool curl) {
  const bool targetCreds = AuthenticationCredentials == kUseTargetCreds;
  switch (row->prep) {
    case flatRotatorPrep::UserPassword: {
      if (RotatedUsername.empty()) RotatedUsername = SSHUsername;
      if (RotatedUsername.empty()) return Fail("rotated-username is required.");
      if (!targetCreds) {
        if (RotatedPassword.empty()) RotatedPassword = SSHPassword;
        if (RotatedPassword.empty()) {
          if (curl) return Fail("rotated-password is required.");
          MORVELIN_TRY(answer, clicommon::PromptPassword("Password:"));
          RotatedPassword = std::move(answer);
        }
      }
      if (SamePassword.empty()) SamePassword = "false";
      MORVELIN_TRY(same,
                   parseBoolFlag(SamePassword, "invalid parameter value - same-password should be true or false"));
      SamePasswordBoolean = same;
      return {};
    }
    case flatRotatorPrep::ApiKey:
      if (ApiId.empty() && !(!ApplicationId.empty() && targetCreds)) return Fail("api-id is required.");
      if (ApiKey.empty() && !targetCreds) return Fail("api-key is required.");
      if (!ApplicationId.empty() && !targetCreds) {
        return Fail("app-id can only be used with authentication-credentials=use-target-creds.");
      }
      return {};
    case flatRotatorPrep::Ldap:
      if (RotatedUsername.empty()) return Fail("rotated-username is required.");
      if (RotatedPassword.empty() && !targetCreds) return Fail("rotated-password is required.");
      if (UserDn.empty()) return Fail("User Dn is required.");
      return {};
    case flatRotatorPrep::Custom:
      if (CustomPayload.empty()) return Fail("custom-payload is required.");
      AuthenticationCredentials = std::string(kUseSelfCreds);
      return {};
    case flatRotatorPrep::Gcp: {
      auto key = Gcp.ExtractRotatorGcpServiceAccountKey(curl);
      if (!key && (AuthenticationCredentials == kUseSelfCreds || GcpServiceAccountEmail.empty() ||
                   GcpServiceAccountKeyId.empty())) {
        return key;
      }
      return {};
    }
    case flatRotatorPrep::StorageAccount:
      return validateAzureStorageAccountRotatedSecretBC(AuthenticationCredentials, StorageAccountKeyName);
    case flatRotatorPrep::None:
      return {};
  }
  return {};
}

Result<void> createRotatedSecret::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  MORVELIN_TRY(creds, flatCredsType(RotatorCredsType, AuthenticationCredentials));
  AuthenticationCredentials = std::move(creds);
  if (Tvx.AwsRegion.AwsRegion.empty()) Tvx.AwsRegion.AwsRegion = "us-east-2";
  if (RotatorType.empty()) return Fail("rotator_type cannot be empty");
  MORVELIN_TRY(found, flatRotatorTypeOf(RotatorType));
  row = found;
  MORVELIN_TRY_VOID(prepareByType(curl));
  if (!GraceRotation.empty()) {
    MORVELIN_TRY(grace,
                 parseBoolFlag(GraceRotation, "invalid parameter value - grace-rotation should be true or false"));
    graceRotationBool = grace;
  }
  MORVELIN_TRY_VOID(validateRotateAfterDisconnect(Tvx.RotateAfterDisconnect.RotateAfterDisconnect.value));
  MORVELIN_TRY_VOID(validateLockDuringTvxSession(Tvx.LockDuringSession.LockDuringTvxSession));
  if (Tvx.Isolated.SecureAccessIsolated && Tvx.WebProxy.SecureAccessWebProxy) {
    return Fail("Please select one of the following options: web-browsing or web-proxy");
  }
  MORVELIN_TRY(length, ValidatePasswordLength(PasswordLength));
  passwordLength = length;
  // A deletion protection that is not a boolean is refused, not dropped.
  MORVELIN_TRY_VOID(validateInputIsBool("delete-protection", Protected.GetObjectProtected()));
  return {};
}

Result<std::optional<types::RotatedSecretValue>> createRotatedSecret::valueByType() const {
  const bool targetCreds = AuthenticationCredentials == kUseTargetCreds;
  types::RotatedSecretValue v;
  switch (row->prep) {
    case flatRotatorPrep::UserPassword:
      if (RotatedUsername.empty()) return Fail("rotated-username is required.");
      if (RotatedPassword.empty() && !targetCreds) return Fail("rotated-password is required.");
      v.Username = RotatedUsername;
      v.Password = RotatedPassword;
      break;
    case flatRotatorPrep::ApiKey:
      v.Username = ApiId;
      v.Password = ApiKey;
      if (targetCreds) v.ApplicationId = ApplicationId;
      break;
    case flatRotatorPrep::Ldap:
      v.Username = RotatedUsername;
      v.Password = RotatedPassword;
      v.LdapPayload = types::RotatedSecretLdapPayload{};
      v.LdapPayload->UserDn = UserDn;
      v.LdapPayload->UserAttr = UserAttribute;
      break;
    case flatRotatorPrep::Custom:
      v.Payload = CustomPayload;
      break;
    case flatRotatorPrep::None:
      break;
    case flatRotatorPrep::Gcp:
      v.ServiceAccountKey = Gcp.serviceAccountKeyDecoded;
      v.ServiceAccountEmail = GcpServiceAccountEmail;
      v.ServiceAccountKeyId = GcpServiceAccountKeyId;
      break;
    case flatRotatorPrep::StorageAccount:
      v.Username = StorageAccountKeyName;
      break;
  }
  return v;
}

Result<types::CreateRotatedSecretInput> createRotatedSecret::buildInput(sdk::Client* client, bool curl) {
  auto value = valueByType();
  if (!value) return Fail("failed to init rotated secret value");
  MORVELIN_TRY(rotation, exrtactAutoRotationDetails(AutoRotate, RotationInterval, row->stored));
  types::CreateRotatedSecretInput in;
  in.Name = RsName;
  in.Value = std::move(*value);
  in.Metadata = Description.GetDescription();
  in.Tags = Tag.Tags;
  in.ProtectionKey = protectionKeyOrGatewayDefault(client, Key, curl);
  in.TargetName = TargetName;
  in.ItemProtected = Protected.GetObjectProtectedPtr();
  if (passwordLength) {
    types::PasswordPolicyInfo policy;
    policy.PasswordLength = *passwordLength;
    in.PasswordPolicy = std::move(policy);
  }
  auto& d = in.RotatedSecretDetails;
  d.AutoRotate = rotation.autoRotate;
  d.RotationInterval = rotation.rotationInterval;
  d.RotationIntervalMin = rotation.rotationIntervalMin;
  d.RotatorType = std::string(row->stored);
  d.RotatorCredsType = AuthenticationCredentials;
  d.RotationHour = RotationHour;
  d.RotationStatement = RotatorCustomCmd;
  d.SamePassword = SamePasswordBoolean;
  d.GraceRotation = graceRotationBool;
  if (Tvx.Enabled.SecureAccessEnabled == "true") {
    auto target = client->GetTarget(types::GetTargetInput{.Name = TargetName});
    if (!target) return Fail("failed to get target: {}", TargetName);
    const std::string type = target->Target ? target->Target->TargetType.str() : std::string();
    if (auto ok = verifyTVXParameters(Tvx, type); !ok) {
      return Fail(Wrapf(ok.error(), "invalid TVX options: {}"));
    }
    types::Trellant t;
    updateTvxDetails(Tvx, t, type);
    in.TrellantInfo = std::move(t);
  }
  MORVELIN_TRY_VOID(applyLockOnReadToCreateInput(&in, LockOnRead.LockOnRead, RotateOnUnlock.RotateOnUnlock,
                                                 LockTTL.LockTTL));
  return in;
}

client::RunResult createRotatedSecret::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  auto in = buildInput(client, curl);
  if (!in) return Wrapf(in.error(), "failed to build rotated secret details: {}");
  if (auto r = createRotator(client, GatewayURL.GatewayUrl, std::move(*in)); !r) return r.error();
  out = rotatedSecretCreateOutput{RsName};
  return client::RunResult::Of(*out);
}

Result<void> createRotatedSecret::Output(const client::RunContext&, cli::Context& fctx) {
  return rsCreateCommonOutput(RsName, out.has_value(), cliContext, fctx);
}

void registerFlatRotatedSecretCommands(client::Registry& r) {
  r.Register("gateway-create-rotated-secret", [] { return std::make_unique<createRotatedSecret>(); },
             {"create-rotated-secret"});
  r.Register("update-rotated-secret", [] { return std::make_unique<updateRotatedSecret>(); });
}

}  // namespace morvelin::commands
