// Single-call item commands: move-objects (move or rename objects from one
// path to another), the hidden alias-details (what an account alias and
// auth method name stand for, asked without credentials) and the hidden
// calc-password-security-info (a password's score and breach status).
#pragma once

#include <cstdint>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "core/error.h"
#include "infra/morvelin_api/auth/records.h"

namespace morvelin::client {
// A forward declaration is enough here, because the header only takes a reference to the registry.
class Registry;
}

namespace morvelin::commands {

// Has no fields: a successful move returns nothing beyond the fact that it worked.
struct moveObjectsOutput {
  void Reflect(reflect::Fields&) {}
};

// PreRun settles the object type, Run sends the move and Output prints the confirmation from the
// paths held here. The paths must therefore stay unchanged between Run and Output.
struct moveObjects : client::Command<moveObjects>,
                     client::RunnerCommand,
                     client::PreRunner,
                     client::Outputter,
                     client::ActsUnderAPath,
                     client::Profile,
                     client::Cmd {
  std::string SourcePath;
  std::string TargetPath;
  // Matches the default in the flag's tag below; PreRun restores the same value if the field
  // arrives empty. A new default has to be set in all three places.
  std::string ObjectsType = "item";
  // Set by a fully successful Run and never cleared, so one object is meant for one run.
  bool ran = false;

  void Reflect(reflect::DeferredFields auto& f) {
    f("SourcePath", SourcePath,
      R"(cli:"*s,source" usage:"Source path to move the objects from" json:"source")");
    f("TargetPath", TargetPath, R"(cli:"*t,target" usage:"Target path to move the objects to" json:"target")");
    // The tag only describes the choices; the accepted types are the list in Run, so a new type
    // has to be added there.
    f("ObjectsType", ObjectsType,
      R"x(cli:"o,objects-type" dft:"item" usage:"The objects type to move (item/auth_method/role)" json:"objects-type")x");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "move-objects"; }
  std::string Endpoint() const { return "move-objects"; }
  std::string Desc() const override { return "Move/Rename objects"; }
  // Reads the fields at the time of the call, so it gives useful paths only once the arguments
  // have been parsed. The labels repeat the flag names from Reflect and must follow them.
  std::vector<client::PathActedUnder> PathsActedUnder() const override {
    return {{"--source", SourcePath}, {"--target", TargetPath, "", true}};
  }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Embeds no profile, unlike the other two commands here, since the question is asked without
// credentials. It has no Output of its own either: the reply returned by Run is what gets printed,
// as JSON.
struct aliasDetails : client::Command<aliasDetails>, client::RunnerCommand, client::Hidden, client::Cmd {
  std::string AccountAlias;
  std::string AuthMethodName;

  void Reflect(reflect::DeferredFields auto& f) {
    f("AccountAlias", AccountAlias, R"(cli:"*a,account-alias" usage:"Account alias" json:"account-alias")");
    f("AuthMethodName", AuthMethodName,
      R"(cli:"*n,auth-method-name" nonBlank:"true" usage:"Auth method name" json:"auth-method-name")");
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "alias-details"; }
  std::string Endpoint() const { return "alias-details"; }
  std::string Desc() const override { return "Get the alias details"; }
  std::string Text() const override { return ""; }
  // The body is empty because there is nothing to do on a call; it is there to implement
  // client::Hidden.
  void Hide() override {}

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// The password and minimum length come only with the command's JSON form
// (a relayed run); on the command line they stay empty and zero.
struct calcPasswordSecurityInfo : client::Command<calcPasswordSecurityInfo>,
                                  client::RunnerCommand,
                                  client::Hidden,
                                  client::Profile,
                                  client::Cmd {
  std::string Password;
  // Zero means that no length was given; Run passes it on unchanged instead of putting in a
  // minimum of its own.
  int64_t MinLength = 0;

  void Reflect(reflect::DeferredFields auto& f) {
    // The "-" keeps the field off the command line, so a password can't be given as a flag and end
    // up in the shell's history.
    f("Password", Password, R"(cli:"-" json:"password")");
    // This key is spelled with an underscore, unlike the hyphenated keys of the other commands
    // here, and senders of the JSON form must match it.
    f("MinLength", MinLength, R"(cli:"-" json:"min_length")");
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }

  std::string Name() const override { return "calc-password-security-info"; }
  std::string Endpoint() const { return "calc-password-security-info"; }
  std::string Desc() const override { return "Calculate a password security info"; }
  std::string Text() const override {
    return "Calculate password security information based on its complexity and breach data";
  }
  void Hide() override {}

  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Adds the three commands under fixed names; each factory call makes a new object, so state such
// as the move's success mark is not shared between runs.
void RegisterSmallItemCommands(client::Registry& r);

}  // namespace morvelin::commands
