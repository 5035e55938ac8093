// The association of an item with a target, undone: delete-assoc-target-item.
#pragma once

#include <optional>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/item_operations.h"
#include "infra/types/targets.h"

namespace morvelin::commands {

// Removes an association found by its id or by the target and item names; a
// classic key's association also leaves the target's key store.
struct deleteTargetAssociation : client::Command<deleteTargetAssociation>,
                                 client::RunnerCommand,
                                 client::PreRunner,
                                 client::Outputter,
                                 client::Profile,
                                 client::Cmd {
  std::string ItemName;
  std::string AssocID;
  std::string TargetName;
  std::optional<types::DeleteTargetItemAssocOutput> out;
  bool cliContext = true;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-assoc-target-item"; }
  std::string Endpoint() const { return "delete-assoc-target-item"; }
  std::string Desc() const override { return "Delete an association between target and item"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
