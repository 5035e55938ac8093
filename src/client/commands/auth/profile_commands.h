// The default profile commands: get-default-profile (which profile is in
// use, where it points, whether it is authenticated), set-default-profile
// and unconfigure.
#pragma once

#include <optional>
#include <string>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "core/error.h"
#include "core/reflect.h"

namespace morvelin::client {
class Registry;
}

namespace morvelin::commands {

struct GetDefaultProfileInfo {
  std::string ProfileName;
  std::string AuthType;
  std::string MorvelinURL;
  std::string AccessID;
  std::string Token;
  std::string TokenExpiry;
  void Reflect(reflect::DeferredFields auto& f) {
    f("ProfileName", ProfileName, R"(json:"profile_name")");
    f("AuthType", AuthType, R"(json:"auth_type")");
    f("MorvelinURL", MorvelinURL, R"(json:"morvelin_url")");
    f("AccessID", AccessID, R"(json:"access_id")");
    f("Token", Token, R"(json:"token")");
    f("TokenExpiry", TokenExpiry, R"(json:"token_expiry")");
  }
};

struct getDefaultProfile : client::Command<getDefaultProfile>,
                           client::RunnerCommand,
                           client::Outputter,
                           client::Profile,
                           client::Cmd {
  std::optional<GetDefaultProfileInfo> out;
  void Reflect(reflect::DeferredFields auto& f) {
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "get-default-profile"; }
  std::string Desc() const override { return "Display current default profile information"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct setDefaultProfileOutput {
  std::string ProfileName;
  void Reflect(reflect::DeferredFields auto& f) { f("ProfileName", ProfileName, R"(json:"profile_name")"); }
};

struct setDefaultProfile : client::Command<setDefaultProfile>, client::RunnerCommand, client::Outputter, client::Cmd {
  std::string Profile;
  std::optional<setDefaultProfileOutput> out;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Profile", Profile, R"(cli:"profile" usage:"The profile name to set as default" json:"profile")");
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "set-default-profile"; }
  std::string Desc() const override { return "Set the default profile for CLI commands."; }
  std::string Text() const override {
    return "Sets the default profile used when --profile is not specified. Persisted in ~/.morvelin/settings.";
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct unconfigureOutput {
  void Reflect(reflect::Fields&) {}
};

struct unconfigure : client::Command<unconfigure>, client::RunnerCommand, client::Outputter, client::Cmd {
  std::string Profile = "default";
  bool done = false;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Profile", Profile,
      R"(cli:"profile" dft:"default" usage:"The profile name to be removed" json:"profile")");
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return "unconfigure"; }
  std::string Desc() const override { return "Remove Configuration of client profile."; }
  std::string Text() const override {
    return "Note: the profile you provide will be removed from the morvelin profiles file (~/.morvelin/profiles)";
  }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// A token shown only by its first 6 and last 5 characters ("..." alone for
// 11 characters or fewer).
std::string maskToken(const std::string& token);

void RegisterProfileCommands(client::Registry& r);

}  // namespace morvelin::commands
