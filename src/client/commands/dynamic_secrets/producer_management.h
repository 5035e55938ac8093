// Managing the definitions a gateway holds: `dynamic-secret list|get|delete`
// and the hidden flat `gateway-list-producers`, `gateway-get-producer`,
// `gateway-delete-producer`, `gateway-start-producer` and
// `gateway-stop-producer`. Each (but the listings) finds the dynamic
// secret's item id on the platform and sends one request under
// /config/ds_producer with the caller's credentials.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/dynamic_secrets/producer_commands.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"

namespace morvelin::commands {

// One producer of the gateway's listing.
struct ProducerListEntry {
  int64_t ID = 0;
  std::string Name;
  std::string Type;
  bool Active = false;
  bool Init = false;
  std::string FailureMessage;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ID", ID, R"(json:"id")");
    f("Name", Name, R"(json:"name,omitempty")");
    f("Type", Type, R"(json:"type,omitempty")");
    f("Active", Active, R"(json:"active,omitempty")");
    f("Init", Init, R"(json:"init,omitempty")");
    f("FailureMessage", FailureMessage, R"(json:"failure_message,omitempty")");
  }
};

// The listing: the producers, and errors by producer id.
struct GetProducersListReplyObj {
  std::vector<ProducerListEntry> Producers;
  std::map<std::string, std::string> ProducersErrors;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Producers", Producers, R"(json:"producers")");
    f("ProducersErrors", ProducersErrors, R"(json:"producers_errors")");
  }
};

// The definition as it is shown: the account's default key cleared, a
// database private key in base64, a GCP key raw and in base64.
Result<DSProducerDetails> decodeProducerDetails(const std::string& body);

// ---- group commands ----------------------------------------------------------------

struct dsNamedGroupCmd : client::RunnerCommand, client::Profile, client::Cmd {
  std::string DsName;
  client::GatewayURL GatewayURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f("DsName", DsName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Dynamic secret name" json:"name")");
    f.Embed("GatewayURL", GatewayURL);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Text() const override { return ""; }
};

struct dynamicSecretList : client::Command<dynamicSecretList>, client::RunnerCommand, client::Profile, client::Cmd {
  client::GatewayURL GatewayURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("GatewayURL", GatewayURL);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "list"; }
  std::string Desc() const override { return "List available dynamic secrets"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct dynamicSecretGet : client::Command<dynamicSecretGet>, dsNamedGroupCmd {
  void Reflect(reflect::DeferredFields auto& f) { dsNamedGroupCmd::Reflect(f); }
  std::string Name() const override { return "get"; }
  std::string Desc() const override { return "Get dynamic secret details"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct dynamicSecretDeleteOutput {
  std::string DsName;
  void Reflect(reflect::DeferredFields auto& f) { f("DsName", DsName, R"(json:"dynamic_secret_name")"); }
};

struct dynamicSecretDelete : client::Command<dynamicSecretDelete>, dsNamedGroupCmd, client::Outputter {
  std::optional<dynamicSecretDeleteOutput> out;
  void Reflect(reflect::DeferredFields auto& f) { dsNamedGroupCmd::Reflect(f); }
  std::string Name() const override { return "delete"; }
  std::string Desc() const override { return "Deletes dynamic secret"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

// ---- flat commands -----------------------------------------------------------------

struct gatewayListProducers : client::Command<gatewayListProducers>,
                              client::RunnerCommand,
                              dsImpl,
                              dsHidden,
                              client::Profile,
                              client::Cmd {
  client::GatewayURL GatewayURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("GatewayURL", GatewayURL);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "gateway-list-producers"; }
  std::string Desc() const override { return "List available producers"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

// The flat commands that name one producer: the name comes from ResourceDS
// (its other flags are accepted and ignored).
struct dsNamedFlatCmd : client::RunnerCommand, dsImpl, dsHidden, client::Profile, client::Cmd {
  client::ResourceDS ResourceDS;
  client::GatewayURL GatewayURL;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("ResourceDS", ResourceDS);
    f.Embed("GatewayURL", GatewayURL);
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Text() const override { return ""; }
};

struct gatewayGetProducer : client::Command<gatewayGetProducer>, dsNamedFlatCmd {
  void Reflect(reflect::DeferredFields auto& f) { dsNamedFlatCmd::Reflect(f); }
  std::string Name() const override { return "gateway-get-producer"; }
  std::string Desc() const override { return "Get producer details"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
};

struct gatewayProducerNameOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"producer_name")"); }
};
using gatewayDeleteProducerOutput = gatewayProducerNameOutput;
using gatewayStartProducerOutput = gatewayProducerNameOutput;
using gatewayStopProducerOutput = gatewayProducerNameOutput;

// Delete, start and stop: one request each, then one line.
struct dsFlatActionCmd : dsNamedFlatCmd, client::Outputter {
  std::optional<gatewayProducerNameOutput> out;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
  virtual std::string_view doneWord() const = 0;  // "deleted", "started", "stopped"
};

struct gatewayDeleteProducer : client::Command<gatewayDeleteProducer>, dsFlatActionCmd {
  void Reflect(reflect::DeferredFields auto& f) { dsNamedFlatCmd::Reflect(f); }
  std::string Name() const override { return "gateway-delete-producer"; }
  std::string Desc() const override { return "Deletes dynamic secret. [Deprecated: Use dynamic-secret command]"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  std::string_view doneWord() const override { return "deleted"; }
};

struct gatewayStartProducer : client::Command<gatewayStartProducer>, dsFlatActionCmd {
  void Reflect(reflect::DeferredFields auto& f) { dsNamedFlatCmd::Reflect(f); }
  std::string Name() const override { return "gateway-start-producer"; }
  std::string Desc() const override { return "Starts dynamic secret. [Deprecated: Use set-item-state command]"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  std::string_view doneWord() const override { return "started"; }
};

struct gatewayStopProducer : client::Command<gatewayStopProducer>, dsFlatActionCmd {
  void Reflect(reflect::DeferredFields auto& f) { dsNamedFlatCmd::Reflect(f); }
  std::string Name() const override { return "gateway-stop-producer"; }
  std::string Desc() const override { return "Stops dynamic secret. [Deprecated: Use set-item-state command]"; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool curl) override;
  std::string_view doneWord() const override { return "stopped"; }
};

}  // namespace morvelin::commands
