// The older flat rotated-secret commands, hidden and deprecated:
// `gateway-create-rotated-secret` (alias `create-rotated-secret`), one
// generic flag set whose --rotator-type decides which flags matter, and
// `update-rotated-secret`, which merges the stored item with what is given.
// Both send through createRotator and updateRotator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/gcp_service_account_key.h"
#include "client/commands/common/secure_access.h"
#include "client/commands/rotated_secrets/rotated_secret_commands.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "client/registry.h"
#include "client/tvx_blocks.h"
#include "infra/types/rotated_secret_ops.h"

namespace morvelin::commands {

// ---- the rotator types of the flat create ----------------------------------------

enum class flatRotatorPrep { UserPassword, ApiKey, Ldap, Custom, None, Gcp, StorageAccount };

struct flatRotatorTypeRow {
  std::string_view shortWord;
  std::string_view stored;
  flatRotatorPrep prep;
};

// The row of a --rotator-type word (short or long, letter case counts);
// "invalid rotator-type %v" for any other.
Result<const flatRotatorTypeRow*> flatRotatorTypeOf(std::string_view word);

// "use-user-creds", "use-self-creds" and "" give "use-self-creds";
// "use-target-creds" stays; anything else is "invalid rotator_creds_type %v".
// A given --rotator-creds-type wins over --authentication-credentials.
Result<std::string> flatCredsType(std::string_view deprecated, std::string_view given);

// ---- the remote-access flags of the flat create ------------------------------------

struct RotatedTVXArgs {
  client::TvxEnabled Enabled;
  client::TvxRotateAfterDisconnect RotateAfterDisconnect;
  client::TvxLockDuringTvxSession LockDuringSession;
  TvxTargetProviderParams Provider;
  client::TvxBastionIssuer Issuer;
  client::TvxWebCategory Web;
  client::TvxURL URL;
  client::TvxHost Host;
  client::TvxDBName DBName;
  client::TvxSchema Schema;
  client::TvxAwsAccountId AwsAccountId;
  client::TvxAwsNativeCli AwsNativeCli;
  client::TvxIsolated Isolated;
  client::TvxWebProxy WebProxy;
  client::TvxDomain Domain;
  client::TvxOverrideUser RdpUser;
  client::TvxAllowProvidingExternalUser AllowExternalUser;
  client::TvxAwsRegionGeneral AwsRegion;
  client::TvxConcurrentConnections Concurrent;

  void Reflect(reflect::Fields& f);
  const std::vector<std::string>& hosts() const { return Host.SecureAccessHost; }
  std::string issuer() const { return Issuer.GetTvxCertIss(); }
};

// The remote-access checks by target type, for the flag set.
Result<void> verifyTVXParameters(RotatedTVXArgs& tvx, std::string_view targetType);
// The remote-access record the flag set gives.
void updateTvxDetails(const RotatedTVXArgs& tvx, types::Trellant& t, std::string_view targetType);

// ---- gateway-create-rotated-secret ---------------------------------------------------

struct createRotatedSecret : client::Command<createRotatedSecret>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Aliaser,
                             client::Hidden,
                             rsImpl,
                             client::Profile,
                             client::Cmd {
  std::string RsName;
  std::string TargetName;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  std::string Key;
  std::string AutoRotate;
  std::string RotationInterval;
  int32_t RotationHour = 0;
  std::string RotatorType;
  std::string RotatorCredsType;
  std::string AuthenticationCredentials = std::string(kUseUserCreds);
  std::string RotatorCustomCmd;
  std::string SSHUsername;
  std::string SSHPassword;
  std::string ApiId;
  std::string ApiKey;
  std::string GraceRotation;
  std::string RotatedUsername;
  std::string RotatedPassword;
  std::string SamePassword;
  std::string UserDn;
  std::string UserAttribute;
  std::string ApplicationId;
  std::string CustomPayload;
  std::string StorageAccountKeyName;
  GcpServiceAccountKey Gcp;
  std::string GcpServiceAccountEmail;
  std::string GcpServiceAccountKeyId;
  std::string PasswordLength;
  RotatedTVXArgs Tvx;
  client::LockOnReadFlag LockOnRead;
  client::RotateOnUnlockFlag RotateOnUnlock;
  client::LockTTLFlag LockTTL;
  client::Description Description;
  client::ObjectProtected Protected;

  // Set by PreRun; never relayed.
  bool graceRotationBool = false;
  bool SamePasswordBoolean = false;
  std::optional<int64_t> passwordLength;
  const flatRotatorTypeRow* row = nullptr;
  bool cliContext = true;
  std::optional<rotatedSecretCreateOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "gateway-create-rotated-secret"; }
  std::string Endpoint() const { return "gateway-create-rotated-secret"; }
  std::vector<std::string> Alias() const override { return {"create-rotated-secret"}; }
  std::string Desc() const override {
    return "Creates a new rotated secret item. [Deprecated: Use rotated-secret create commands]";
  }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

  // The input the gateway is sent.
  Result<types::CreateRotatedSecretInput> buildInput(sdk::Client* client, bool curl);

 private:
  Result<void> prepareByType(bool curl);
  Result<std::optional<types::RotatedSecretValue>> valueByType() const;
};

// ---- update-rotated-secret -----------------------------------------------------------

// The remote-access flags of the flat update: absent flags leave the stored
// settings as they are.
struct UpdateRotatedTvxParams {
  client::TvxEnabled Enabled;
  client::TvxRotateAfterDisconnect RotateAfterDisconnect;
  client::TvxLockDuringTvxSession LockDuringSession;
  client::TvxBastionIssuer Issuer;
  client::TvxWebCategory Web;
  client::TvxURL URL;
  client::TvxHost Host;
  client::TvxDBName DBName;
  client::TvxSchema Schema;
  client::TvxAwsAccountId AwsAccountId;
  client::TvxDomain Domain;
  client::TvxOverrideUser RdpUser;
  client::TvxAllowProvidingExternalUserUpdate AllowExternalUser;
  client::TvxConcurrentConnections Concurrent;
  client::TvxHostProvider HostProvider;
  client::TvxTargetNames Targets;
  client::TvxBoolParamsUpdate Bools;
  std::string AwsRegion;

  void Reflect(reflect::Fields& f);
  const std::vector<std::string>& hosts() const { return Host.SecureAccessHost; }
  const std::vector<std::string>& targets() const { return Targets.TargetNames; }
  std::string issuer() const { return Issuer.GetTvxCertIss(); }

  // Whether any remote-access flag was given.
  bool tvxInputProvided() const;
  // The given flags laid over the record.
  Result<void> overlayTvxCliFields(types::Trellant& t);
  // The settings to send (the stored ones with the flags laid over them);
  // none when no flag was given.
  Result<std::optional<types::Trellant>> buildTvxParams(sdk::Client* client, const types::Item& item);

 private:
  Result<void> verifyAndApplyRotatorTvx(sdk::Client* client, const types::Item& item, types::Trellant& t);
};

// The target association whose target the item rotates against: the first
// that is neither remote-access nor provisioning, else the first
// remote-access one.
Result<types::ItemTargetAssociation> flatRotationTargetAssociation(const types::Item& item);

struct updateRotatedSecret : client::Command<updateRotatedSecret>,
                             client::RunnerCommand,
                             client::PreRunner,
                             client::Outputter,
                             client::Hidden,
                             rsImpl,
                             client::Profile,
                             client::Cmd {
  std::string RsName;
  client::GatewayURL GatewayURL;
  client::LockOnReadFlag LockOnRead;
  client::RotateOnUnlockFlag RotateOnUnlock;
  client::LockTTLFlag LockTTL;
  std::string NewName;
  std::vector<std::string> AddTags;
  std::vector<std::string> RemoveTags;
  std::string AutoRotate;
  std::string RotationInterval;
  int32_t RotationHour = 0;
  std::string RotatorCredsType;
  std::string RotatorCustomCmd;
  std::string Key;
  std::string SSHUsername;
  std::string SSHPassword;
  std::string ApiId;
  std::string ApiKey;
  std::string GraceRotation;
  std::string RotatedUsername;
  std::string RotatedPassword;
  std::string SamePassword;
  std::string UserDn;
  std::string UserAttribute = "cn";
  std::string CustomPayload;
  GcpServiceAccountKey Gcp;
  std::string StorageAccountKeyName;
  bool NewVersion = false;
  UpdateRotatedTvxParams Tvx;
  client::NewDescription Description;
  client::KeepVersion KeepVersion;

  bool graceRotationBool = false;
  bool SamePasswordBoolean = false;
  bool isCli = false;
  bool cliContext = true;
  std::optional<rotatedSecretUpdateOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update-rotated-secret"; }
  std::string Endpoint() const { return "update-rotated-secret"; }
  std::string Desc() const override { return "Update rotated secret. [Deprecated: Use rotated-secret update commands]"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;

 private:
  Result<void> checkByStoredType(std::string_view stored, std::string_view creds);
  Result<std::optional<types::RotatedSecretValue>> newValue(std::string_view stored, bool curl);
};

// The flat commands, each with its alias.
void registerFlatRotatedSecretCommands(client::Registry& r);

}  // namespace morvelin::commands
