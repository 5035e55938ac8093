// target create aerospike and target update aerospike: a self-managed
// Aerospike cluster (admin user and password) or an Aerospike Cloud cluster
// (cluster id and API key pair), with optional TLS and mutual TLS. The
// commands fill the details record themselves and send a sub-type that
// tells the two deployments apart.
#pragma once

#include <optional>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/targets/target_commands.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/target_details.h"

namespace morvelin::commands {

struct AerospikeTargetParams {
  bool Cloud = false;
  std::string Hostname;
  std::string Port;
  std::string Namespace;
  std::string AdminUsername;
  std::string Password;
  std::string ClusterID;
  std::string APIKeyID;
  std::string APIKeySecret;
  bool SSL = false;
  std::string SSLCertificate;
  std::string SSLCertificateFilePath;
  bool EnableMTLS = false;
  std::string ClientCertificate;
  std::string ClientCertificateFilePath;
  std::string ClientPrivateKey;
  std::string ClientPrivateKeyFilePath;
  std::string DBServerName;
  std::string SkipServerNameValidation;
  void Reflect(reflect::Fields& f);

  // Cloud and self-managed flags are not mixed.
  Result<void> validateMutuallyExclusiveParams() const;
  // Reads the named files into their value flags as base64; none in relay
  // context.
  Result<void> resolveFileParams(bool curl);
  // Asks for the deployment's missing secret outside relay context.
  Result<void> promptSensitiveParams(bool curl, bool& showWarning);
  // The three steps in their order.
  Result<void> preRun(bool curl, bool& showWarning);
  // The details record, checked by the aerospike row (which sets a missing
  // port).
  Result<types::TargetTypeDetailsInput> details() const;
  std::string subType() const { return Cloud ? "aerospike-cloud" : "aerospike-self"; }
};

struct targetCreateAerospike : client::Command<targetCreateAerospike>,
                               client::RunnerCommand,
                               client::PreRunner,
                               client::Outputter,
                               client::Profile,
                               client::Cmd {
  std::string TargetName;
  AerospikeTargetParams Params;
  std::string ProtectionKey;
  client::DescriptionWrapper Description;
  client::TargetGeneralDetails General;
  client::ObjectProtected Protected;
  bool showWarning = false;
  bool cliContext = true;
  std::optional<targetCreateOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "aerospike"; }
  std::string Endpoint() const { return "target-create-aerospike"; }
  std::string Desc() const override { return "Creates a new Aerospike target"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct targetUpdateAerospike : client::Command<targetUpdateAerospike>,
                               client::RunnerCommand,
                               client::PreRunner,
                               client::Outputter,
                               client::Profile,
                               client::Cmd {
  std::string TargetName;
  std::string NewTargetName;
  AerospikeTargetParams Params;
  client::TargetNewDescription Description;
  client::TargetGeneralDetails General;
  client::ObjectProtected Protected;
  std::string ProtectionKey;
  client::KeepVersion Keep;
  bool showWarning = false;
  bool cliContext = true;
  std::optional<targetUpdateOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "aerospike"; }
  std::string Endpoint() const { return "target-update-aerospike"; }
  std::string Desc() const override { return "Updates an existing Aerospike target"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
