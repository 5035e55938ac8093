// The associations of roles with auth methods: assoc-role-am,
// update-assoc, describe-role-am-assoc and delete-assoc.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/roles.h"

namespace morvelin::commands {

struct assocRoleAuthMethod : client::Command<assocRoleAuthMethod>,
                             client::RunnerCommand,
                             client::Outputter,
                             client::Profile,
                             client::Cmd {
  std::string RoleName;
  std::string AuthMethodName;
  std::map<std::string, std::string> SubClaims;
  std::string CaseSensitive = "true";
  std::optional<types::CreateRoleAuthMethodAssocOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "assoc-role-am"; }
  std::string Desc() const override { return "Create an association between role and auth method"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct updateAssocOutput {
  void Reflect(reflect::Fields&) {}
};

struct updateAssoc : client::Command<updateAssoc>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     client::Profile,
                     client::Cmd {
  std::string AssocID;
  std::map<std::string, std::string> SubClaims;
  std::string CaseSensitive = "true";
  // Whether the flags were given (known on the caller's side only); the
  // association's stored values stand for the others.
  bool subClaimsGiven = true, caseGiven = true;
  bool executed = false;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update-assoc"; }
  std::string Desc() const override {
    return "Update the sub-claims of an association between role and auth method";
  }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct describeAssoc : client::Command<describeAssoc>, client::RunnerCommand, client::Profile, client::Cmd {
  std::string AssocID;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "describe-role-am-assoc"; }
  std::string Desc() const override { return "Describe role association details"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct deleteRoleAssociationOutput {
  void Reflect(reflect::Fields&) {}
};

struct deleteRoleAssociation : client::Command<deleteRoleAssociation>,
                               client::RunnerCommand,
                               client::Outputter,
                               client::Profile,
                               client::Cmd {
  std::string AssocID;
  bool executed = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-assoc"; }
  std::string Desc() const override { return "Delete an association between role and auth method"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
