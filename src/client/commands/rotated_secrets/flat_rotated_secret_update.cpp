#include <fmt/format.h>

#include <array>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/lock_on_read.h"
#include "client/commands/common/util.h"
#include "client/commands/rotated_secrets/flat_rotated_secrets.h"
#include "client/commands/rotated_secrets/rotator_requests.h"
#include "client/commands/rotated_secrets/tvx_params.h"
#include "client/common/prompts.h"
#include "client/config/credentials.h"
#include "core/strconv.h"
#include "sdk/client.h"

namespace morvelin::commands {

// ---- remote access ------------------------------------------------------------------

void UpdateRotatedTvxParams::Reflect(reflect::Fields& f) {
  f.Embed("TvxEnabled", Enabled);
  f.Embed("TvxRotateAfterDisconnect", RotateAfterDisconnect);
  f.Embed("TvxLockDuringTvxSession", LockDuringSession);
  f.Embed("TvxBastionIssuer", Issuer);
  f.Embed("TvxWebCategory", Web);
  f.Embed("TvxURL", URL);
  f.Embed("TvxHost", Host);
  f.Embed("TvxDBName", DBName);
  f.Embed("TvxSchema", Schema);
  f.Embed("TvxAwsAccountId", AwsAccountId);
  f.Embed("TvxDomain", Domain);
  f.Embed("TvxOverrideUser", RdpUser);
  f.Embed("TvxAllowProvidingExternalUserUpdate", AllowExternalUser);
  f.Embed("TvxConcurrentConnections", Concurrent);
  f.Embed("TvxHostProvider", HostProvider);
  f.Embed("TvxTargetNames", Targets);
  f.Embed("TvxBoolParamsUpdate", Bools);
  f("AwsRegion", AwsRegion, R"(cli:"aws-region" usage:"Aws Region" json:"aws-region")");
}

namespace {

using P = UpdateRotatedTvxParams;

template <class T>
void setIf(const std::optional<bool>& v, T& field) {
  if (v) field = *v;
}

// The overlay: each row lays one flag over its field. Hosts, the host
// provider and the targets follow the table, as their clearing rules read
// more than one flag.
struct overlayRow {
  bool (*given)(const P&);
  void (*apply)(const P&, types::Trellant&);
};

constexpr std::array<overlayRow, 15> kOverlay{{
    {[](const P& p) { return !p.URL.SecureAccessURL.empty(); },
     [](const P& p, types::Trellant& t) { t.URL = p.URL.SecureAccessURL; }},
    {[](const P& p) { return p.Bools.SecureAccessIsolated.value.has_value(); },
     [](const P& p, types::Trellant& t) { setIf(p.Bools.SecureAccessIsolated.value, t.Isolated); }},
    {[](const P& p) { return p.Bools.SecureAccessWebProxy.value.has_value(); },
     [](const P& p, types::Trellant& t) { setIf(p.Bools.SecureAccessWebProxy.value, t.WebProxy); }},
    {[](const P& p) { return !p.AwsAccountId.SecureAccessAccountId.empty(); },
     [](const P& p, types::Trellant& t) { t.AwsAccountId = p.AwsAccountId.SecureAccessAccountId; }},
    {[](const P& p) { return p.Bools.SecureAccessAwsNativeCli.value.has_value(); },
     [](const P& p, types::Trellant& t) { setIf(p.Bools.SecureAccessAwsNativeCli.value, t.AwsNativeCli); }},
    {[](const P& p) {
       return p.Bools.SecureAccessUseInternalSSHAccess.value || p.Bools.SecureAccessUseInternalBastion.value;
     },
     [](const P& p, types::Trellant& t) {
       const auto& v = p.Bools.SecureAccessUseInternalSSHAccess.value ? p.Bools.SecureAccessUseInternalSSHAccess.value
                                                                      : p.Bools.SecureAccessUseInternalBastion.value;
       setIf(v, t.UseInternalBastion);
     }},
    {[](const P& p) { return !p.AwsRegion.empty(); },
     [](const P& p, types::Trellant& t) { t.AwsRegion = p.AwsRegion; }},
    {[](const P& p) { return !p.DBName.SecureAccessDBName.empty(); },
     [](const P& p, types::Trellant& t) { t.DbName = p.DBName.SecureAccessDBName; }},
    {[](const P& p) { return !p.issuer().empty(); },
     [](const P& p, types::Trellant& t) {
       t.BastionIssuer = p.issuer();
       t.BastionIssuerID = 0;
     }},
    {[](const P& p) { return !p.Domain.SecureAccessDomain.empty(); },
     [](const P& p, types::Trellant& t) { t.RDPDomain = p.Domain.SecureAccessDomain; }},
    {[](const P& p) { return !p.RdpUser.SecureAccessOverrideUser.empty(); },
     [](const P& p, types::Trellant& t) { t.RDPUser = p.RdpUser.SecureAccessOverrideUser; }},
    {[](const P& p) { return !p.AllowExternalUser.SecureAccessAllowProvidingExternalUser.empty(); },
     [](const P& p, types::Trellant& t) {
       t.AllowProvidingExternalUser = p.AllowExternalUser.SecureAccessAllowProvidingExternalUser == "true";
     }},
    {[](const P& p) { return !p.Schema.SecureAccessSchema.empty(); },
     [](const P& p, types::Trellant& t) { t.Schema = p.Schema.SecureAccessSchema; }},
    {[](const P& p) { return p.Bools.EnforceHostsRestriction.value.has_value(); },
     [](const P& p, types::Trellant& t) { setIf(p.Bools.EnforceHostsRestriction.value, t.EnforceHostsRestriction); }},
    {[](const P& p) { return p.Bools.GetAllowPortForwarding().has_value(); },
     [](const P& p, types::Trellant& t) { setIf(p.Bools.GetAllowPortForwarding(), t.K8SAllowPortForwarding); }},
}};

bool isTvxAssoc(const types::ItemTargetAssociation& a) {
  auto it = a.Attributes.find("tvx");
  return it != a.Attributes.end() && it->second == "true";
}
bool isProvisioningAssoc(const types::ItemTargetAssociation& a) {
  auto it = a.Attributes.find("ssh_key_provisioning");
  return it != a.Attributes.end() && it->second == "true";
}

// The checks by target type on the merged settings.
Result<void> verifyOverlaidTVXTargetTypeRequirements(const P& p, const types::Trellant& t,
                                                     std::string_view targetType) {
  const std::vector<std::string>& hosts = p.hosts().empty() ? t.Host : p.hosts();
  const bool web = p.Web.SecureAccessWebCategory || t.AccessWebCategory;
  if (targetType == "aws") return verifyRotatorAwsTvxParams(t.AwsAccountId);
  if (targetType == "ssh") return verifyRotatorSSHTvxParams(hosts, t.HostProviderType);
  if (targetType == "ldap") {
    if (t.RDPDomain.empty()) return Fail("missing required parameter - secureAccessDomain");
    if (web && t.URL.empty()) return Fail("missing required parameter - secureAccessUrl");
    return {};
  }
  if (targetType == "mssql" || targetType == "mysql" || targetType == "mongodb" || targetType == "postgres") {
    return verifyRotatorDbTvxParams(hosts, web, t.BastionIssuer, t.DbName);
  }
  if (targetType == "alicloud") return Fail("trellant is not supported for alicloud rotated secrets");
  return {};
}

}  // namespace

bool UpdateRotatedTvxParams::tvxInputProvided() const {
  const auto& b = Bools;
  return !Enabled.SecureAccessEnabled.empty() || !RotateAfterDisconnect.RotateAfterDisconnect.value.empty() ||
         !LockDuringSession.LockDuringTvxSession.empty() || !issuer().empty() || Web.SecureAccessWebCategory ||
         !URL.SecureAccessURL.empty() || !hosts().empty() || !DBName.SecureAccessDBName.empty() ||
         !Schema.SecureAccessSchema.empty() || !AwsAccountId.SecureAccessAccountId.empty() ||
         !Domain.SecureAccessDomain.empty() || !RdpUser.SecureAccessOverrideUser.empty() ||
         !AllowExternalUser.SecureAccessAllowProvidingExternalUser.empty() || Concurrent.BlockConcurrentConnections ||
         !HostProvider.HostProviderType.empty() || !targets().empty() || !AwsRegion.empty() ||
         b.SecureAccessIsolated.value || b.SecureAccessWebProxy.value || b.SecureAccessAwsNativeCli.value ||
         b.SecureAccessK8SAllowPortForwarding.value || b.SecureAccessK8SAllowPortForwading.value ||
         b.SecureAccessUseInternalSSHAccess.value || b.SecureAccessUseInternalBastion.value ||
         b.EnforceHostsRestriction.value;
}

Result<void> UpdateRotatedTvxParams::overlayTvxCliFields(types::Trellant& t) {
  for (const auto& row : kOverlay) {
    if (row.given(*this)) row.apply(*this, t);
  }
  if (!hosts().empty()) t.Host = hosts();
  if (!HostProvider.HostProviderType.empty()) {
    MORVELIN_TRY(provider, types::ConvertHostProviderStringToType(HostProvider.HostProviderType));
    HostProvider.ProviderType = provider;
    t.HostProviderType = provider;
  }
  if (!targets().empty()) {
    t.Targets = targets();
    if (hosts().empty()) t.Host.clear();
  } else if (HostProvider.ProviderType.IsTarget() && hosts().empty()) {
    t.Host.clear();
  }
  if (Web.SecureAccessWebCategory) t.AccessWebCategory = true;
  if (Concurrent.BlockConcurrentConnections) t.BlockConcurrentConns = true;
  if (!RotateAfterDisconnect.RotateAfterDisconnect.value.empty()) {
    parseRotateAfterDisconnect(t, RotateAfterDisconnect.RotateAfterDisconnect.value);
  }
  if (!LockDuringSession.LockDuringTvxSession.empty()) {
    auto b = strconv::ParseBool(LockDuringSession.LockDuringTvxSession);
    t.LockDuringTvxSession = b && *b;
  }
  return {};
}

Result<types::ItemTargetAssociation> flatRotationTargetAssociation(const types::Item& item) {
  const types::ItemTargetAssociation* firstTvx = nullptr;
  bool any = false;
  for (const auto& a : item.ItemTargetsAssoc) {
    if (!a) continue;
    any = true;
    if (!isTvxAssoc(*a) && !isProvisioningAssoc(*a)) return *a;
    if (firstTvx == nullptr && isTvxAssoc(*a)) firstTvx = &*a;
  }
  if (!any) return Fail("failed to get target: item has no target association");
  if (firstTvx != nullptr) return *firstTvx;
  return Fail("failed to get target: item has no rotation target association");
}

Result<void> UpdateRotatedTvxParams::verifyAndApplyRotatorTvx(sdk::Client* client, const types::Item& item,
                                                              types::Trellant& t) {
  MORVELIN_TRY(assoc, flatRotationTargetAssociation(item));
  auto target = client->GetTarget(types::GetTargetInput{.Name = assoc.TargetName});
  if (!target) return Fail("failed to get target: {}", assoc.TargetName);
  const std::string type = target->Target ? target->Target->TargetType.str() : std::string();
  if (auto ok = verifyOverlaidTVXTargetTypeRequirements(*this, t, type); !ok) {
    return Fail(Wrapf(ok.error(), "invalid TVX options: {}"));
  }
  if (!issuer().empty()) t.AccessCliCategory = true;
  if (type == "azure" || type == "ssh" || type == "windows") t.AccessWebCategory = true;
  if (type == "ldap" && (!t.Host.empty() || !t.Targets.empty())) t.AccessCategory = "rdp";
  return {};
}

Result<std::optional<types::Trellant>> UpdateRotatedTvxParams::buildTvxParams(sdk::Client* client,
                                                                               const types::Item& item) {
  if (!tvxInputProvided()) return std::nullopt;
  const auto& stored = item.ItemGeneralInfo->TrellantInfo;
  types::Trellant t = stored ? *stored : types::Trellant{};
  MORVELIN_TRY_VOID(overlayTvxCliFields(t));
  const std::string& enable = Enabled.SecureAccessEnabled;
  if (enable == "false") {
    t.Enable = false;
    return t;
  }
  if (enable == "true" || !stored) t.Enable = true;
  if (t.Isolated && t.WebProxy) return Fail("Please select one of the following options: web-browsing or web-proxy");
  MORVELIN_TRY_VOID(validateRotateAfterDisconnect(RotateAfterDisconnect.RotateAfterDisconnect.value));
  MORVELIN_TRY_VOID(validateLockDuringTvxSession(LockDuringSession.LockDuringTvxSession));
  if (!targets().empty() || !hosts().empty()) {
    if (!targets().empty() && !hosts().empty()) {
      return Fail(
          "cannot create with both explicit hosts and a target specified. Only one of them needs to be provided");
    }
    if (t.HostProviderType == "explicit" && hosts().empty()) {
      return Fail("cannot create with host provider that is explicit with empty host names");
    }
  }
  if (t.Enable && enable == "true") {
    MORVELIN_TRY_VOID(verifyAndApplyRotatorTvx(client, item, t));
  } else if (!issuer().empty()) {
    t.AccessCliCategory = true;
  }
  return t;
}

// ---- the command ------------------------------------------------------------------

void updateRotatedSecret::Reflect(reflect::Fields& f) {
  f("RsName", RsName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Secret name" json:"name")");
  f.Embed("GatewayURL", GatewayURL);
  f.Embed("LockOnReadFlag", LockOnRead);
  f.Embed("RotateOnUnlockFlag", RotateOnUnlock);
  f.Embed("LockTTLFlag", LockTTL);
  f("NewName", NewName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New Secret name" json:"new-name")");
  f("AddTags", AddTags,
    R"(cli:"add-tag" usage:"List of the new tags that will be attached to this item" json:"add-tag")");
  f("RemoveTags", RemoveTags,
    R"(cli:"rm-tag" usage:"List of the existent tags that will be removed from this item" json:"rm-tag")");
  f("AutoRotate", AutoRotate,
    R"x(cli:"auto-rotate" usage:"Whether to automatically rotate every --rotation-interval days, or disable existing automatic rotation [true/false]" json:"auto-rotate")x");
  f("RotationInterval", RotationInterval,
    R"x(cli:"rotation-interval" usage:"The number of days to wait between every automatic key rotation (1-365) or minutes for the custom rotator" json:"rotation-interval")x");
  f("RotationHour", RotationHour, R"(cli:"rotation-hour" dft:"0" usage:"The Rotation Hour" json:"rotation-hour")");
  f("RotatorCredsType", RotatorCredsType,
    R"x(cli:"rotator-creds-type" usage:"The rotation credentials type use-self-creds/use-target-creds; if not given, the stored type stays" json:"rotator-creds-type")x");
  f("RotatorCustomCmd", RotatorCustomCmd,
    R"x(cli:"rotator-custom-cmd" usage:"Custom rotation command (relevant only for ssh target)" json:"rotator-custom-cmd")x");
  f("Key", Key, R"(cli:"k,key" usage:"The name of a key that used to encrypt the secret value" json:"key")");
  f("SSHUsername", SSHUsername,
    R"x(cli:"ssh-username" usage:"[Deprecated: Use rotated-username instead]" json:"ssh-username")x");
  f("SSHPassword", SSHPassword,
    R"x(cli:"ssh-password" usage:"[Deprecated: Use rotated-password instead]" json:"ssh-password")x");
  f("ApiId", ApiId, R"x(cli:"api-id" usage:"API ID to rotate" json:"api-id")x");
  f("ApiKey", ApiKey, R"x(cli:"api-key" usage:"API key to rotate" json:"api-key")x");
  f("GraceRotation", GraceRotation,
    R"x(cli:"grace-rotation" usage:"Create a new access key without deleting the old key from AWS for backup (relevant only for AWS) [true/false]" json:"grace-rotation")x");
  f("RotatedUsername", RotatedUsername,
    R"x(cli:"rotated-username" usage:"username to be rotated" json:"rotated-username")x");
  f("RotatedPassword", RotatedPassword,
    R"x(cli:"rotated-password" usage:"rotated-username password" json:"rotated-password")x");
  f("SamePassword", SamePassword,
    R"x(cli:"same-password" usage:"Rotate same password for each host from the Linked Target (relevant only for Linked Target)" json:"same-password")x");
  f("UserDn", UserDn, R"x(cli:"user-dn" usage:"LDAP User Base DN" json:"user-dn")x");
  f("UserAttribute", UserAttribute,
    R"x(cli:"user-attribute" dft:"cn" usage:"LDAP User Attribute" json:"user-attribute")x");
  f("CustomPayload", CustomPayload,
    R"x(cli:"custom-payload" usage:"Secret payload to be sent with rotation request (relevant only for rotator-type=custom)" json:"custom-payload")x");
  f.Embed("GcpServiceAccountKey", Gcp);
  f("StorageAccountKeyName", StorageAccountKeyName,
    R"x(cli:"storage-account-key-name" usage:"The name of the storage account key to rotate [key1/key2/kerb1/kerb2]" json:"storage-account-key-name")x");
  f("NewVersion", NewVersion,
    R"x(cli:"new-version" dft:"false" usage:"Deprecated" json:"new-version")x");
  f.Embed("UpdateRotatedTvxParams", Tvx);
  f.Embed("NewDescription", Description);
  f.Embed("KeepVersion", KeepVersion);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> updateRotatedSecret::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", KeepVersion.KeepPrevVersion));
  if (!GraceRotation.empty()) {
    auto b = strconv::ParseBool(GraceRotation);
    if (!b) return Fail("invalid parameter value - grace-rotation should be true or false");
    graceRotationBool = *b;
  }
  isCli = cliContext && !curl && config::GetCleanExpiredCreds();
  return {};
}

Result<void> updateRotatedSecret::checkByStoredType(std::string_view stored, std::string_view creds) {
  auto askPassword = [&]() -> Result<void> {
    if (!RotatedPassword.empty()) return {};
    if (!isCli) return Fail("Password is required.");
    MORVELIN_TRY(answer, clicommon::PromptPassword("Password:"));
    RotatedPassword = std::move(answer);
    return {};
  };
  if (stored == "ldap-rotator") {
    if (RotatedUsername.empty()) return Fail("rotated-username is required.");
    MORVELIN_TRY_VOID(askPassword());
    if (UserDn.empty()) return Fail("User Dn is required.");
    if (UserAttribute.empty()) UserAttribute = "cn";
  } else if (stored == kCustomRotator) {
    if (CustomPayload.empty()) return Fail("Payload is required.");
  } else if (stored == kApiKeyRotator) {
    if (ApiKey.empty()) {
      if (!isCli) return Fail("ApiKey is required.");
      MORVELIN_TRY(answer, clicommon::PromptPassword("ApiKey:"));
      ApiKey = std::move(answer);
    }
  } else if (stored == kUserPassRotator) {
    if (SamePassword.empty()) SamePassword = "false";
    auto b = strconv::ParseBool(SamePassword);
    if (!b) return Fail("invalid parameter value - same-password should be true or false");
    SamePasswordBoolean = *b;
    MORVELIN_TRY_VOID(askPassword());
  } else if (stored == kAzureStorageAccountRotator) {
    MORVELIN_TRY_VOID(validateAzureStorageAccountRotatedSecretBC(creds, StorageAccountKeyName));
  }
  return {};
}

Result<std::optional<types::RotatedSecretValue>> updateRotatedSecret::newValue(std::string_view stored, bool curl) {
  std::optional<types::RotatedSecretValue> v;
  if (!RotatedUsername.empty() && !RotatedPassword.empty()) {
    v = types::RotatedSecretValue{};
    v->Username = RotatedUsername;
    v->Password = RotatedPassword;
  }
  if (!ApiId.empty() && !ApiKey.empty()) {
    v = types::RotatedSecretValue{};
    v->Username = ApiId;
    v->Password = ApiKey;
  }
  if (stored == kCustomRotator) {
    v = types::RotatedSecretValue{};
    v->Payload = CustomPayload;
  } else if (stored == kAzureStorageAccountRotator) {
    v = types::RotatedSecretValue{};
    v->Username = StorageAccountKeyName;
  } else if (stored == "service-account-rotator") {
    MORVELIN_TRY_VOID(Gcp.ExtractRotatorGcpServiceAccountKey(curl));
    v = types::RotatedSecretValue{};
    v->ServiceAccountKey = Gcp.serviceAccountKeyDecoded;
  } else if (stored == "ldap-rotator") {
    v = types::RotatedSecretValue{};
    v->Username = RotatedUsername;
    v->Password = RotatedPassword;
    v->LdapPayload = types::RotatedSecretLdapPayload{};
    v->LdapPayload->UserDn = UserDn;
    v->LdapPayload->UserAttr = UserAttribute;
  } else if (stored == kTargetRotator) {
    v = types::RotatedSecretValue{};
  }
  return v;
}

client::RunResult updateRotatedSecret::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  auto described = client->DescribeItem(sdk::DescribeItemInput{.Name = RsName});
  if (!described) return Wrapf(described.error(), "failed to obtain the item: {}");
  if (!described->Item) return Error("failed to obtain the item: " + RsName);
  const types::Item& item = *described->Item;
  const auto& details = *item.ItemGeneralInfo->RotatedSecretDetailsInfo;
  const std::string stored = details.RotatorType;
  const std::string newName = NewName.empty() ? RsName : NewName;
  std::string description = Description.GetDescription();
  if (description == client::kDefaultMetadata) description = item.ItemMetadata;
  bool autoRotate = item.AutoRotate.value_or(false);
  int32_t interval = 0;
  if (!AutoRotate.empty()) {
    MORVELIN_TRY(rotation, exrtactAutoRotationDetails(AutoRotate, RotationInterval, stored));
    autoRotate = rotation.autoRotate;
    interval = RotationInterval.empty() ? static_cast<int32_t>(item.RotationInterval.value_or(0))
                                        : rotation.rotationInterval;
  }
  const int32_t hour = RotationHour == 0 ? details.RotationHour : RotationHour;
  // Not given, the credentials type stays the stored one.
  const std::string creds = RotatorCredsType.empty() ? std::string(details.RotatorCredsType) : RotatorCredsType;
  if (RotatedUsername.empty()) RotatedUsername = SSHUsername;
  if (RotatedPassword.empty()) RotatedPassword = SSHPassword;
  MORVELIN_TRY_VOID(checkByStoredType(stored, creds));
  MORVELIN_TRY(value, newValue(stored, curl));

  types::UpdateRotatedSecretValueInput in;
  in.SecretName = RsName;
  in.NewSecretName = newName;
  in.Metadata = description;
  in.AddTags = AddTags;
  in.RemoveTags = RemoveTags;
  in.NewSecretValue = std::move(value);
  in.ProtectionKey = protectionKeyOrGatewayDefault(client, Key, curl);
  in.CreateNewVersion = processKeepPrevVersionCommandParam(KeepVersion.KeepPrevVersion, NewVersion);
  types::SetRotatedSecretDetailsInfo body;
  body.AutoRotate = autoRotate;
  body.RotationInterval = interval;
  body.RotatorType = stored;
  body.RotatorCredsType = creds;
  body.RotationIntervalMin = stored == kCustomRotator;
  body.RotationHour = hour;
  body.RotationStatement = RotatorCustomCmd;
  body.SamePassword = SamePasswordBoolean;
  body.GraceRotation = graceRotationBool;
  in.Body = std::move(body);
  MORVELIN_TRY(tvx, Tvx.buildTvxParams(client, item));
  in.TrellantInfo = tvx;
  MORVELIN_TRY_VOID(applyLockOnReadToUpdateInput(&in, LockOnRead.LockOnRead, RotateOnUnlock.RotateOnUnlock,
                                                 LockTTL.LockTTL));
  if (auto r = updateRotator(client, GatewayURL.GatewayUrl, std::move(in)); !r) return r.error();
  if (tvx && tvx->HostProviderType.IsTarget() && !Tvx.targets().empty()) {
    std::vector<types::ItemTargetAssociation> existing;
    for (const auto& a : item.ItemTargetsAssoc)
      if (a) existing.push_back(*a);
    if (auto r = createMissingTvxTargetAssociations(client, newName, Tvx.targets(), existing); !r) {
      return Wrapf(r.error(), "failed to create tvx target associations: {}");
    }
  }
  out = rotatedSecretUpdateOutput{RsName};
  return client::RunResult::Of(*out);
}

Result<void> updateRotatedSecret::Output(const client::RunContext&, cli::Context& fctx) {
  return rsUpdateCommonOutput(RsName, out.has_value(), cliContext, fctx);
}

}  // namespace morvelin::commands
