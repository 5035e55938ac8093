// The account access commands: change-admin-account-password,
// reset-access-key, create-user-event and get-user-event-last-status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/profile.h"
#include "infra/types/auth_method_io.h"
#include "infra/types/events.h"

namespace morvelin::commands {

struct changeAdminAccountPassword : client::Command<changeAdminAccountPassword>,
                                    client::RunnerCommand,
                                    client::PreRunner,
                                    client::Hidden,
                                    client::Profile,
                                    client::Cmd {
  std::string NewPassword;
  std::string CurrentPassword;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "change-admin-account-password"; }
  std::string Desc() const override { return "Changes an admin account's password"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct resetAccessKey : client::Command<resetAccessKey>,
                        client::RunnerCommand,
                        client::Outputter,
                        client::HandsOverSecret,
                        client::Profile,
                        client::Cmd {
  std::string AuthMethodName;
  std::optional<types::ResetAuthMethodAccessKeyOutput> out;
  Any HandedOver() const override { return out ? Any::Of(*out) : Any(); }
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "reset-access-key"; }
  std::string Desc() const override { return "Reset an access key"; }
  std::string Text() const override { return ""; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct createUserEventOutput {
  std::string Response;
  void Reflect(reflect::DeferredFields auto& f) { f("Response", Response, R"(json:"response,omitempty")"); }
};

struct createUserEvent : client::Command<createUserEvent>,
                         client::RunnerCommand,
                         client::PreRunner,
                         client::Hidden,
                         client::Profile,
                         client::Cmd {
  std::string ItemName;
  std::string ItemType;
  types::EventType EventType;
  types::EventSource EventSource;
  std::vector<std::string> Capabilities;
  int64_t RequestAccessTTL = 0;
  std::string Description;
  std::string Comment;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create-user-event"; }
  std::string Desc() const override { return "Create new user event"; }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// Registered without a node of its own: reached by name from the registry,
// not from the command line.
struct getLastUserEventStatus : client::Command<getLastUserEventStatus>,
                                client::PreRunner,
                                client::Profile,
                                client::Cmd {
  std::string ItemName;
  std::string ItemType;
  types::EventType EventType;
  types::EventSource EventSource;
  std::string TimeBack;
  void Reflect(reflect::Fields& f);
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

}  // namespace morvelin::commands
