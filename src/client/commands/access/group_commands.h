// The group commands: create-group, update-group, get-group, list-groups and
// delete-group. A group's members are user assignments given as JSON text
// or in a file.
#pragma once

#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/groups.h"

namespace morvelin::commands {

// The JSON text of user assignments as a list; "cannot parse
// access-user-assignment: %w", or "user-assignment must contain at least
// one element" for none.
Result<types::GroupPermissionsAssignments> parsePermissionsAssignments(const std::string& text);

struct GroupInfo {
  std::string GroupAlias;
  std::string Description;
  std::string UserAssignment;
  std::string UserAssignmentFile;
  types::GroupPermissionsAssignments userAssignments;
  void Reflect(reflect::Fields& f);
  // The file's content replaces the text (on the caller's side), then the
  // text is parsed.
  Result<void> readAssignments(bool curl);
};

struct CreateGroupOutput {
  std::string ID, Name, GroupAlias;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ID", ID, R"(json:"id")");
    f("Name", Name, R"(json:"name")");
    f("GroupAlias", GroupAlias, R"(json:"group_alias")");
  }
};

struct UpdateGroupOutput {
  std::string ID, Name, GroupName;  // GroupName holds the alias
  void Reflect(reflect::DeferredFields auto& f) {
    f("ID", ID, R"(json:"id")");
    f("Name", Name, R"(json:"name")");
    f("GroupName", GroupName, R"(json:"group_name")");
  }
};

struct DeleteGroupOutput {
  std::string Name;
  void Reflect(reflect::DeferredFields auto& f) { f("Name", Name, R"(json:"name")"); }
};

struct createGroup : client::Command<createGroup>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Profile,
                     client::Cmd {
  std::string NName;
  GroupInfo info;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create-group"; }
  std::string Desc() const override { return "Creates a new group"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool curl) override {
    return info.readAssignments(curl);
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct updateGroup : client::Command<updateGroup>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Profile,
                     client::Cmd {
  std::string NName;
  std::string NewName;
  GroupInfo info;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update-group"; }
  std::string Desc() const override { return "Updates a group"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct getGroup : client::Command<getGroup>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string NName;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "get-group"; }
  std::string Desc() const override { return "Returns a group's info"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct listGroups : client::Command<listGroups>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string Filter;
  std::string PaginationToken;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "list-groups"; }
  std::string Desc() const override { return "Lists groups"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct deleteGroup : client::Command<deleteGroup>,
                     client::RunnerCommand,
                     client::Outputter,
                     client::Profile,
                     client::Cmd {
  std::string NName;
  std::optional<DeleteGroupOutput> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-group"; }
  std::string Desc() const override { return "Deletes a group"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
