// The `gateway` command tree: the group word, its seven verb groups and the
// table of leaves registered below them, each with its one flat alias.
//
// A family adds its leaves as rows of kGatewayTreeRows (gateway_tree.cpp):
//
//   {{"gateway", "get", "cache"}, "gateway-get-cache", leaf<gatewayGetCache>()},
//
// Rows register in table order, so a group row comes before its members.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/argv.h"
#include "client/commands/common/command_factory.h"
#include "client/interfaces.h"
#include "client/registry.h"

namespace morvelin::commands {

// A group command of the tree: help only, prints nothing, no profile.
template <class T>
struct gatewayGroupNode : client::Command<T>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

struct gatewayCommand : gatewayGroupNode<gatewayCommand> {
  std::string Name() const override { return "gateway"; }
  std::string Desc() const override { return "Commands to interact with gateway configuration"; }
};
struct gatewayCreateCommand : gatewayGroupNode<gatewayCreateCommand> {
  std::string Name() const override { return "create"; }
  std::string Desc() const override { return "Command to create specified gateway configuration"; }
};
struct gatewayGetCommand : gatewayGroupNode<gatewayGetCommand> {
  std::string Name() const override { return "get"; }
  std::string Desc() const override { return "Command to get specified gateway configuration"; }
};
struct gatewayListCommand : gatewayGroupNode<gatewayListCommand> {
  std::string Name() const override { return "list"; }
  std::string Desc() const override { return "Command to list specified gateway configuration"; }
};
struct gatewayUpdateCommand : gatewayGroupNode<gatewayUpdateCommand> {
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Command to update specified gateway configuration"; }
};
struct gatewayDeleteCommand : gatewayGroupNode<gatewayDeleteCommand> {
  std::string Name() const override { return "delete"; }
  std::string Desc() const override { return "Command to delete specified gateway configuration"; }
};
struct gatewaySyncCommand : gatewayGroupNode<gatewaySyncCommand> {
  std::string Name() const override { return "sync"; }
  std::string Desc() const override { return "Command to sync specified gateway configuration"; }
};
struct gatewayStatusCommand : gatewayGroupNode<gatewayStatusCommand> {
  std::string Name() const override { return "status"; }
  std::string Desc() const override { return "Command to get status of specified gateway configuration"; }
};

// What every leaf of the tree embeds: refused on a public gateway in relay
// context, and no long help.
struct gwConfigImpl : client::RunnerCommand, client::BlockOnPublicGatewayInterface {
  void BlockOnPublicGatewayImpl() override {}
  std::string Text() const override { return ""; }
};

// One registration of the tree: path words, flat alias, factory.
struct GatewayTreeRow {
  std::vector<std::string> path;
  std::string alias;
  client::RunnerFactory factory;
};

// The leaf's factory, compiled with the command (command_factory.h).
template <class T>
client::RunnerFactory leaf() {
  return commandFactory<T>();
}

// The verb groups and every leaf built so far, in registration order.
std::span<const GatewayTreeRow> GatewayTreeRows();

}  // namespace morvelin::commands
