// Reading and removing targets: `target list|get|get-details|delete` and
// their hidden flat twins, and the flat lifecycle commands delete-targets,
// lock-target, unlock-target, update-target and the hidden
// update-target-details.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/targets.h"

namespace morvelin::commands {

// The type texts of --type, in the order given; "invalid requested type
// '%s'; valid options are: [...]" for the first unknown one.
Result<std::vector<types::TargetType>> targetTypesOf(const std::vector<std::string>& given);

// Reads the target and removes its associations with classic keys.
Result<void> DeleteTargetClassicKeysAssociations(const std::string& name, sdk::Client& client);

// The key material of the details in readable form: a database private key
// base64-encoded, a GCP service-account key as text and as base64.
void adjustTargetOutputBase64(types::TargetTypeDetailsInput* details);

struct hiddenTargetCommand : client::Hidden {
  void Hide() override {}
};
struct shownTargetCommand {};
template <bool Flat>
using targetHiddenWhen = std::conditional_t<Flat, hiddenTargetCommand, shownTargetCommand>;

// The group form's name flag, and the flat form's with the location prefix.
template <bool Flat>
struct targetNameFlag {
  std::string TargetName;
  void Reflect(reflect::DeferredFields auto& f) {
    if constexpr (Flat) {
      f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Target name" json:"name")");
    } else {
      f("TargetName", TargetName, R"(cli:"*n,name" nonBlank:"true" usage:"Target name" json:"name")");
    }
  }
};

template <bool Flat>
struct targetListCmd : client::Command<targetListCmd<Flat>>,
                       client::RunnerCommand,
                       client::PreRunner,
                       targetHiddenWhen<Flat>,
                       client::Profile,
                       client::Cmd {
  std::string Filter;
  std::vector<std::string> Types;
  std::vector<types::TargetType> TargetTypes;
  std::string PaginationToken;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return Flat ? "list-targets" : "list"; }
  std::string Endpoint() const { return Flat ? "list-targets" : "target-list"; }
  std::string Desc() const override {
    return Flat ? "List of all targets in the account. [Deprecated: Use target command]"
                : "List of all targets in the account";
  }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
};

template <bool Flat>
struct targetGetCmd : client::Command<targetGetCmd<Flat>>,
                      client::RunnerCommand,
                      targetHiddenWhen<Flat>,
                      client::Profile,
                      client::Cmd {
  targetNameFlag<Flat> name;
  bool ShowVersions = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return Flat ? "get-target" : "get"; }
  std::string Endpoint() const { return Flat ? "get-target" : "target-get"; }
  std::string Desc() const override { return Flat ? "Get target. [Deprecated: Use target command]" : "Get target"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
};

template <bool Flat>
struct targetGetDetailsCmd : client::Command<targetGetDetailsCmd<Flat>>,
                             client::RunnerCommand,
                             targetHiddenWhen<Flat>,
                             client::Profile,
                             client::Cmd {
  targetNameFlag<Flat> name;
  int32_t TargetVersion = 0;
  bool ShowVersions = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return Flat ? "get-target-details" : "get-details"; }
  std::string Endpoint() const { return Flat ? "get-target-details" : "target-get-details"; }
  std::string Desc() const override {
    return Flat ? "Get target details. [Deprecated: Use target command]" : "Get target details";
  }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
};

struct targetDeleteOutput {
  void Reflect(reflect::Fields&) {}
};

template <bool Flat>
struct targetDeleteCmd : client::Command<targetDeleteCmd<Flat>>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Outputter,
                         targetHiddenWhen<Flat>,
                         client::Profile,
                         client::Cmd {
  targetNameFlag<Flat> name;
  int32_t TargetVersion = 0;
  bool ForceDeletion = false;
  bool cliContext = true;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return Flat ? "delete-target" : "delete"; }
  std::string Endpoint() const { return Flat ? "delete-target" : "target-delete"; }
  std::string Desc() const override {
    return Flat ? "Delete a target. [Deprecated: Use target command]" : "Delete a target";
  }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    return {};
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct targetList : targetListCmd<false> {};
struct targetGet : targetGetCmd<false> {};
struct targetGetDetails : targetGetDetailsCmd<false> {};
struct targetDelete : targetDeleteCmd<false> {};
struct listTargets : targetListCmd<true> {};
struct getTarget : targetGetCmd<true> {};
struct getTargetDetails : targetGetDetailsCmd<true> {};
struct deleteTarget : targetDeleteCmd<true> {};

struct deleteTargets : client::Command<deleteTargets>,
                       client::RunnerCommand,
                       client::PreRunner,
                       client::Outputter,
                       client::ActsUnderAPath,
                       client::Profile,
                       client::Cmd {
  std::string Path;
  bool ForceDeletion = false;
  bool cliContext = true;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-targets"; }
  std::string Endpoint() const { return "delete-targets"; }
  std::string Desc() const override { return "Delete multiple targets from a given path"; }
  std::vector<client::PathActedUnder> PathsActedUnder() const override { return {{"--path", Path}}; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    return {};
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct lockTargetOutput {
  void Reflect(reflect::Fields&) {}
};

struct lockTarget : client::Command<lockTarget>,
                    client::RunnerCommand,
                    client::PreRunner,
                    client::Outputter,
                    client::Profile,
                    client::Cmd {
  std::string TargetName;
  int64_t LockTTL = 0;
  std::string Actions = "update,read";
  std::optional<lockTargetOutput> out;
  bool cliContext = true;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "lock-target"; }
  std::string Endpoint() const { return "lock-target"; }
  std::string Desc() const override { return "Lock a target"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct unlockTarget : client::Command<unlockTarget>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      client::Profile,
                      client::Cmd {
  std::string TargetName;
  std::optional<lockTargetOutput> out;
  bool cliContext = true;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "unlock-target"; }
  std::string Endpoint() const { return "unlock-target"; }
  std::string Desc() const override { return "Unlock a target"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct updateTargetOutput {
  bool Updated = false;
  void Reflect(reflect::DeferredFields auto& f) { f("Updated", Updated, R"(json:"updated")"); }
};

struct updateTarget : client::Command<updateTarget>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Outputter,
                      client::Profile,
                      client::Cmd {
  client::ResourceTargetUpdate Names;
  client::TargetNewDescription Description;
  client::TargetGeneralDetails General;
  client::ObjectProtected Protected;
  std::optional<updateTargetOutput> out;
  bool cliContext = true;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update-target"; }
  std::string Endpoint() const { return "update-target"; }
  std::string Desc() const override { return "Update target"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override;
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override;
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override;
};

struct updateTargetDetails : client::Command<updateTargetDetails>,
                             client::RunnerCommand,
                             client::Outputter,
                             hiddenTargetCommand,
                             client::Cmd {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Cmd", static_cast<client::Cmd&>(*this)); }
  std::string Name() const override { return "update-target-details"; }
  std::string Desc() const override { return "Update target details. [Deprecated]"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override {
    return client::RunResult::Of(updateTargetOutput{});
  }
  Result<void> Output(const client::RunContext&, cli::Context&) override { return {}; }
};

}  // namespace morvelin::commands
