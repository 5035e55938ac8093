/*
 * Carries out the delete and get commands and holds the helpers that the create and update
 * templates use for their printed line and their enable flag. Delete passes through PreRun, which
 * notes whether an HTTP response is attached, then Run, which stores its result in `out`, then
 * Output, which needs both. Get returns its whole answer from Run, with event types turned back
 * into the aliases users type.
 */
#include "client/commands/event_forwarders/event_forwarder_commands.h"

#include "core/strconv.h"

namespace morvelin::commands {

std::string boldName(cli::Context& fctx, const std::string& name) { return fctx.Color().Bold(name); }

// The context is checked before anything is written, so a refusal leaves no half-printed output.
Result<void> forwarderOutput(cli::Context& fctx, bool cliContext, bool showWarning, const std::string& line) {
  if (!cliContext) return Fail(client::ErrCustomOutputNotSupported());
  if (showWarning) fctx.Printf("{}", fctx.Color().Yellow(std::string(kCredentialsWarning)));
  fctx.String(line);
  return {};
}

// The outer result tells whether the text could be read and the inner optional whether a choice
// was made: "" succeeds with no value, and text that is not a boolean fails.
Result<std::optional<bool>> parseEnableFlag(const std::string& value) {
  if (value.empty()) return std::optional<bool>{};
  auto b = strconv::ParseBool(value);
  if (!b) return Fail("invalid boolean value for enable param. please select one of the following: true/false");
  return std::optional<bool>{*b};
}

// ---- delete ----------------------------------------------------------------------------

void eventForwarderDelete::Reflect(reflect::Fields& f) {
  f("ForwarderName", ForwarderName, kForwarderNameTag);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> eventForwarderDelete::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  return {};
}

client::RunResult eventForwarderDelete::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  if (auto r = client->DeleteNotiForwarder(ForwarderName, 0); !r) {
    return Wrapf(r.error(), "failed to delete event forwarder: {}");
  }
  // Set only after the platform has accepted the deletion, so Output after a failed Run reports
  // that the command was not executed.
  out = eventForwarderDeleteOutput{ForwarderName};
  return client::RunResult::Of(*out);
}

Result<void> eventForwarderDelete::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  return forwarderOutput(fctx, cliContext, false,
                         "Event Forwarder " + boldName(fctx, out->EventForwarderName) + " was successfully deleted\n");
}

// ---- get -------------------------------------------------------------------------------

void eventForwarderGet::Reflect(reflect::Fields& f) {
  f("ForwarderName", ForwarderName, kForwarderNameTag);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult eventForwarderGet::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto got = client->GetNotiForwarder(ForwarderName, 0, false, 0);
  if (!got) return Wrapf(got.error(), "failed to get event forwarder: {}");
  eventForwarderGetOutput out;
  out.EventForwarder = std::move(got->Forwarder);
  // An answer without a forwarder is not an error: both members of the output stay empty.
  if (out.EventForwarder) {
    for (auto& t : out.EventForwarder->NotificationTypes) {
      // A stored "usage-unused" is shown as "usage"; a type without an alias stays as it is.
      if (auto it = aliasesByEventType().find(t.str()); it != aliasesByEventType().end()) {
        t = types::EventType(it->second);
      }
    }
    const std::string kind = out.EventForwarder->ForwarderType.str();
    // Only these kinds lead to the second request; for another kind the details stay empty.
    if (kind == "slack" || kind == "teams" || kind == "webhook" || kind == "servicenow") {
      // Without readable secret settings the forwarder is shown without them.
      if (auto details = client->GetNotiForwarderDetails(ForwarderName, 0, false, ""); details) {
        out.EventForwarderDetails = std::move(details->Value);
      }
    }
  }
  return client::RunResult::Of(std::move(out));
}

}  // namespace morvelin::commands
