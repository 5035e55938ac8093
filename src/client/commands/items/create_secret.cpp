#include "client/commands/items/create_secret.h"

#include <fmt/format.h>

#include <array>
#include <algorithm>

#include "cli/context.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/config/helpers.h"
#include "client/registry.h"
#include "core/strconv.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

namespace {

// The kinds of static secret; "file" items have a command of their own.
constexpr std::array<std::string_view, 6> kStaticSecretSubTypes = {
    "generic", "password", "token", "oauth_client_credentials", "oauth_authorization_code", "file"};

bool isStaticSecretSubType(std::string_view t) {
  return std::find(kStaticSecretSubTypes.begin(), kStaticSecretSubTypes.end(), t) != kStaticSecretSubTypes.end();
}

}  // namespace

// ---- the value flags ------------------------------------------------------------

Result<void> StaticSecretCommonParams::validatePasswordFields() const {
  if (!Value.empty())
    return Fail(
        R"(The argument "value" is relevant only for "generic" type secrets, for "password" type secrets use the argument "password")");
  return config::ValidateWebsites(passwordParams.Websites);
}

Result<void> StaticSecretCommonParams::validateNonPasswordFields(bool curl) const {
  if (!passwordParams.Username.empty()) return Fail("username is for type password only");
  if (!passwordParams.Password.empty()) return Fail("password is for type password only");
  if (!passwordParams.Websites.empty()) return Fail("website is for type password only");
  if (!passwordParams.CustomFields.empty()) return Fail("custom-field is for type password only");
  if (Value.empty() && !curl) return Fail("Missing required parameter - secret value can't be empty");
  return {};
}

Result<void> StaticSecretCommonParams::validateFormat() {
  if (Format.empty()) {
    Format = "text";
    return {};
  }
  return utils::ValidateFormat(Format, Value);
}

Result<std::pair<std::string, std::string>> buildPasswordValue(const PasswordParams& p) {
  if (p.Password.empty()) return Fail("Missing required parameter for corvane - password can't be empty");
  return config::BuildPasswordManagementSecret(p.Password, p.CustomFields);
}

std::string expandMultiline(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); i++) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
      out.push_back('\n');
      i++;
    } else {
      out.push_back(value[i]);
    }
  }
  return out;
}

// ---- create-secret ----------------------------------------------------------------

Result<void> createSecret::PreRun(const client::RunContext&, cli::Context&, bool curl) {
  tvxGwUrl.ApplyGatewayURL();
  if (!SecretType.empty() && !isStaticSecretSubType(SecretType))
    return Fail("secret type of type {}, is not valid", SecretType);
  if (SecretType == "file") return Fail("file items must be created with file-item create");
  MORVELIN_TRY_VOID(maxVersions.ValidateMaxVersions());
  MORVELIN_TRY(lor, client::ParseOptionalBoolFlag(lockOnRead.LockOnRead, "lock-on-read"));
  parsedLockOnRead = lor;
  MORVELIN_TRY(ttl, client::ParseOptionalLockTTL(lockTTL.LockTTL));
  parsedLockTTL = ttl;
  if (SecretType == "password") return common.validatePasswordFields();
  MORVELIN_TRY_VOID(notifyOnChangeEvent.ValidateNotifyOnChangeEventBool());
  MORVELIN_TRY_VOID(common.validateNonPasswordFields(curl));
  MORVELIN_TRY_VOID(common.validateFormat());
  if (tvxEnabled.SecureAccessEnabled == "true")
    MORVELIN_TRY_VOID(tvxTargetProvider.validateWithHosts(tvxHost.SecureAccessHost));
  return {};
}

Result<std::optional<types::Trellant>> createSecret::prepareSecretTvxParams(sdk::Client* client) {
  if (tvxEnabled.SecureAccessEnabled.empty()) return std::optional<types::Trellant>();
  MORVELIN_TRY(provider, tvxTargetProvider.resolveAndStoreHostProvider());
  if (tvxIsolated.SecureAccessIsolated && tvxWebProxy.SecureAccessWebProxy)
    return Fail("Please select one of the following options: web-browsing or web-proxy");
  MORVELIN_TRY(enable, strconv::ParseBool(tvxEnabled.SecureAccessEnabled));
  int64_t gwClusterID = 0;
  if (!tvxGwUrl.SecureAccessGwURL.empty()) {
    MORVELIN_TRY(gw, getGatewayByURL(client, tvxGwUrl.SecureAccessGwURL));
    gwClusterID = gw.clusterId;
  }
  bool lockDuringSession = strconv::ParseBool(tvxLockDuringTvxSession.LockDuringTvxSession).value_or(false);

  types::Trellant t;
  t.URL = tvxURL.SecureAccessURL;
  t.Isolated = tvxIsolated.SecureAccessIsolated;
  t.WebProxy = tvxWebProxy.SecureAccessWebProxy;
  t.BastionIssuer = tvxBastionIssuer.GetTvxCertIss();
  t.SSHUser = tvxSSHUser.SecureAccessSSHUser;
  t.RDPUser = tvxRDPUser.SecureAccessOverrideUser;
  t.GWClusterID = gwClusterID;
  t.LockDuringTvxSession = lockDuringSession;
  t.HostProviderType = provider;
  t.Host = tvxHost.SecureAccessHost;
  t.EnforceHostsRestriction = tvxTargetProvider.EnforceHostsRestriction.EnforceHostsRestriction;
  if (!tvxTargetProvider.Targets().empty()) t.Targets = tvxTargetProvider.Targets();

  // A disabled record carries the given settings as they are: the category
  // rules below describe how an enabled record is used.
  if (!enable) return std::optional<types::Trellant>(std::move(t));
  t.Enable = true;

  if (!t.RDPUser.empty()) {
    if (!provider.IsTarget() && t.Host.empty()) return Fail("missing required parameter - secure-access-host");
    t.AccessCategory = types::TrellantCategory("rdp");
    if (!t.BastionIssuer.empty()) t.AccessDesktopAppCategory = true;
  } else if (const auto& kind = tvxSSHCategory.SecureAccessSSHCategory; !kind.empty()) {
    if (t.BastionIssuer.empty()) return Fail("Missing required parameter - Trellant certificate issuer");
    t.AccessCategory = types::TrellantCategory("cli");
    t.AccessCliCategory = true;
    if (kind == "password") {
      t.SSHPassword = true;
    } else if (kind == "private-key") {
      t.SSHPrivateKey = true;
    } else {
      return Fail("Invalid required parameter - Trellant ssh {}", kind);
    }
  } else {
    if (t.URL.empty()) return Fail("Missing required parameter - Trellant url");
    t.AccessCategory = types::TrellantCategory("web");
    t.AccessWebCategory = true;
  }
  return std::optional<types::Trellant>(std::move(t));
}

client::RunResult createSecret::Run(const client::RunContext&, sdk::Client* client, bool curl) {
  if (client == nullptr) return Error("no platform client");
  MORVELIN_TRY(customFields, ValidateAndCollectItemCustomFieldsInput(client, "STATIC_SECRET",
                                                                     itemCustomFields.ItemCustomFields, {}));
  if (MultilineValue) common.Value = expandMultiline(common.Value);
  MORVELIN_TRY(tvx, prepareSecretTvxParams(client));
  MORVELIN_TRY(rules, agenticRules.ParseAgenticRules());

  const bool associate = tvxTargetProvider.ProviderType().IsTarget() && !tvxTargetProvider.Targets().empty();
  // Refused before the item exists rather than created and deleted again.
  if (associate && !CanAssociateTargets())
    return Error("couldn't create association: associating items with targets is not supported by this client");

  types::StaticSecretDetailsInfo details;
  std::string value = common.Value;
  if (SecretType == "password") {
    MORVELIN_TRY(built, buildPasswordValue(common.passwordParams));
    value = built.first;
    displayMetadata = built.second;
    details.Websites = common.passwordParams.Websites;
    details.Username = common.passwordParams.Username;
  } else {
    details.Format = types::StaticSecretFormat(common.Format);
  }
  details.NotifyOnChangeEvent = notifyOnChangeEvent.GetNotifyOnChangeEventPtr();
  details.MaxVersions = maxVersions.GetMaxVersionsVal();

  types::SetItemRequestBodyParams body;
  body.TrellantInfo = std::move(tvx);
  body.AgenticRules = std::move(rules);
  body.StaticSecretInfo = std::move(details);
  body.DisplayMetadata = displayMetadata;
  body.LockOnRead = parsedLockOnRead;
  body.LockTTL = parsedLockTTL;

  types::CreateSecretInput in;
  in.Name = SecretName;
  in.Value = value;
  in.Metadata = description.GetDescription();
  in.ProtectionKey = protectionKeyOrGatewayDefault(client, ProtectionKey, curl);
  in.Tags = tag.Tags;
  in.SubType = types::ItemSubType(SecretType);
  in.Body = std::move(body);
  in.ItemAccessibility = itemAccessibility.GetItemAccessibility();
  in.ItemProtected = client::ParseStrictBool(objectProtected.GetObjectProtected());
  in.ItemCustomFieldsDetails = std::move(customFields);
  if (auto r = client->CreateSecret(in); !r) return Wrapf(r.error(), "failed to create the requested secret: {}");

  if (associate) {
    if (auto a = createMissingTvxTargetAssociations(client, SecretName, tvxTargetProvider.Targets()); !a) {
      types::DeleteItemInput del;
      del.Name = SecretName;
      del.Version = -1;
      del.DeleteInDays = -1;
      del.DeleteImmediately = true;
      if (auto d = client->DeleteItem(del); !d)
        return Errorf("couldn't create association: {}, and then also failed to delete the item: {}",
                      a.error().Message(), d.error().Message());
      return Wrapf(a.error(), "couldn't create association: {}");
    }
  }

  out = CreateSecretOutput{SecretName};
  return client::RunResult::Of(*out);
}

Result<void> createSecret::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  fctx.String(fmt::format("A new secret named {} was successfully created\n", fctx.Color().Bold(out->Name)));
  return {};
}

void RegisterCreateSecret(client::Registry& r) {
  r.Register("create-secret", [] { return std::make_unique<createSecret>(); });
}

}  // namespace morvelin::commands
