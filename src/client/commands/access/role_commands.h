// The role commands: create-role (a role, then one administrative rule per
// access flag, undone as a whole when a rule fails), update-role, get-role,
// list-roles, delete-role and delete-roles; and the access flags they share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"

namespace morvelin::commands {

// One administrative access flag: its rule type and the levels that
// create-role accepts for it.
struct AccessFlagRow {
  std::string_view flag;            // without dashes: "audit-access"
  std::string_view ruleType;        // "search-rule"
  std::vector<std::string_view> accepted;
  std::string_view acceptedText;    // the accepted levels as the refusal quotes them
  std::string_view updateFailure;   // update-role's message around a failed step
};

enum class AccessFlag {
  Audit,
  Analytics,
  GwAnalytics,
  TvxReports,
  KvtReports,
  UsageReports,
  EventCenter,
  EventForwarders,
  ReverseRbac,
  Zez,
  UnlockSecrets,
  ApproveAccessRequest,
};

// The twelve rows, in the order the rule steps run.
const std::vector<AccessFlagRow>& AccessFlagTable();
const AccessFlagRow& accessFlagRow(AccessFlag f);

// A level's rule: path and capabilities, or none for "none" and "".
struct LevelRule {
  std::string path;
  std::vector<std::string> capabilities;
};
// "invalid input '%s': only %s are supported" for a level the rule type
// does not have.
Result<std::optional<LevelRule>> accessLevelRule(std::string_view ruleType, const std::string& level);

// The twelve access values (the flag records of create-role and update-role).
struct AccessValues {
  std::string Audit, Analytics, GwAnalytics, TvxReports, KvtReports, UsageReports, EventCenter, EventForwarders,
      ReverseRbac, Zez, UnlockSecrets, ApproveAccessRequest;
  std::string& Of(AccessFlag f);
  const std::string& Of(AccessFlag f) const { return const_cast<AccessValues*>(this)->Of(f); }
  // Reflects the flags; `forwardersTag` is the tag of --event-forwarders-access.
  // `forwardersNames`, when given, is reflected as --event-forwarders-name right
  // after it (create-role lists the two together).
  void ReflectFlags(reflect::Fields& f, const char* forwardersTag,
                    std::vector<std::string>* forwardersNames = nullptr);
};

struct createRoleOutput {
  void Reflect(reflect::Fields&) {}
};

struct createRole : client::Command<createRole>,
                    client::RunnerCommand,
                    client::PreRunner,
                    client::Outputter,
                    client::Profile,
                    client::Cmd {
  std::string RoleName;
  AccessValues access;
  std::vector<std::string> EventForwardersName;
  client::TargetDescription description;
  client::ObjectProtected protection;
  bool executed = false;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create-role"; }
  std::string Desc() const override { return "Creates a new role"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct updateRoleOutput {
  bool Updated = false;
  void Reflect(reflect::DeferredFields auto& f) { f("Updated", Updated, R"(json:"updated")"); }
};

struct updateRole : client::Command<updateRole>,
                    client::RunnerCommand,
                    client::PreRunner,
                    client::Outputter,
                    client::Profile,
                    client::Cmd {
  std::string RoleName;
  std::string NewName;
  AccessValues access;
  client::TargetNewDescription description;
  client::ObjectProtected deleteProtection;
  std::optional<bool> protection;  // read in the pre-run
  std::optional<updateRoleOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update-role"; }
  std::string Desc() const override { return "Update role details"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct getRole : client::Command<getRole>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string RoleName;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "get-role"; }
  std::string Desc() const override { return "Get role details"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct listRoles : client::Command<listRoles>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string Filter;
  std::string PaginationToken;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "list-roles"; }
  std::string Desc() const override { return "List of all roles in the account"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct deleteRoleOutput {
  void Reflect(reflect::Fields&) {}
};

struct deleteRole : client::Command<deleteRole>,
                    client::RunnerCommand,
                    client::Outputter,
                    client::Profile,
                    client::Cmd {
  std::string RoleName;
  bool executed = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-role"; }
  std::string Desc() const override { return "Delete a role"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct deleteRolesOutput {
  void Reflect(reflect::Fields&) {}
};

struct deleteRoles : client::Command<deleteRoles>,
                     client::RunnerCommand,
                     client::Outputter,
                     client::ActsUnderAPath,
                     client::Profile,
                     client::Cmd {
  std::string Path;
  bool executed = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-roles"; }
  std::string Desc() const override { return "Delete multiple roles from a given path"; }
  std::vector<client::PathActedUnder> PathsActedUnder() const override { return {{"--path", Path}}; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
