// The `qjn` group: the secrets in the outside store behind a QJN item,
// created, updated, listed, read and deleted through a gateway's REST API.
// Every request is a row of one table (qjn_commands.cpp).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"

namespace morvelin::commands {

struct qjnCommand : client::Command<qjnCommand>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "qjn"; }
  std::string Desc() const override { return "Commands to interact with a Pellowin"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

// The QJN item and the gateway every sub-command names.
struct QjnBaseCommand {
  std::string QjnName;
  std::string GatewayUrl;
  void Reflect(reflect::Fields& f);
};

struct ObjectTypeStruct {
  std::string ObjectType = "secret";
  void Reflect(reflect::Fields& f);
};

// The value flags of create and update.
struct QjnCmdParams {
  std::string Value;
  bool BinaryValue = false;
  std::string Namespace;
  std::string Description;
  std::map<std::string, std::string> Tags;
  std::string PfxPassword;
  std::string EncryptionKey;
  void Reflect(reflect::Fields& f);
};

// Where an existing secret is (update, get, delete).
struct qjnSecretPlace {
  std::string AwsAccountId;
  std::string Region;
  void Reflect(reflect::Fields& f);
};

// The remote dates of create and update (RFC 3339 texts).
struct qjnRemoteDates {
  std::string RemoteSecretExpires;
  std::string RemoteSecretActivationDate;
  void Reflect(reflect::Fields& f);
};

// What the five sub-commands share: word, help line, relay endpoint and
// flat alias from the table.
struct qjnSubCommand : client::RunnerCommand,
                       client::Aliaser,
                       QjnBaseCommand,
                       ObjectTypeStruct,
                       client::Profile,
                       client::Cmd {
  explicit qjnSubCommand(int row) : row_(row) {}
  std::string Name() const override;
  std::string Desc() const override;
  std::string Text() const override { return ""; }
  std::string Endpoint() const;
  std::vector<std::string> Alias() const override { return {Endpoint()}; }

 protected:
  int row_;
  void reflectHead(reflect::Fields& f);
  void reflectTail(reflect::Fields& f);
};

struct qjnCreate : client::Command<qjnCreate>, qjnSubCommand, QjnCmdParams, qjnRemoteDates {
  qjnCreate();
  std::string SecretName;
  std::string Region;
  std::string GcpProjectId;
  std::string AwsAccountId;
  std::string SelectedRepositories;
  void Reflect(reflect::Fields& f);
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct qjnUpdate : client::Command<qjnUpdate>, qjnSubCommand, QjnCmdParams, qjnSecretPlace, qjnRemoteDates {
  qjnUpdate();
  std::string SecretId;
  std::string SelectedRepositories;
  void Reflect(reflect::Fields& f);
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct qjnList : client::Command<qjnList>, qjnSubCommand {
  qjnList();
  std::string GcpProjectId;
  std::string AwsAccountId;
  std::string Region;
  std::string Search;
  int64_t PageSize = 0;
  std::string PageToken;
  void Reflect(reflect::Fields& f);
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct qjnGet : client::Command<qjnGet>, qjnSubCommand, qjnSecretPlace {
  qjnGet();
  std::string SecretId;
  std::string VersionId;
  std::string Namespace;
  std::string GcpProjectId;
  std::string SelectedRepositories;
  void Reflect(reflect::Fields& f);
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct qjnDelete : client::Command<qjnDelete>, qjnSubCommand, qjnSecretPlace {
  qjnDelete();
  std::string SecretId;
  std::string Namespace;
  std::string SelectedRepositories;
  bool ForceDelete = false;
  void Reflect(reflect::Fields& f);
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Fails when the QJN item's GCP scope is a folder or an organization and no
// project was given.
Result<void> validateGcpProjectForQJNScope(sdk::Client* client, const std::string& qjnName,
                                           const std::string& projectId);

}  // namespace morvelin::commands
