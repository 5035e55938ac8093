// The uid-auto-rotate group: `init` stores a first universal-identity token
// and installs the scheduled job, `rotate` (also the top-level
// `uid-auto-rotate-rotate` that the job runs) rotates the token file once,
// `status` shows the token's fingerprint and the installed jobs,
// `uninstall` removes the jobs and keeps the token file. They take no
// profile: the runner never relays them and gives them no client; in
// direct mode the rotation logs in with the UID token itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/uid_auto_rotate/scheduler/scheduler.h"

namespace morvelin::commands {

struct uidAutoRotateCommand : client::Command<uidAutoRotateCommand>, client::RunnerCommand {
  cli::Helper helper;
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "uid-auto-rotate"; }
  std::string Desc() const override { return "Manage automated UID token rotation"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

struct uidAutoRotateInitOutput {
  std::string Mode, NetworkMode, TokenFilePath, Message;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Mode", Mode, R"(json:"mode")");
    f("NetworkMode", NetworkMode, R"(json:"network_mode")");
    f("TokenFilePath", TokenFilePath, R"(json:"token_file_path")");
    f("Message", Message, R"(json:"message")");
  }
};

struct uidAutoRotateStatusOutput {
  std::string TokenFilePath, MaskedToken;
  std::vector<uid_auto_rotate::scheduler::Entry> Entries;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TokenFilePath", TokenFilePath, R"(json:"token_file_path")");
    f("MaskedToken", MaskedToken, R"(json:"masked_token")");
    f("Entries", Entries, R"(json:"entries")");
  }
};

struct uidAutoRotateUninstallOutput {
  std::string TokenFilePath, Message;
  void Reflect(reflect::DeferredFields auto& f) {
    f("TokenFilePath", TokenFilePath, R"(json:"token_file_path")");
    f("Message", Message, R"(json:"message")");
  }
};

struct uidAutoRotateRotateOutput {
  void Reflect(reflect::Fields&) {}
};

struct uidAutoRotateInitCommand : client::Command<uidAutoRotateInitCommand>,
                                  client::RunnerCommand,
                                  client::PreRunner,
                                  client::Outputter,
                                  client::Aliaser,
                                  client::Cmd {
  std::string UIDToken;
  int64_t Interval = 0;
  std::string TokenFilePath;
  std::string GatewayURL;
  std::string SchedulingMode = "cron";
  std::string CronMode = "user";
  std::optional<uidAutoRotateInitOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "init"; }
  std::string Desc() const override { return "Initialize UID token auto-rotation"; }
  std::string Text() const override { return ""; }
  std::vector<std::string> Alias() const override { return {"uid-auto-rotate-init"}; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct uidAutoRotateRotateCommand : client::Command<uidAutoRotateRotateCommand>,
                                    client::RunnerCommand,
                                    client::PreRunner,
                                    client::Outputter,
                                    client::Aliaser,
                                    client::Cmd {
  std::string TokenFilePath;
  std::string GatewayURL;
  bool NonInteractive = false;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "rotate"; }
  std::string Desc() const override { return "Rotate the UID token now"; }
  std::string Text() const override { return ""; }
  std::vector<std::string> Alias() const override { return {"uid-auto-rotate-rotate"}; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct uidAutoRotateStatusCommand : client::Command<uidAutoRotateStatusCommand>,
                                    client::RunnerCommand,
                                    client::PreRunner,
                                    client::Outputter,
                                    client::Aliaser,
                                    client::Cmd {
  std::string TokenFilePath;
  // Whether --token-file-path named the file (read whatever it points at),
  // rather than the default one the rotation keeps.
  bool tokenFileNamed = false;
  std::optional<uidAutoRotateStatusOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "status"; }
  std::string Desc() const override { return "Show UID auto-rotation status"; }
  std::string Text() const override { return ""; }
  std::vector<std::string> Alias() const override { return {"uid-auto-rotate-status"}; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct uidAutoRotateUninstallCommand : client::Command<uidAutoRotateUninstallCommand>,
                                       client::RunnerCommand,
                                       client::PreRunner,
                                       client::Outputter,
                                       client::Aliaser,
                                       client::Cmd {
  std::string TokenFilePath;
  // Why no default token file could be named (an account without a home);
  // empty where one was.
  std::string noTokenFile;
  std::optional<uidAutoRotateUninstallOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "uninstall"; }
  std::string Desc() const override { return "Remove UID auto-rotation scheduling"; }
  std::string Text() const override { return ""; }
  std::vector<std::string> Alias() const override { return {"uid-auto-rotate-uninstall"}; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
