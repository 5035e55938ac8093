// The `target update <kind>` commands of the connection, certificate-authority
// and DNS-provider kinds: one line each over targetUpdateCmd (their rows of
// target_kinds.h give the texts, flag order and messages), and the three
// ACME authorities, whose updates keep the stored ACME account. Registered
// by RegisterTargetCommands (target_registry.cpp).
#pragma once

#include "client/commands/targets/service_target_commands.h"
#include "client/commands/targets/target_commands.h"
#include "client/commands/targets/target_params_ca.h"
#include "client/commands/targets/target_params_service.h"

namespace morvelin::commands {

struct targetUpdateHashiVault : targetUpdateCmd<HashiVaultTargetArgs> {};
struct targetUpdateK8s : targetUpdateCmd<NativeK8STargetParams> {};
struct targetUpdateLdap : targetUpdateCmd<LdapUpdateParams> {};
struct targetUpdatePing : targetUpdateCmd<PingTargetDetails> {};
struct targetUpdateRabbitMq : targetUpdateCmd<UpdateRabbitMQTargetDetails> {};
struct targetUpdateSalesforce : targetUpdateCmd<SalesforceTargetArgs> {};
struct targetUpdateSsh : targetUpdateCmd<SshTargetParams> {};
// An omitted --url is sent empty: the update replaces the whole record.
struct targetUpdateWeb : targetUpdateCmd<WebTargetUpdateParams> {};
struct targetUpdateWindows : targetUpdateCmd<WindowsTargetParams> {};
struct targetUpdateOkta : targetUpdateCmd<OktaTargetParams> {};
struct targetUpdateKeycloak : targetUpdateCmd<KeycloakTargetParams> {};
struct targetUpdateF5BigIp : targetUpdateCmd<UpdateF5BigIpTargetDetails> {};
// The anthropic update under a second word; its endpoint stays the anthropic one.
struct targetUpdateClaude : targetUpdateAnthropic {
  std::string Name() const override { return "claude"; }
  std::string Desc() const override { return "Updates an existing Claude (Anthropic) target"; }
};

struct targetUpdateGlobalSign : targetUpdateCmd<GlobalSignTargetArgs> {};
struct targetUpdateGodaddy : targetUpdateCmd<GodaddyGroupTargetArgs> {};
struct targetUpdateZeroSSL : targetUpdateCmd<ZeroSSLTargetArgs> {};
struct targetUpdateSectigo : targetUpdateCmd<SectigoTargetArgs> {};

// ---- the ACME authorities --------------------------------------------------------
//
// PreRun: the kind's defaults, the general checks, the refusal of new binding
// credentials (an account cannot be replaced by an update), the boolean
// flags, and DigiCert's optional CertCentral key. Run: the DNS target's type,
// the details, the required-parameter check, then the shared sequence.

struct targetUpdateLetsEncrypt : targetUpdateCmd<LetsEncryptTargetParams> {
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

// The account's contact e-mail is changed at the authority once the new
// record is built and checked, then the target is stored; a failed request
// changes the contact back.
struct targetUpdateGoogleTrust : targetUpdateCmd<GoogleTrustTargetParams> {
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

// The target is stored first; the account's contact e-mail is changed after
// both requests succeeded (a target without an account yet changes nothing).
struct targetUpdateDigiCert : targetUpdateCmd<DigiCertTargetParams> {
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
