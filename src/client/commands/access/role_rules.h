// Editing a role's rule list: set-role-rule (one rule, or a JSON file of
// rules) and delete-role-rule. Each is a read of the role, an edit of its
// whole rule list here, and one role update with the edited list.
//
// create-role and update-role reuse these commands: they take fresh objects
// from the registry, fill the fields directly and call Run only, so the
// pre-run checks and conversions below do not apply to their rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/roles.h"

namespace morvelin::commands {

// "/*", "/self" and "/scoped": the levels all, own and scoped of the
// administrative rule types.
inline constexpr std::string_view kLevelAll = "/*";
inline constexpr std::string_view kLevelOwn = "/self";
inline constexpr std::string_view kLevelScoped = "/scoped";

// The checks of one rule (capabilities, rule type, administrative levels);
// the first failure.
Result<void> validateRoleRule(const std::string& path, const std::string& ruleType,
                              const std::vector<std::string>& capabilities);

// The role by name; "failed to obtain the role: %w".
Result<types::Role> readRole(sdk::Client& client, const std::string& name);

// Writes `rules` to the role as read (its name, comment and admin flag
// kept, no protection value).
Result<void> updateRoleRules(sdk::Client& client, const types::Role& role, std::vector<types::PathRule> rules);

struct ruleDetails {
  std::string Path;
  std::string RuleType;
  std::vector<std::string> Capabilities;
  int32_t Ttl = 0;  // minutes
};

struct setRoleRuleOutput {
  void Reflect(reflect::Fields&) {}
};

struct setRoleRule : client::Command<setRoleRule>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     client::Profile,
                     client::Cmd {
  std::string RoleName;
  std::string Path;
  std::vector<std::string> Capability;
  std::string RuleType;
  int32_t Ttl = 0;
  std::string FileRules;
  std::vector<ruleDetails> rules;  // read from FileRules
  bool fromFile = false;
  bool executed = false;
  bool changed = false;  // Run sent an update

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "set-role-rule"; }
  std::string Desc() const override { return "Set a rule to a role"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct deleteRoleRuleOutput {
  bool Deleted = false;
  std::string Result_;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Deleted", Deleted, R"(json:"deleted")");
    f("Result", Result_, R"(json:"result")");
  }
};

struct deleteRoleRule : client::Command<deleteRoleRule>,
                        client::RunnerCommand,
                        client::PreRunner,
                        client::Outputter,
                        client::Profile,
                        client::Cmd {
  std::string RoleName;
  std::string Path;
  std::string RuleType;
  std::optional<deleteRoleRuleOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-role-rule"; }
  std::string Desc() const override { return "Delete a rule from a role"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
