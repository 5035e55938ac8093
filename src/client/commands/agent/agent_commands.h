// The `agent` group: start the template-rendering agent as a background
// child of this program, ask it to stop, and say whether it runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"

namespace morvelin::commands {

struct agentCommand : client::Command<agentCommand>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "agent"; }
  std::string Desc() const override { return "Manage the Morvelin Agent"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

struct agentEmptyOutput {
  void Reflect(reflect::Fields&) {}
};

struct agentStartCommand : client::Command<agentStartCommand>,
                           client::RunnerCommand,
                           client::PreRunner,
                           client::Outputter,
                           client::Aliaser,
                           client::Cmd {
  std::string ConfigFilePath;
  bool IsDaemon = false;
  bool started = false;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "start"; }
  std::string Desc() const override { return "Start Morvelin Agent"; }
  std::string Text() const override { return ""; }
  std::vector<std::string> Alias() const override { return {"agent-start"}; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct agentStopCommand : client::Command<agentStopCommand>,
                          client::RunnerCommand,
                          client::Outputter,
                          client::Aliaser,
                          client::Cmd {
  bool stopped = false;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Cmd", static_cast<client::Cmd&>(*this)); }
  std::string Name() const override { return "stop"; }
  std::string Desc() const override { return "Stop Morvelin Agent"; }
  std::string Text() const override { return ""; }
  std::vector<std::string> Alias() const override { return {"agent-stop"}; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct agentStatusOutput {
  bool IsAlive = false;
  std::string LastError;
  void Reflect(reflect::DeferredFields auto& f) {
    f("IsAlive", IsAlive, R"(json:"is_alive")");
    f("LastError", LastError, R"(json:"last_error")");
  }
};

struct agentStatusCommand : client::Command<agentStatusCommand>,
                            client::RunnerCommand,
                            client::Outputter,
                            client::Aliaser,
                            client::Cmd {
  std::optional<agentStatusOutput> out;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Cmd", static_cast<client::Cmd&>(*this)); }
  std::string Name() const override { return "status"; }
  std::string Desc() const override { return "Get Morvelin Agent status"; }
  std::string Text() const override { return ""; }
  std::vector<std::string> Alias() const override { return {"agent-status"}; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// The child's arguments for a configuration path: the path trimmed, checked,
// cleaned and made absolute (nothing is started).
Result<std::vector<std::string>> agentChildArgs(const std::string& executable, const std::string& configPath);

}  // namespace morvelin::commands
