// The policy command group: keys policies (create, update) and policy list,
// get and delete. A keys policy bounds the rotation interval, algorithms and
// protection keys of the items, targets or both under a path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/roles.h"

namespace morvelin::commands {

// Object types: each "items" or "targets", duplicates dropped in order; an
// empty list is both when `defaultAll`.
Result<std::vector<std::string>> normalizeObjectTypes(const std::vector<std::string>& values, bool defaultAll);

// Common part of the policy, create and update nodes, which group subcommands and do no work
// themselves. It has no Reflect, so each node embeds the helper itself.
struct policyGroupNode : client::RunnerCommand {
  cli::Helper helper;
  std::string Text() const override { return ""; }
};
// Root of the group. Run returns an empty result and does not touch the client, so it also works
// with a null one.
struct policyCommand : client::Command<policyCommand>, policyGroupNode {
  // The auto parameter makes this a template, and a template cannot be virtual, so it cannot be
  // inherited as an override and is repeated in each node.
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "policy"; }
  std::string Desc() const override { return "Commands to manage account policies"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
// A grouping node: the policy itself is created by policyCreateKeys, whose own name is "keys".
struct policyCreateCommand : client::Command<policyCreateCommand>, policyGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "create"; }
  std::string Desc() const override { return "Command to create a policy in the account"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
// Counterpart of policyCreateCommand. Both have a subcommand named "keys", so the parent node is
// what tells policyCreateKeys from policyUpdateKeys.
struct policyUpdateCommand : client::Command<policyUpdateCommand>, policyGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Update an existing account policy."; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

// A policy as printed: the enforce switches as object types.
struct policyOutput {
  // The member order from here down is part of the contract with From, which initializes the
  // struct by position.
  std::string ID, AccountID, Type, Path;
  std::optional<std::vector<std::string>> ObjectTypes;  // always written
  // Unset when the policy has no interval, in which case the key is left out of the JSON.
  std::optional<int32_t> MaxRotationIntervalDays;
  std::vector<std::string> AllowedAlgorithms;
  std::vector<types::KeyType> AllowedKeyTypes;
  std::vector<std::string> AllowedKeyNames;
  void Reflect(reflect::Fields& f);
  static policyOutput From(const types::Policy& p);
};

// Serves both as the printed result and as the record that policyCreateKeys::Output reads the new
// ID from.
struct policiesCreateOutput {
  std::string ID;
  void Reflect(reflect::DeferredFields auto& f) { f("ID", ID, R"(json:"id")"); }
};
// No fields: success is the whole message, and policyUpdateKeys keeps a separate flag for it.
struct policiesUpdateOutput {
  void Reflect(reflect::Fields&) {}
};
struct policiesDeleteOutput {
  void Reflect(reflect::Fields&) {}
};
// Puts the policy under a "policy" key instead of at the top level of the JSON.
struct policiesGetOutput {
  policyOutput Policy;
  void Reflect(reflect::DeferredFields auto& f) { f("Policy", Policy, R"(json:"policy")"); }
};
// With omitempty, an account without matching policies gives a result with no "policies" key
// rather than an empty list.
struct policiesListOutput {
  std::vector<policyOutput> Policies;
  void Reflect(reflect::DeferredFields auto& f) { f("Policies", Policies, R"(json:"policies,omitempty")"); }
};

// PreRun, Run and Output work through the members: PreRun checks the flags and completes
// ObjectTypes, Run sends them and fills out, and Output prints from out.
struct policyCreateKeys : client::Command<policyCreateKeys>,
                          client::RunnerCommand,
                          client::PreRunner,
                          client::Outputter,
                          client::Profile,
                          client::Cmd {
  std::string Path;
  // Zero means not given, and Run sends no interval for it. The update command uses an optional
  // instead.
  int32_t MaxRotationIntervalDays = 0;
  // After a successful PreRun, ObjectTypes is non-empty and free of duplicates, and at most one of
  // AllowedKeyTypes and AllowedKeyNames has values.
  std::vector<std::string> AllowedAlgorithms, AllowedKeyTypes, AllowedKeyNames, ObjectTypes;
  std::optional<policiesCreateOutput> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "keys"; }
  std::string Desc() const override { return "Create a new keys policy"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Changes just what was given. PreRun demands at least one setting besides the ID, and an empty
// string or list means leave that setting out of the request.
struct policyUpdateKeys : client::Command<policyUpdateKeys>,
                          client::RunnerCommand,
                          client::PreRunner,
                          client::Outputter,
                          client::Profile,
                          client::Cmd {
  std::string PolicyID;
  std::string Path;
  // Passed to the request as it is, so an unset value and a given 0 stay distinct there, although
  // PreRun treats them alike.
  std::optional<int32_t> MaxRotationIntervalDays;
  std::vector<std::string> AllowedAlgorithms, AllowedKeyTypes, AllowedKeyNames, ObjectTypes;
  // Turns true once the client has accepted the update. Output fails while it is false.
  bool executed = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "keys"; }
  std::string Desc() const override { return "Update an existing keys policy"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Has no Output of its own, like policiesGet: the returned result is the output, while create,
// update and delete print a sentence.
struct policiesList : client::Command<policiesList>,
                      client::RunnerCommand,
                      client::PreRunner,
                      client::Profile,
                      client::Cmd {
  std::vector<std::string> Paths, Types, ObjectTypes;
  // Valid just together with at least one entry in Paths; PreRun refuses it otherwise.
  bool Aggregate = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "list"; }
  std::string Desc() const override { return "List account policies"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// policy get and policy delete: a policy by id.
struct policyByID : client::RunnerCommand, client::PreRunner, client::Profile, client::Cmd {
  // PreRun replaces this with its trimmed form, so Run in the derived commands can use it as it
  // stands.
  std::string PolicyID;
  void Reflect(reflect::Fields& f);
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
};

// Flags and the ID check come from policyByID. That base is not a client::Command itself, because
// the template needs the concrete type, which each derived command supplies.
struct policiesGet : client::Command<policiesGet>, policyByID {
  std::string Name() const override { return "get"; }
  std::string Desc() const override { return "Retrieve an account policy by ID"; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Adds an Outputter to the shared base, since a delete returns no data and needs a sentence to
// confirm it.
struct policiesDelete : client::Command<policiesDelete>, policyByID, client::Outputter {
  bool executed = false;
  std::string Name() const override { return "delete"; }
  std::string Desc() const override { return "Delete an account policy by ID."; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
