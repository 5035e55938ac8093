// The `event-forwarder` command group: the group nodes, one create and one
// update template that every kind goes through (reading the kind's row of
// forwarder_kinds.h), delete and get. The kinds' command types are one line
// each (end of this file).
#pragma once

#include <optional>
#include <string>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/util.h"
#include "client/commands/event_forwarders/forwarder_common.h"
#include "client/commands/event_forwarders/forwarder_kinds.h"
#include "client/interfaces.h"
#include "client/optional_values.h"
#include "client/param_blocks.h"
#include "client/profile.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

// Create fills in both members. Update leaves the ID at 0, which `omitempty` keeps out of the
// JSON.
struct eventForwarderCreateUpdateOutput {
  std::string EventForwarderName;
  int64_t EventForwarderID = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("EventForwarderName", EventForwarderName, R"(json:"event_forwarder_name")");
    f("EventForwarderID", EventForwarderID, R"(json:"event_forwarder_id,omitempty")");
  }
};
struct eventForwarderDeleteOutput {
  std::string EventForwarderName;
  void Reflect(reflect::DeferredFields auto& f) {
    f("EventForwarderName", EventForwarderName, R"(json:"event_forwarder_name")");
  }
};
// Both members may be empty: the first when the platform returns no forwarder, the second when the
// kind has no details to fetch or they could not be read.
struct eventForwarderGetOutput {
  std::optional<types::NotiForwarder> EventForwarder;
  std::optional<types::NotiForwarderDetailsInput> EventForwarderDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    f("EventForwarder", EventForwarder, R"(json:"event_forwarder,omitempty")");
    f("EventForwarderDetails", EventForwarderDetails, R"(json:"event_forwarder_details,omitempty")");
  }
};

// The credentials warning when asked for, then the line ("{}" the name in
// bold, or the kind word and the name); "custom output is not supported"
// outside the command line's own context.
Result<void> forwarderOutput(cli::Context& fctx, bool cliContext, bool showWarning, const std::string& line);
std::string boldName(cli::Context& fctx, const std::string& name);

inline constexpr const char* kForwarderNameTag =
    R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"EventForwarder name" json:"name")";

// --enable: "" keeps the stored state; otherwise a boolean.
Result<std::optional<bool>> parseEnableFlag(const std::string& value);

// Creates a forwarder of kind K, which supplies `kKind`, the check of its own arguments, and the
// public and secret parts of the request. PreRun has to come before Run because it checks the
// gateway URL and the runner and may ask for missing values; Output then reads what Run left in
// `out`.
template <class K>
struct eventForwarderCreateCmd : client::Command<eventForwarderCreateCmd<K>>,
                                 client::RunnerCommand,
                                 client::PreRunner,
                                 client::Outputter,
                                 client::Profile,
                                 client::Cmd {
  std::string ForwarderName;
  EventForwarderCommonArgs Common;
  EventForwarderRunnerArgs Runner;
  K Kind;
  client::GatewayURL Gateway;
  client::DescriptionWrapper Description;
  // Handed to the kind's check in PreRun, which may set it; Output prints the credentials warning
  // when it is true.
  bool showWarning = false;
  bool cliContext = true;
  // Empty until Run has succeeded, which is how Output tells that there is something to report.
  std::optional<eventForwarderCreateUpdateOutput> out;

  // Static, so that registration can read the kind's word without making a command.
  static const forwarderKindRow& row() { return forwarderKindOf(K::kKind); }
  void Reflect(reflect::DeferredFields auto& f) {
    // The letters of the kind's row decide which flags exist and in which order they are declared.
    // A letter left out of the row means the flag is not offered, and a letter without a case
    // below is passed over silently, so a new letter needs a case here.
    for (char block : row().createOrder) {
      switch (block) {
        case 'N': f("ForwarderName", ForwarderName, kForwarderNameTag); break;
        case 'C': f.Embed("EventForwarderCommonArgs", Common); break;
        case 'R': f.Embed("EventForwarderRunnerArgs", Runner); break;
        case 'K': f.Embed("Kind", Kind); break;
        case 'G': f.Embed("GatewayURL", Gateway); break;
        case 'D': f.Embed("DescriptionWrapper", Description); break;
      }
    }
    // Profile and Cmd are bases rather than members, hence the casts; they follow the kind's own
    // flags whatever the row says.
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return std::string(row().word); }
  // Matches the flat alias made at registration, such as "event-forwarder-create-webhook" for the
  // word "webhook".
  std::string Endpoint() const { return "event-forwarder-create-" + std::string(row().word); }
  std::string Desc() const override { return std::string(row().createDesc); }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    MORVELIN_TRY_VOID(validateGatewayUrl(&Gateway.GatewayUrl));
    // Both branches make the same two checks. The order matters because the first failure ends
    // PreRun and a check may prompt, so the row settles which error or question the user meets
    // first.
    if (row().runnerBeforeKind) {
      MORVELIN_TRY_VOID(validateEventRunnerType(Runner, curl));
      return Kind.ValidateEventForwarderArgs(&showWarning, curl);
    }
    MORVELIN_TRY_VOID(Kind.ValidateEventForwarderArgs(&showWarning, curl));
    return validateEventRunnerType(Runner, curl);
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override {
    if (client == nullptr) return Error("no platform client");
    // Rewrites the source lists inside Common, gateway URLs becoming "gateway:" and a name, so a
    // command object is meant for one Run.
    auto prepared = Common.prepareCreateCommonArgs(client);
    if (!prepared) return prepared.error();
    CreateNotiForwarderReqParam req;
    types::NotiForwarderPublicDetailsInput pub;
    // The kind may refuse to build its public part; this happens before the request is sent, so
    // nothing has been created by then.
    if (auto r = Kind.publicMember(pub); !r) return r.error();
    req.NotiForwarderType = std::string(row().word);
    req.NotiForwarderName = ForwarderName;
    req.ProtectionKeyName = Common.Key;
    req.Comment = Description.GetDescription();
    // The prepared lists are moved out and must not be read from `prepared` afterwards.
    req.EventTypes = std::move(prepared->eventTypes);
    req.Paths = std::move(prepared->paths);
    req.NotiForwarderPublicDetails = std::move(pub);
    req.NotiForwarderDetails = Kind.secretMember();
    req.RunnerType = Runner.RunnerType;
    // Fills in the period only for a periodic runner and relies on PreRun having checked that it
    // is at least one second.
    if (auto r = setRunnerTimeSpan(Runner, req); !r) return r.error();
    auto id = CreateEventForwarder(client, Gateway.GatewayUrl, req);
    if (!id) return id.error();
    // The name is the one the user gave; the ID comes from the gateway's reply.
    out = eventForwarderCreateUpdateOutput{ForwarderName, *id};
    return client::RunResult::Of(*out);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    if (!out) return Fail(client::ErrCommandNotExecuted());
    return forwarderOutput(fctx, cliContext, showWarning,
                           "A new " + std::string(row().word) + " Event Forwarder named " +
                               boldName(fctx, out->EventForwarderName) + " was successfully created\n");
  }
};

// Updates a forwarder of kind K. It differs from create in having no runner settings, in checking
// the stored kind first, and in telling "not given" apart from "false" for the enable and
// keep-version choices. PreRun must run before Run: it fills in `enable` and gives `NewName` its
// value.
template <class K>
struct eventForwarderUpdateCmd : client::Command<eventForwarderUpdateCmd<K>>,
                                 client::RunnerCommand,
                                 client::PreRunner,
                                 client::Outputter,
                                 client::Profile,
                                 client::Cmd {
  std::string ForwarderName;
  std::string NewName;
  EventForwarderCommonArgs Common;
  K Kind;
  // The raw text of the flag. PreRun turns it into `enable`, which stays empty when the flag was
  // not given so that the stored state is kept.
  std::string EnableFlag;
  std::optional<bool> enable;
  client::GatewayURL Gateway;
  client::KeepVersion Keep;
  client::DescriptionWrapper Description;
  bool showWarning = false;
  bool cliContext = true;
  std::optional<eventForwarderCreateUpdateOutput> out;

  static const forwarderKindRow& row() { return forwarderKindOf(K::kKind); }
  // The update row of a kind may lack 'G'. Its gateway URL then cannot be given on the command
  // line, and PreRun leaves it unchecked.
  static bool hasGatewayUrl() { return row().updateOrder.find('G') != std::string_view::npos; }
  void Reflect(reflect::DeferredFields auto& f) {
    // Same scheme as for create, with letters of its own: 'W' for the new name, 'E' for the enable
    // flag and 'V' for the version choice. There is no 'R', so a row that held it would add
    // nothing.
    for (char block : row().updateOrder) {
      switch (block) {
        case 'N': f("ForwarderName", ForwarderName, kForwarderNameTag); break;
        case 'W':
          f("NewName", NewName, R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" usage:"New EventForwarder name" json:"new-name")");
          break;
        case 'C': f.Embed("EventForwarderCommonArgs", Common); break;
        case 'K': f.Embed("Kind", Kind); break;
        case 'E':
          // No default: an update that does not name it keeps the state.
          f("EnableFlag", EnableFlag,
            R"x(cli:"enable" usage:"Enable/Disable the Event Forwarder [true/false]; when not given the current state is kept" json:"enable")x");
          break;
        case 'G': f.Embed("GatewayURL", Gateway); break;
        case 'V': f.Embed("KeepVersion", Keep); break;
        case 'D': f.Embed("DescriptionWrapper", Description); break;
      }
    }
    f.Embed("Profile", static_cast<client::Profile&>(*this));
    f.Embed("Cmd", static_cast<client::Cmd&>(*this));
  }
  std::string Name() const override { return std::string(row().word); }
  std::string Endpoint() const { return "event-forwarder-update-" + std::string(row().word); }
  std::string Desc() const override { return std::string(row().updateDesc); }
  std::string Text() const override { return ""; }

  Result<void> PreRun(const client::RunContext&, cli::Context& fctx, bool curl) override {
    cliContext = fctx.HTTPResponse() == nullptr;
    if (hasGatewayUrl()) MORVELIN_TRY_VOID(validateGatewayUrl(&Gateway.GatewayUrl));
    // May prompt for missing values, so the checks of the enable and version choices come after
    // any questions.
    MORVELIN_TRY_VOID(Kind.ValidateEventForwarderArgs(&showWarning, curl));
    MORVELIN_TRY(parsed, parseEnableFlag(EnableFlag));
    enable = parsed;
    // A mistyped choice must not be sent as false.
    MORVELIN_TRY_VOID(validateInputIsBool("keep-prev-version", Keep.KeepPrevVersion));
    // Run always sends a new name and also looks up the details under it, so an update without a
    // rename has to send the current one. Only a name given by the user is trimmed here.
    if (NewName.empty()) {
      NewName = ForwarderName;
    } else {
      utils::TrimSpacesInObjectName(NewName);
    }
    return {};
  }
  client::RunResult Run(const client::RunContext&, sdk::Client* client, bool) override {
    if (client == nullptr) return Error("no platform client");
    // Also fetches the stored forwarder and fails when its kind is not this command's, so updating
    // a Slack forwarder through the webhook command stops before anything is changed.
    auto prepared = Common.prepareUpdateCommonArgs(ForwarderName, std::string(row().word), client);
    if (!prepared) return prepared.error();
    types::NotiForwarderPublicDetailsInput pub;
    if (auto r = Kind.publicMember(pub); !r) return r.error();
    types::UpdateNotiForwarderInput in;
    in.Name = ForwarderName;
    in.NewName = NewName;
    in.NewComment = Description.GetDescription();
    // Without a value the platform is not told to switch the forwarder on or off.
    in.Enable = enable;
    in.EventTypes.assign(prepared->eventTypes.begin(), prepared->eventTypes.end());
    in.Paths = std::move(prepared->paths);
    in.NewPublicDetails = std::move(pub);
    // Stays empty when the choice was not given, which is different from false. The text was
    // checked in PreRun, so parsing it here is not expected to meet a mistyped word.
    std::optional<bool> keep;
    if (!Keep.KeepPrevVersion.empty()) keep = client::ParseStrictBool(Keep.KeepPrevVersion);
    // The details are addressed by `NewName` because the rename, done first inside this call, has
    // already taken effect by then.
    if (auto r = UpdateEventForwarder(client, NewName, Common.Key, keep, Kind.secretMember(), in); !r) {
      return r.error();
    }
    // No ID is known from an update; 0 keeps it out of the JSON.
    out = eventForwarderCreateUpdateOutput{ForwarderName, 0};
    return client::RunResult::Of(*out);
  }
  Result<void> Output(const client::RunContext&, cli::Context& fctx) override {
    if (!out) return Fail(client::ErrCommandNotExecuted());
    return forwarderOutput(fctx, cliContext, showWarning,
                           "Event Forwarder " + boldName(fctx, out->EventForwarderName) +
                               " was successfully updated\n");
  }
};

// Deletes by name alone, so it needs no template: nothing in it depends on the kind.
struct eventForwarderDelete : client::Command<eventForwarderDelete>,
                              client::RunnerCommand,
                              client::PreRunner,
                              client::Outputter,
                              client::Profile,
                              client::Cmd {
  std::string ForwarderName;
  // Set by PreRun. When false, Output refuses to print, as the result then goes back through the
  // HTTP response.
  bool cliContext = true;
  std::optional<eventForwarderDeleteOutput> out;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "delete"; }
  std::string Endpoint() const { return "event-forwarder-delete"; }
  std::string Desc() const override { return "Delete an Event Forwarder"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext& ctx, cli::Context& fctx, bool curl) override;
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
  Result<void> Output(const client::RunContext& ctx, cli::Context& fctx) override;
};

// Reads one forwarder of whatever kind. It is not an Outputter: Run's result is the whole answer,
// so PreRun has no context to remember.
struct eventForwarderGet : client::Command<eventForwarderGet>,
                           client::RunnerCommand,
                           client::PreRunner,
                           client::Profile,
                           client::Cmd {
  std::string ForwarderName;
  void Reflect(reflect::Fields& f);
  std::string Name() const override { return "get"; }
  std::string Endpoint() const { return "event-forwarder-get"; }
  std::string Desc() const override { return "Get an Event Forwarder"; }
  std::string Text() const override { return ""; }
  Result<void> PreRun(const client::RunContext&, cli::Context&, bool) override { return {}; }
  client::RunResult Run(const client::RunContext& ctx, sdk::Client* client, bool curl) override;
};

// ---- the group nodes: help only; their own run does nothing --------------------

struct eventForwarderGroupNode : client::RunnerCommand {
  // Kept in the shared base, but each node embeds it in its own Reflect, because Reflect is a
  // template and cannot be virtual.
  cli::Helper helper;
  std::string Text() const override { return ""; }
};
struct eventForwarderCommand : client::Command<eventForwarderCommand>, eventForwarderGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "event-forwarder"; }
  std::string Desc() const override { return "Commands to interact with an Event Forwarder"; }
  // An empty result counts as success with nothing to show.
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct eventForwarderCreateCommand : client::Command<eventForwarderCreateCommand>, eventForwarderGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "create"; }
  std::string Desc() const override { return "Create an Event Forwarder"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};
struct eventForwarderUpdateCommand : client::Command<eventForwarderUpdateCommand>, eventForwarderGroupNode {
  void Reflect(reflect::DeferredFields auto& f) { f.Embed("Helper", helper); }
  std::string Name() const override { return "update"; }
  std::string Desc() const override { return "Update an Event Forwarder"; }
  client::RunResult Run(const client::RunContext&, sdk::Client*, bool) override { return {}; }
};

// ---- the kinds' command types ---------------------------------------------------

struct eventForwarderCreateWebhook : eventForwarderCreateCmd<WebhookEventForwarderArgs> {};
// Structs of their own rather than aliases of the template, so each kind has a distinct type that
// registration and casts can name. They add no members: behaviour differs only through the
// arguments type and the row it points to.
struct eventForwarderCreateSlack : eventForwarderCreateCmd<SlackEventForwarderArgs> {};
struct eventForwarderCreateEmail : eventForwarderCreateCmd<EmailEventForwarderArgs> {};
struct eventForwarderCreateServiceNow : eventForwarderCreateCmd<ServiceNowEventForwarderArgs> {};
struct eventForwarderCreateTeams : eventForwarderCreateCmd<TeamsEventForwarderArgs> {};
// The kinds are the same five as for create, so a new kind needs a type in both groups and a
// registration for each.
struct eventForwarderUpdateWebhook : eventForwarderUpdateCmd<WebhookEventForwarderArgs> {};
struct eventForwarderUpdateEmail : eventForwarderUpdateCmd<EmailEventForwarderArgs> {};
struct eventForwarderUpdateSlack : eventForwarderUpdateCmd<SlackEventForwarderArgs> {};
struct eventForwarderUpdateServiceNow : eventForwarderUpdateCmd<ServiceNowEventForwarderArgs> {};
struct eventForwarderUpdateTeams : eventForwarderUpdateCmd<TeamsEventForwarderArgs> {};

}  // namespace morvelin::commands
