// The older flat event-forwarder commands (create-event-forwarder and
// delete-event-forwarder, hidden) and event-action, which approves or denies
// an access-request event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/interfaces.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/types/event_types.h"

namespace morvelin::commands {

// The generic public settings of the older commands (ServiceNow and e-mail).
struct EventForwarderPublicDetails {
  std::string Host;
  std::string AdminName;
  std::string AuthType;
  std::string UserEmail;
  std::string ClientID;
  std::string EmailTo;
  void Reflect(reflect::Fields& f);
  // The kind's public settings; nothing for kinds other than e-mail and
  // ServiceNow.
  std::optional<types::NotiForwarderPublicDetailsInput> extractNotiForwarderPublicDetails(
      const std::string& kind) const;
};

// The generic secret settings of the older create (ServiceNow only).
struct EventForwarderPrivateDetails {
  std::string AdminPwd;
  std::string ClientSecret;
  std::string AppPrivateKeyPath;
  std::string AppPrivateKeyBase64;
  void Reflect(reflect::Fields& f);
};

// The kinds create-event-forwarder knows.
const std::vector<std::string>& supportedForwarderTypes();

struct createEventForwarderOutput {
  int64_t EventForwarderID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("EventForwarderID", EventForwarderID, R"(json:"event_forwarder_id,omitempty")");
  }
};

struct createEventForwarder : client::Command<createEventForwarder>,
                              client::RunnerCommand,
                              client::PreRunner,
                              client::Outputter,
                              client::Hidden,
                              client::Profile,
                              client::Cmd {
  client::GatewayURL Gateway;
  std::string ForwarderName;
  std::string ForwarderType;
  std::string RunnerType;
  std::string Every;
  std::vector<std::string> EventSourceLocations;
  std::string EventSourceType;
  std::vector<std::string> EventTypes;
  EventForwarderPublicDetails Public;
  EventForwarderPrivateDetails Private;
  std::string Key;
  client::TargetDescription Description;
  bool showWarning = false;
  bool cliContext = true;
  std::optional<createEventForwarderOutput> out;

  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "create-event-forwarder"; }
  std::string Endpoint() const { return "create-event-forwarder"; }
  std::string Desc() const override {
    return "Creates a new Event Forwarder [Deprecated - please use event-forwarder create command]";
  }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
  // Rewrites --event-source-locations into the stored source strings.
  Result<void> prepareEventSources(sdk::Client* client);
};

struct deleteEventForwarderOutput {
  void Reflect(reflect::Fields&) {}
};

struct deleteEventForwarder : client::Command<deleteEventForwarder>,
                              client::RunnerCommand,
                              client::PreRunner,
                              client::Outputter,
                              client::Hidden,
                              client::Profile,
                              client::Cmd {
  std::string ForwarderName;
  bool cliContext = true;
  bool done = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete-event-forwarder"; }
  std::string Endpoint() const { return "delete-event-forwarder"; }
  std::string Desc() const override {
    return "Delete Event Forwarder [Deprecated - please use event-forwarder delete command]";
  }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// get-event-forwarder (hidden): the stored forwarder with its event types
// under their command-line names.
struct getEventForwarderOutput {
  std::optional<types::NotiForwarder> EventForwarder;
  void Reflect(reflect::DeferredFields auto& f) {
    f("EventForwarder", EventForwarder, R"(json:"event_forwarder,omitempty")");
  }
};

struct getEventForwarder : client::Command<getEventForwarder>,
                           client::RunnerCommand,
                           client::Hidden,
                           client::Profile,
                           client::Cmd {
  std::string ForwarderName;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "get-event-forwarder"; }
  std::string Endpoint() const { return "get-event-forwarder"; }
  std::string Desc() const override {
    return "Get Event Forwarder [Deprecated - please use event-forwarder get command]";
  }
  std::string Text() const override { return ""; }
  void Hide() override {}
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

struct updateEventForwarderOutput {
  void Reflect(reflect::Fields&) {}
};

// update-event-forwarder (hidden). A setting not given keeps the stored one:
// --enable and --auth-type, which have defaults, count as given only when
// they stand on the command line; left out, they travel to a gateway as
// empty text, which reads as keep there too.
struct updateEventForwarder : client::Command<updateEventForwarder>,
                              client::RunnerCommand,
                              client::PreRunner,
                              client::Outputter,
                              client::Hidden,
                              client::Profile,
                              client::Cmd {
  std::string ForwarderName;
  std::string NewForwarderName;
  std::vector<std::string> EventSourceLocations;
  std::vector<std::string> EventTypes;
  EventForwarderPublicDetails Public;
  // No initial value: a gateway that runs a relayed update without the key
  // keeps the stored state (the command line's default is the flag's).
  std::string Enable;
  client::TargetNewDescription Description;
  // Worked out in PreRun: the switch (none: keep the stored state) and the
  // stored names of --event-types.
  std::optional<bool> enable;
  std::vector<std::string> parsedEventTypes;
  bool cliContext = true;
  bool done = false;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "update-event-forwarder"; }
  std::string Endpoint() const { return "update-event-forwarder"; }
  std::string Desc() const override {
    return "Updates information on an existing Event Forwarder [Deprecated - please use event-forwarder update "
           "command]";
  }
  std::string Text() const override { return ""; }
  void Hide() override {}
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

struct eventActionOutput {
  void Reflect(reflect::Fields&) {}
};

// The longest access an approver may grant, in minutes.
inline constexpr int kMaxEventActionTtlMin = 1440;

// Registered without a node of its own: reached by name from the registry.
struct eventAction : client::Command<eventAction>, client::PreRunner, client::Outputter, client::Profile, client::Cmd {
  int64_t EventID = 0;
  std::string Action;
  int TTLInMin = 0;
  bool cliContext = true;
  bool done = false;
  void Reflect(reflect::Fields& f);
  std::string Endpoint() const { return "event-action"; }
  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

}  // namespace morvelin::commands
