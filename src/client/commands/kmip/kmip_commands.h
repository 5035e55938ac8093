// The KMIP administration commands of a gateway: the server (environment),
// its clients and its certificate authorities. Each command is a row of the
// table in kmip_steps.cpp (word, help line, request) plus its flags, its
// request body and what it prints or writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/expiration_events.h"
#include "client/commands/kmip/kmip_records.h"
#include "client/commands/kmip/kmip_steps.h"
#include "client/interfaces.h"
#include "client/profile.h"

namespace morvelin::commands {

// The part every KMIP command shares: its word, help line and relay
// endpoint from the table, the public-gateway refusal and the common flags.
struct kmipBase : client::RunnerCommand,
                  client::BlockOnPublicGatewayInterface,
                  client::GatewayURL,
                  client::Profile,
                  client::Cmd {
  explicit kmipBase(std::string_view word) : row(&kmipRow(word)) {}
  const kmipCommandRow* row;

  std::string Name() const override { return row->name; }
  std::string Desc() const override { return row->desc; }
  std::string Text() const override { return ""; }
  std::string Endpoint() const { return row->name; }
  void BlockOnPublicGatewayImpl() override {}

 protected:
  void reflectBases(reflect::Fields& f);
  // validateGatewayUrl on the flag; its error unchanged.
  Result<std::string> gateway();
  // The command's own request.
  template <class Reply>
  Result<Reply> call(sdk::Client* client, const std::string& url, ReqBody body, const urlx::Values* query = nullptr) {
    return kmipCall<Reply>(row->request, client, url, query, body);
  }
};

// The commands that choose one existing client by --name or --client-id.
struct kmipClientChoice {
  std::string ClientName;
  std::string ClientID;
  void reflectChoice(reflect::Fields& f);
  // `missing` when both are empty.
  Result<void> requireChoice(const char* missing) const;
};

// The client details the gateway holds (getKMIPClient).
Result<KMIPClientGetResponse> getKMIPClient(sdk::Client* client, const std::string& gatewayUrl,
                                            const std::string& id, const std::string& name);

// ---- the server ---------------------------------------------------------------------

struct kmipServerSetup : client::Command<kmipServerSetup>,
                         kmipBase,
                         client::PreRunner,
                         client::PostRunner,
                         client::Outputter,
                         ExpirationEventsParams {
  kmipServerSetup() : kmipBase("kmip-server-setup") {}
  std::string Hostname;
  int64_t CertificateTTL = 90;
  std::string Root;
  std::string OutputFileFolder;
  std::vector<types::CertificateExpirationEvent> parsedExpirationEvents;
  std::optional<kmipServerSetupOutput> out;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct kmipDescribeServer : client::Command<kmipDescribeServer>, kmipBase, client::Outputter {
  kmipDescribeServer() : kmipBase("kmip-describe-server") {}
  std::optional<kmipDescribeServerOutput> out;
  void Reflect(reflect::DeferredFields auto& f) { reflectBases(f); }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct kmipServerUpdate : client::Command<kmipServerUpdate>,
                          kmipBase,
                          client::PreRunner,
                          client::Outputter,
                          ExpirationEventsParams {
  kmipServerUpdate() : kmipBase("kmip-server-update") {}
  std::vector<types::CertificateExpirationEvent> parsedExpirationEvents;
  std::optional<kmipUpdatedOutput> out;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Moves every KMIP item under the server's root: a blank new root is refused.
struct kmipMoveServer : client::Command<kmipMoveServer>, kmipBase, client::PreRunner, client::ActsUnderAPath {
  kmipMoveServer() : kmipBase("kmip-server-move") {}
  std::string NewRoot;
  std::vector<client::PathActedUnder> PathsActedUnder() const override { return {{"--new-root", NewRoot, "", true}}; }
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override { return {}; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct kmipSetServerState : client::Command<kmipSetServerState>, kmipBase, client::PreRunner {
  kmipSetServerState() : kmipBase("kmip-set-server-state") {}
  std::string State;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct kmipRenewServerCertificate : client::Command<kmipRenewServerCertificate>, kmipBase, client::Outputter {
  kmipRenewServerCertificate() : kmipBase("kmip-renew-server-certificate") {}
  std::optional<kmipRenewServerCertificateOutput> out;
  void Reflect(reflect::DeferredFields auto& f) { reflectBases(f); }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct kmipDeleteServer : client::Command<kmipDeleteServer>, kmipBase, client::PreRunner {
  kmipDeleteServer() : kmipBase("kmip-server-delete") {}
  void Reflect(reflect::DeferredFields auto& f) { reflectBases(f); }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override { return {}; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// ---- the clients --------------------------------------------------------------------

// kmip-create-client and kmip-renew-client-certificate: the key and
// certificate files and the text that ends both outputs.
// The client's new private key is the gateway's reply alone: a failure after
// the request keeps the record (HandsOverSecret), and with no files written
// the text output prints the key and the certificate.
struct kmipClientCertificateFiles : client::HandsOverSecret {
  std::string OutputFileFolder;
  std::optional<kmipClientCertificateOutput> out;
  bool filesWritten = false;
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  // Before the request: with an output folder, `name` (or `id` when it is
  // empty) can name the files, suffixes included, and nothing but a regular
  // file stands where they go.
  Result<void> checkClientFiles(const std::string& name, const std::string& id) const;
  // The files named after `name`, or after the client id when it is empty.
  client::RunResult writeClientFiles(const std::string& name, const std::string& fallbackID);
  Result<void> printClientFiles(cli::Context& fctx) const;
};

struct kmipCreateClient : client::Command<kmipCreateClient>,
                          kmipBase,
                          client::PreRunner,
                          client::PostRunner,
                          client::Outputter,
                          kmipClientCertificateFiles,
                          ExpirationEventsParams {
  kmipCreateClient() : kmipBase("kmip-create-client") {}
  std::string ClientName;
  int64_t CertificateTTL = 90;
  std::string ActivateKeysOnCreation = "false";
  bool activateKeys = false;
  std::vector<types::CertificateExpirationEvent> parsedExpirationEvents;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct kmipDescribeClient : client::Command<kmipDescribeClient>, kmipBase, client::PreRunner, kmipClientChoice {
  kmipDescribeClient() : kmipBase("kmip-describe-client") {}
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct kmipListClients : client::Command<kmipListClients>, kmipBase {
  kmipListClients() : kmipBase("kmip-list-clients") {}
  void Reflect(reflect::DeferredFields auto& f) { reflectBases(f); }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct kmipClientUpdate : client::Command<kmipClientUpdate>,
                          kmipBase,
                          client::PreRunner,
                          client::Outputter,
                          kmipClientChoice,
                          ExpirationEventsParams {
  kmipClientUpdate() : kmipBase("kmip-client-update") {}
  std::vector<types::CertificateExpirationEvent> parsedExpirationEvents;
  std::optional<kmipUpdatedOutput> out;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct kmipDeleteClient : client::Command<kmipDeleteClient>, kmipBase, client::PreRunner, kmipClientChoice {
  kmipDeleteClient() : kmipBase("kmip-delete-client") {}
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct kmipClientSetRule : client::Command<kmipClientSetRule>, kmipBase, client::PreRunner, kmipClientChoice {
  kmipClientSetRule() : kmipBase("kmip-client-set-rule") {}
  std::string Path;
  std::vector<std::string> Capability;
  std::string Text() const override;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct kmipClientDeleteRule : client::Command<kmipClientDeleteRule>, kmipBase, client::PreRunner, kmipClientChoice {
  kmipClientDeleteRule() : kmipBase("kmip-client-delete-rule") {}
  std::string Path;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct kmipRenewClientCertificate : client::Command<kmipRenewClientCertificate>,
                                    kmipBase,
                                    client::PreRunner,
                                    client::PostRunner,
                                    client::Outputter,
                                    client::Aliaser,
                                    kmipClientChoice,
                                    kmipClientCertificateFiles {
  kmipRenewClientCertificate() : kmipBase("kmip-renew-client-certificate") {}
  int64_t CertificateTTL = 0;
  std::vector<std::string> Alias() const override { return {"kmip-renew-client"}; }
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// ---- the certificate authorities ----------------------------------------------------

struct kmipListCAs : client::Command<kmipListCAs>, kmipBase, client::Outputter {
  kmipListCAs() : kmipBase("kmip-list-cas") {}
  std::optional<kmipListCAsOutput> out;
  void Reflect(reflect::DeferredFields auto& f) { reflectBases(f); }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct kmipGetCABundle : client::Command<kmipGetCABundle>,
                         kmipBase,
                         client::PreRunner,
                         client::PostRunner,
                         client::Outputter {
  kmipGetCABundle() : kmipBase("kmip-get-ca-bundle") {}
  std::string OutputFileFolder;
  std::optional<kmipGetCABundleOutput> out;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct kmipRotateCA : client::Command<kmipRotateCA>,
                      kmipBase,
                      client::PreRunner,
                      client::PostRunner,
                      client::Outputter {
  kmipRotateCA() : kmipBase("kmip-rotate-ca") {}
  int64_t CertificateTTL = 3650;
  std::string OutputFileFolder;
  std::optional<kmipRotateCAOutput> out;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  client::RunResult PostRun(const client::CurlOutput* reply) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct kmipSunsetCA : client::Command<kmipSunsetCA>, kmipBase, client::PreRunner, client::Outputter {
  kmipSunsetCA() : kmipBase("kmip-sunset-ca") {}
  std::string CAID;
  int64_t GracePeriod = 0;
  bool Force = false;
  std::optional<kmipCAIDOutput> out;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
