// The flat gateway administration commands and the certificate store:
// cluster listing and deletion, the whole configuration document, the
// rotated secrets a gateway serves, the LDAP auth configuration, the
// certificate store and the gateway's own TLS certificate.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/commands/gateway/config_part.h"
#include "client/commands/gateway/gateway_tree.h"
#include "client/profile.h"

namespace morvelin::commands {

// A flat command of this family: its name is its endpoint, no long help.
struct gwFlatCommand : client::RunnerCommand {
  std::string Text() const override { return ""; }
};

struct listGateways : client::Command<listGateways>, gwFlatCommand, client::Profile, client::Cmd {
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "list-gateways"; }
  std::string Desc() const override { return "List of all Gateways in the account"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct deleteGwCluster : client::Command<deleteGwCluster>,
                         gwFlatCommand,
                         client::Outputter,
                         client::Profile,
                         client::Cmd {
  std::string ClusterName;
  bool ForceDeletion = false;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-gateway-cluster"; }
  std::string Desc() const override { return "Delete gateway cluster"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct gatewayGetConfig : client::Command<gatewayGetConfig>,
                          gwFlatCommand,
                          client::BlockOnPublicGatewayInterface,
                          client::Profile,
                          client::Cmd {
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-get-config"; }
  std::string Desc() const override { return "Get gateway configuration details"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayListRotatedSecrets : client::Command<gatewayListRotatedSecrets>,
                                   gwFlatCommand,
                                   client::BlockOnPublicGatewayInterface,
                                   client::Hidden,
                                   client::Profile,
                                   client::Cmd {
  client::GatewayURL gateway;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  void Hide() override {}
  std::string Name() const override { return "gateway-list-rotated-secrets"; }
  std::string Desc() const override {
    return "List available rotated secrets. [Deprecated: Use rotated-secret list command]";
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

// ---- LDAP auth configuration -------------------------------------------------

struct gatewayGetLdapAuthConfig : client::Command<gatewayGetLdapAuthConfig>,
                                  gwFlatCommand,
                                  client::BlockOnPublicGatewayInterface,
                                  client::Outputter,
                                  client::Profile,
                                  client::Cmd {
  client::GatewayURL gateway;
  std::optional<voduv::LdapConfigPart> out;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-get-ldap-auth-config"; }
  std::string Desc() const override { return "Gets Ldap Auth config"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct GatewayUpdateLdapAuthConfigParams {
  std::string LdapEnable, AuthMethodAccessId, AuthMethodSigningKey, AuthMethodSigningKeyFile, LdapUrlAddress,
      LdapCACert, LdapCACertFile;
  bool LdapAnonymousSearchV2 = false, LdapAnonymousSearch = false;
  std::string BindDn, BindDnPassword, UserDn, UserAttribute, GroupDn, GroupFilter, GroupAttr;
  // The anonymous-search value given on the command line, if any.
  std::optional<bool> anonymousSearch;
  void Reflect(reflect::Fields& f);
};

struct gatewayUpdateLdapAuthConfig : client::Command<gatewayUpdateLdapAuthConfig>,
                                     gwFlatCommand,
                                     client::BlockOnPublicGatewayInterface,
                                     client::PreRunner,
                                     client::Outputter,
                                     client::Profile,
                                     client::Cmd {
  GatewayUpdateLdapAuthConfigParams params;
  client::GatewayURL gateway;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-update-ldap-auth-config"; }
  std::string Desc() const override { return "Updates Ldap Auth config"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

// ---- certificate store and TLS certificate -----------------------------------

struct gatewayGetCertificateStore : client::Command<gatewayGetCertificateStore>,
                                    gwConfigImpl,
                                    client::Hidden,
                                    client::Outputter,
                                    client::Profile,
                                    client::Cmd {
  client::GatewayURL gateway;
  std::optional<voduv::CaCertificatesConfigPart> out;
  void Reflect(reflect::Fields& f);
  void Hide() override {}
  std::string Name() const override { return "certificate-store"; }
  std::string Desc() const override { return "Command to get certificates store configuration"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct gatewayUpdateCertificateStore : client::Command<gatewayUpdateCertificateStore>,
                                       gwConfigImpl,
                                       client::PreRunner,
                                       client::Profile,
                                       client::Cmd {
  std::string DisplayName, CertificatePath, CertificateData;
  std::vector<std::string> ExpirationEventsInDays;
  client::GatewayURL gateway;
  std::string certificatePem;  // base64 of the PEM text
  std::vector<types::CertificateExpirationEvent> parsedExpirationEvents;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "certificate-store"; }
  std::string Desc() const override { return "Updating Gateway certificates store"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayDeleteCertificateStore : client::Command<gatewayDeleteCertificateStore>,
                                       gwConfigImpl,
                                       client::PreRunner,
                                       client::Profile,
                                       client::Cmd {
  std::string DisplayName;
  std::string GatewayUrl;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "certificate-store"; }
  std::string Desc() const override { return "Updating Gateway certificates store"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct GatewayUpdateTlsCert : client::Command<GatewayUpdateTlsCert>,
                              gwFlatCommand,
                              client::BlockOnPublicGatewayInterface,
                              client::PreRunner,
                              client::Outputter,
                              client::Profile,
                              client::Cmd {
  std::string CertData, CertFile, KeyData, KeyFile;
  std::vector<std::string> ExpirationEventsInDays;
  client::GatewayURL gateway;
  std::string certText, keyText;
  std::vector<types::CertificateExpirationEvent> parsedExpirationEvents;
  bool ran = false;
  void Reflect(reflect::Fields& f);
  void BlockOnPublicGatewayImpl() override {}
  std::string Name() const override { return "gateway-update-tls-cert"; }
  std::string Desc() const override { return "Updates Gateway TLS certificate"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

// The certificate and key texts must load as a TLS key pair; a legacy
// encrypted key is decrypted with an empty passphrase for the check.
Result<void> validateCert(const std::string& certPem, const std::string& keyPem);

}  // namespace morvelin::commands
