// The remote-access (TVX) flags of rotated secrets: the session flags every
// set starts with (RsCommonTvxParams), the database sets, their checks, the
// remote-access record they build, the session settings of that record
// (setTvxSessionParams) and the two checks the older flat commands share.
// Remote access is on only for the exact word "true"; otherwise no check
// runs and no record is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "client/commands/common/secure_access.h"
#include "client/tvx_blocks.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/remote_access.h"

namespace morvelin::commands {

struct RsCommonTvxParams {
  client::TvxEnabled TvxEnabled;
  client::TvxRotateAfterDisconnect TvxRotateAfterDisconnect;
  client::TvxLockDuringTvxSession TvxLockDuringTvxSession;

  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(TvxEnabled);
    MV_EMBED(TvxRotateAfterDisconnect);
    MV_EMBED(TvxLockDuringTvxSession);
  }
  bool Enabled() const { return TvxEnabled.SecureAccessEnabled == "true"; }
  // The rotate-after-disconnect and lock-during-session texts.
  Result<void> validateSession() const;
  // The session settings of a record being built.
  void setSession(types::Trellant& t) const;
};

// Fills the session fields: rotation after a session ends (with its delay)
// and, for a non-empty lock text, the lock during a session. The enable text
// is not read.
void setTvxSessionParams(types::Trellant& t, std::string_view enable, std::string_view rotateAfterDisconnect,
                         std::string_view lockDuringSession);

// "missing required parameter - secure-access-aws-account-id" for an empty id.
Result<void> verifyRotatorAwsTvxParams(const std::string& accountId);
// Hosts first; then, with web access or an issuer, the database name;
// without either, "missing required parameter for Trellant:
// secure-access-bastion-issuer or enable secure-access-web".
Result<void> verifyRotatorDbTvxParams(const std::vector<std::string>& hosts, bool web,
                                      const std::string& issuer, const std::string& dbName);

struct rsNoTvxFlags {
  void Reflect(reflect::Fields&) {}
};

// The database sets: the session flags, the hosts and the database name,
// then (by kind) web access, the certificate issuer and the schema.
template <bool Web, bool Issuer, bool Schema>
struct RsDbTvxParamsOf {
  RsCommonTvxParams Common;
  client::TvxHost TvxHost;
  client::TvxDBName TvxDBName;
  std::conditional_t<Web, client::TvxWebCategory, rsNoTvxFlags> TvxWebCategory;
  std::conditional_t<Issuer, client::TvxBastionIssuer, rsNoTvxFlags> TvxBastionIssuer;
  std::conditional_t<Schema, client::TvxSchema, rsNoTvxFlags> TvxSchema;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("RsCommonTvxParams", Common);
    MV_EMBED(TvxHost);
    MV_EMBED(TvxDBName);
    if constexpr (Web) MV_EMBED(TvxWebCategory);
    if constexpr (Issuer) MV_EMBED(TvxBastionIssuer);
    if constexpr (Schema) MV_EMBED(TvxSchema);
  }

  bool Enabled() const { return Common.Enabled(); }
  std::string issuer() const {
    if constexpr (Issuer) {
      return TvxBastionIssuer.GetTvxCertIss();
    } else {
      return "";
    }
  }
  bool web() const {
    if constexpr (Web) {
      return TvxWebCategory.SecureAccessWebCategory;
    } else {
      return false;
    }
  }

  // Only when enabled: hosts, the database name, then the session texts.
  Result<void> validateTvxParams() const {
    if (!Enabled()) return {};
    if (TvxHost.SecureAccessHost.empty()) return Fail("missing required parameter - secure-access-host");
    if (TvxDBName.SecureAccessDBName.empty())
      return Fail("missing required parameter - secure-access-db-name");
    return Common.validateSession();
  }
  // The kinds with an issuer: when enabled, web access or an issuer.
  Result<void> validateIssuer() const {
    if constexpr (Issuer) {
      if (Enabled() && !web() && issuer().empty()) {
        return Fail(
            "missing required parameter for Trellant: secure-access-certificate-issuer or enable "
            "secure-access-web");
      }
    }
    return {};
  }
  // The record to send; none unless enabled.
  std::optional<types::Trellant> build() const {
    if (!Enabled()) return std::nullopt;
    types::Trellant t;
    t.Enable = true;
    if constexpr (Web) t.AccessWebCategory = web();
    t.DbName = TvxDBName.SecureAccessDBName;
    t.Host = TvxHost.SecureAccessHost;
    if constexpr (Schema) t.Schema = TvxSchema.SecureAccessSchema;
    if constexpr (Issuer) {
      t.BastionIssuer = issuer();
      if (!t.BastionIssuer.empty()) t.AccessCliCategory = true;
    }
    Common.setSession(t);
    return t;
  }
};

using RsDbTvxParams = RsDbTvxParamsOf<true, false, false>;
using RsMysqlTvxParams = RsDbTvxParamsOf<true, true, false>;
using RsMssqlTvxParams = RsDbTvxParamsOf<true, true, true>;
using RsPostgresqlTvxParams = RsDbTvxParamsOf<true, true, true>;
using RsOracledbTvxParams = RsDbTvxParams;
using RsRedshiftTvxParams = RsDbTvxParamsOf<false, false, false>;

// The AWS set: the session flags, the certificate issuer (the hidden older
// flag counts when the current one is empty), the account id, the region and
// the native command-line switch.
struct RsAwsTvxParams {
  RsCommonTvxParams Common;
  client::TvxBastionIssuer TvxBastionIssuer;
  client::TvxAwsAccountId TvxAwsAccountId;
  client::TvxAwsRegionGeneral TvxAwsRegion;
  client::TvxAwsNativeCli TvxAwsNativeCli;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("RsCommonTvxParams", Common);
    MV_EMBED(TvxBastionIssuer);
    MV_EMBED(TvxAwsAccountId);
    MV_EMBED(TvxAwsRegion);
    MV_EMBED(TvxAwsNativeCli);
  }
  bool Enabled() const { return Common.Enabled(); }
  // Only when enabled: the session texts, then the account id.
  Result<void> validateTvxParams() const {
    if (!Enabled()) return {};
    MORVELIN_TRY_VOID(Common.validateSession());
    return verifyRotatorAwsTvxParams(TvxAwsAccountId.SecureAccessAccountId);
  }
  Result<void> validateIssuer() const { return {}; }
  std::optional<types::Trellant> build() const {
    if (!Enabled()) return std::nullopt;
    types::Trellant t;
    t.Enable = true;
    t.AwsAccountId = TvxAwsAccountId.SecureAccessAccountId;
    t.AwsRegion = TvxAwsRegion.AwsRegion.empty() ? "us-east-2" : TvxAwsRegion.AwsRegion;
    t.AwsNativeCli = TvxAwsNativeCli.SecureAccessAwsNativeCli;
    t.BastionIssuer = TvxBastionIssuer.GetTvxCertIss();
    t.AccessCliCategory = !t.BastionIssuer.empty();
    Common.setSession(t);
    return t;
  }
};

// Isolated browsing and the web proxy exclude each other; web access needs
// the URL the secrets are injected into.
Result<void> validateTvxWebAccess(bool web, const std::string& url, bool isolated, bool webProxy);

// Web access with its URL, isolation and proxy; the switch's default is its
// block's (off, or on for SSH hosts).
template <class Web>
struct TvxWebAccessOf {
  Web TvxWebCategory;
  client::TvxURL TvxURL;
  client::TvxIsolated TvxIsolated;
  client::TvxWebProxy TvxWebProxy;

  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(TvxWebCategory);
    MV_EMBED(TvxURL);
    MV_EMBED(TvxIsolated);
    MV_EMBED(TvxWebProxy);
  }
  Result<void> validate() const {
    return validateTvxWebAccess(TvxWebCategory.SecureAccessWebCategory, TvxURL.SecureAccessURL,
                                TvxIsolated.SecureAccessIsolated, TvxWebProxy.SecureAccessWebProxy);
  }
  void set(types::Trellant& t) const {
    t.AccessWebCategory = TvxWebCategory.SecureAccessWebCategory;
    t.URL = TvxURL.SecureAccessURL;
    t.Isolated = TvxIsolated.SecureAccessIsolated;
    t.WebProxy = TvxWebProxy.SecureAccessWebProxy;
  }
};
using TvxAzureParams = TvxWebAccessOf<client::TvxWebCategory>;

// Azure: web access.
struct RsAzureTvxParams {
  RsCommonTvxParams Common;
  TvxAzureParams Web;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("RsCommonTvxParams", Common);
    f.Embed("TvxAzureParams", Web);
  }
  bool Enabled() const { return Common.Enabled(); }
  Result<void> validateTvxParams() const;
  Result<void> validateIssuer() const { return {}; }
  std::optional<types::Trellant> build() const;
};

// The RDP settings of the host kinds: domain, user, the external-user switch
// and where the hosts come from.
struct TvxRdpParams {
  client::TvxDomainRotator TvxDomain;
  client::TvxOverrideUser TvxOverrideUser;
  client::TvxAllowProvidingExternalUser TvxAllowProvidingExternalUser;
  TvxTargetProviderParams TargetProvider;

  void Reflect(reflect::DeferredFields auto& f) {
    MV_EMBED(TvxDomain);
    MV_EMBED(TvxOverrideUser);
    MV_EMBED(TvxAllowProvidingExternalUser);
    f.Embed("TvxTargetProviderParams", TargetProvider);
  }
  const std::string& domain() const { return TvxDomain.SecureAccessDomain; }
  const std::string& user() const { return TvxOverrideUser.SecureAccessOverrideUser; }
  bool domainOrUserGiven() const { return !domain().empty() || !user().empty(); }
  // A record that is on, with the hosts and these settings.
  types::Trellant hostRecord(const client::TvxHost& hosts) const;
};

// The provider the host check resolved (empty when it did not run), the
// hosts restriction and the target names, into a record.
void setTvxTargetProvider(types::Trellant& t, const TvxTargetProviderParams& p);

// SSH hosts: a CLI or RDP session, web access on by default, and which
// credential of the secret an SSH session uses.
struct RsSshTvxParams {
  RsCommonTvxParams Common;
  client::TvxAccessTargetType TvxAccessTargetType;
  client::TvxBastionIssuer TvxBastionIssuer;
  client::TvxHost TvxHost;
  TvxRdpParams Rdp;
  client::TvxSSHUser TvxSSHUser;
  client::TvxSSHCategory TvxSSHCategory;
  TvxWebAccessOf<client::TvxWebCategoryAsDefault> Web;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("RsCommonTvxParams", Common);
    MV_EMBED(TvxAccessTargetType);
    MV_EMBED(TvxBastionIssuer);
    MV_EMBED(TvxHost);
    f.Embed("TvxRdpParams", Rdp);
    MV_EMBED(TvxSSHUser);
    MV_EMBED(TvxSSHCategory);
    f.Embed("TvxWebAccess", Web);
  }
  bool Enabled() const { return Common.Enabled(); }
  const std::string& targetType() const { return TvxAccessTargetType.SecureAccessTargetType; }
  // The session texts; the host check (for an RDP target only with a
  // domain or user); hosts unless they come from targets.
  Result<void> validateTvxParams();
  Result<void> validateIssuer() const { return {}; }
  std::optional<types::Trellant> build() const;
  // The access category and the credential kind, which need the rotator
  // type.
  Result<void> completeRecord(types::Trellant& t, std::string_view rotatorType) const;
};

// Windows hosts: RDP sessions.
struct RsWindowsTvxParams {
  RsCommonTvxParams Common;
  client::TvxHost TvxHost;
  TvxRdpParams Rdp;
  client::TvxBastionIssuer TvxBastionIssuer;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("RsCommonTvxParams", Common);
    MV_EMBED(TvxHost);
    f.Embed("TvxRdpParams", Rdp);
    MV_EMBED(TvxBastionIssuer);
  }
  bool Enabled() const { return Common.Enabled(); }
  // The host check only with a domain or user; the session texts.
  Result<void> validateTvxParams();
  Result<void> validateIssuer() const { return {}; }
  std::optional<types::Trellant> build() const;
};

// LDAP directories: RDP and web sessions with the directory account.
struct RsLdapTvxParams {
  RsCommonTvxParams Common;
  client::TvxDomainRotator TvxDomain;
  TvxWebAccessOf<client::TvxWebCategory> Web;
  TvxTargetProviderParams TargetProvider;
  client::TvxHost TvxHost;
  client::TvxBastionIssuer TvxBastionIssuer;

  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("RsCommonTvxParams", Common);
    MV_EMBED(TvxDomain);
    f.Embed("TvxWebAccess", Web);
    f.Embed("TvxTargetProviderParams", TargetProvider);
    MV_EMBED(TvxHost);
    MV_EMBED(TvxBastionIssuer);
  }
  bool Enabled() const { return Common.Enabled(); }
  // The domain, the web checks, the host check, the session texts.
  Result<void> validateTvxParams();
  Result<void> validateIssuer() const { return {}; }
  std::optional<types::Trellant> build() const;
};

// Snowflake has no remote-access flags.
struct RsSnowflakeTvxParams {
  void Reflect(reflect::Fields&) {}
  bool Enabled() const { return false; }
  Result<void> validateTvxParams() const { return {}; }
  Result<void> validateIssuer() const { return {}; }
  std::optional<types::Trellant> build() const { return std::nullopt; }
};
// The kinds without remote access (Alibaba Cloud) share it.
using RsNoTvxParams = RsSnowflakeTvxParams;

}  // namespace morvelin::commands
