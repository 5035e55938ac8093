#include "client/commands/event_forwarders/older_forwarder_commands.h"

#include <algorithm>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/event_forwarders/event_forwarder_commands.h"
#include "client/commands/event_forwarders/forwarder_common.h"
#include "client/commands/event_forwarders/forwarder_kinds.h"

namespace morvelin::commands {

void EventForwarderPublicDetails::Reflect(reflect::Fields& f) {
  f("Host", Host, R"(cli:"host" usage:"Workstation Host" json:"host")");
  f("AdminName", AdminName, R"(cli:"admin-name" usage:"Workstation Admin Name" json:"admin-name")");
  f("AuthType", AuthType,
    R"x(cli:"auth-type" dft:"user-pass" usage:"The authentication type to use [user-pass/jwt]" json:"auth-type")x");
  f("UserEmail", UserEmail,
    R"(cli:"user-email" usage:"The user email to identify with when connecting with jwt authentication" json:"user-email")");
  f("ClientID", ClientID,
    R"(cli:"client-id" usage:"The client ID to use when connecting with jwt authentication" json:"client-id")");
  f("EmailTo", EmailTo,
    R"x(cli:"email-to" usage:"A comma seperated list of email addresses to send event to (relevant only for \"email\" Event Forwarder)" json:"email-to")x");
}

void EventForwarderPrivateDetails::Reflect(reflect::Fields& f) {
  f("AdminPwd", AdminPwd, R"(cli:"admin-pwd" usage:"Workstation Admin password" json:"admin-pwd")");
  f("ClientSecret", ClientSecret,
    R"(cli:"client-secret" usage:"The client secret to use when connecting with jwt authentication" json:"client-secret")");
  f("AppPrivateKeyPath", AppPrivateKeyPath,
    R"(cli:"app-private-key-file-path" usage:"The path to the RSA private key to use when connecting with jwt authentication" json:"-")");
  f("AppPrivateKeyBase64", AppPrivateKeyBase64,
    R"(cli:"app-private-key-base64" usage:"The RSA Private Key PEM formatted in base64 to use when connecting with jwt authentication" json:"app-private-key-base64")");
}

std::optional<types::NotiForwarderPublicDetailsInput> EventForwarderPublicDetails::extractNotiForwarderPublicDetails(
    const std::string& kind) const {
  types::NotiForwarderPublicDetailsInput out;
  if (kind == "email") {
    types::EmailNotiForwarderPublicDetails d;
    d.ToEmails = splitEmailRecipients(EmailTo);
    out.EmailNotiForwarderPublicDetails = std::move(d);
    return out;
  }
  if (kind == "servicenow") {
    types::ServiceNowNotiForwarderPublicDetails d;
    d.Endpoint = Host;
    d.AuthType = types::ServiceNowAuthType(AuthType);
    d.Username = AdminName;
    d.ClientID = ClientID;
    d.UserEmail = UserEmail;
    out.ServiceNowNotiForwarderPublicDetails = std::move(d);
    return out;
  }
  return std::nullopt;
}

const std::vector<std::string>& supportedForwarderTypes() {
  static const std::vector<std::string> kinds{"servicenow", "slack", "email", "webhook", "teams"};
  return kinds;
}

// ---- create-event-forwarder ------------------------------------------------------------

void createEventForwarder::Reflect(reflect::Fields& f) {
  f.Embed("GatewayURL", Gateway);
  f("ForwarderName", ForwarderName, kForwarderNameTag);
  f("ForwarderType", ForwarderType,
    R"x(cli:"*forwarder-type" usage:"The type of the Event Forwarder [servicenow, email, teams]" json:"forwarder-type")x");
  f("RunnerType", RunnerType,
    R"(cli:"*runner-type" dft:"immediate" usage:"Event Forwarder runner type [immediate/periodic]" json:"runner-type")");
  f("Every", Every, R"(cli:"every" usage:"Rate of periodic runner repetition in hours" json:"every")");
  f("EventSourceLocations", EventSourceLocations,
    R"(cli:"*s,event-source-locations" usage:"Event sources" json:"event-source-locations")");
  f("EventSourceType", EventSourceType,
    R"x(cli:"event-source-type" dft:"item" usage:"The Event Source type [item, target, auth_method, gateway]" json:"event-source-type")x");
  f("EventTypes", EventTypes,
    R"x(cli:"event-types" usage:"List of event types to notify about [request-access, access-request-approved, access-request-denied, certificate-pending-expiration, certificate-expired, certificate-provisioning-success, certificate-provisioning-failure, ssh-key-provisioning-success, ssh-key-provisioning-failure, auth-method-pending-expiration, auth-method-expired, gateway-cert-pending-expiration, gateway-cert-expired, kmip-cert-pending-expiration, kmip-cert-expired, injector-cert-pending-expiration, injector-cert-expired, rotated-secret-success, rotated-secret-failure, dynamic-secret-failure, multi-auth-failure, uid-rotation-failure, apply-justification, email-auth-method-approved, usage, rotation-usage, gateway-inactive, static-secret-updated, secret-unlocked, resource-accessed, client-exceeded-limit]" json:"event-types")x");
  f.Embed("EventForwarderPublicDetails", Public);
  f.Embed("EventForwarderPrivateDetails", Private);
  f("Key", Key,
    R"x(cli:"k,key" usage:"The name of a key that used to encrypt the EventForwarder secret value (if empty, the account default protectionKey key will be used)" json:"key")x");
  f.Embed("TargetDescription", Description);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> createEventForwarder::PreRun(const client::RunContext&, cli::Context& fctx, bool curl) {
  cliContext = fctx.HTTPResponse() == nullptr;
  const auto& kinds = supportedForwarderTypes();
  if (std::find(kinds.begin(), kinds.end(), ForwarderType) == kinds.end()) {
    return Fail("Event Forwarder {} not supported", ForwarderType);
  }
  if (ForwarderType == "servicenow") {
    MORVELIN_TRY_VOID(validateServiceNowFields(
        {Public.Host, Public.AuthType, Public.AdminName, Private.AdminPwd, Public.ClientID, Public.UserEmail,
         Private.ClientSecret, Private.AppPrivateKeyPath, Private.AppPrivateKeyBase64},
        &showWarning, curl));
  } else if (ForwarderType == "email") {
    MORVELIN_TRY_VOID(
        requireOrAsk(Public.EmailTo, curl, "Missing required parameter - EmailTo", "email-to", "Send to email:"));
  }
  EventForwarderRunnerArgs runner{RunnerType, Every};
  MORVELIN_TRY_VOID(validateEventRunnerType(runner, curl));
  Every = runner.Every;
  return {};
}

Result<void> createEventForwarder::prepareEventSources(sdk::Client* client) {
  if (EventSourceType == "gateway") return resolveGatewaySources(client, EventSourceLocations);
  std::string prefix = "item:";
  if (EventSourceType == "target") prefix = "target:";
  if (EventSourceType == "auth_method") prefix = "auth_method:";
  std::vector<std::string> paths;
  appendPathSources(EventSourceLocations, prefix, paths);
  EventSourceLocations = std::move(paths);
  return {};
}

client::RunResult createEventForwarder::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  if (auto r = prepareEventSources(client); !r) return r.error();
  auto eventTypes = ParseStringsToForwarderEventTypes(EventTypes.empty() ? nullptr : &EventTypes);
  if (!eventTypes) return eventTypes.error();
  CreateNotiForwarderReqParam req;
  req.NotiForwarderName = ForwarderName;
  req.ProtectionKeyName = Key;
  req.Comment = Description.GetDescription();
  req.NotiForwarderType = ForwarderType;
  req.EventTypes = std::move(*eventTypes);
  req.Paths = EventSourceLocations;
  req.NotiForwarderPublicDetails = Public.extractNotiForwarderPublicDetails(ForwarderType);
  if (ForwarderType == "servicenow") {
    types::NotiForwarderDetailsInput details;
    types::ServiceNowNotiForwarderDetails d;
    d.AdminPwd = Private.AdminPwd;
    d.ClientSecret = Private.ClientSecret;
    d.AppPrivateKeyPEMBase64 = Private.AppPrivateKeyBase64;
    details.ServiceNowNotiForwarderDetails = std::move(d);
    req.NotiForwarderDetails = std::move(details);
  }
  req.RunnerType = RunnerType;
  if (auto r = setRunnerTimeSpan(EventForwarderRunnerArgs{RunnerType, Every}, req); !r) return r.error();
  if (auto r = validateGatewayUrl(&Gateway.GatewayUrl); !r) return r.error();
  auto id = CreateEventForwarder(client, Gateway.GatewayUrl, req);
  if (!id) return id.error();
  out = createEventForwarderOutput{*id};
  return client::RunResult::Of(*out);
}

Result<void> createEventForwarder::Output(const client::RunContext&, cli::Context& fctx) {
  if (!out) return Fail(client::ErrCommandNotExecuted());
  return forwarderOutput(fctx, cliContext, showWarning,
                         "A new Event Forwarder named " + boldName(fctx, ForwarderName) + " was successfully created\n");
}

// ---- delete-event-forwarder ------------------------------------------------------------

void deleteEventForwarder::Reflect(reflect::Fields& f) {
  f("ForwarderName", ForwarderName, kForwarderNameTag);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> deleteEventForwarder::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  return {};
}

client::RunResult deleteEventForwarder::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  if (auto r = client->DeleteNotiForwarder(ForwarderName, 0); !r) {
    return Wrapf(r.error(), "failed to delete event forwarder: {}");
  }
  done = true;
  return client::RunResult::Of(deleteEventForwarderOutput{});
}

Result<void> deleteEventForwarder::Output(const client::RunContext&, cli::Context& fctx) {
  if (!done) return Fail(client::ErrCommandNotExecuted());
  return forwarderOutput(fctx, cliContext, false,
                         "Event Forwarder " + boldName(fctx, ForwarderName) + " was successfully deleted\n");
}

// ---- get-event-forwarder ---------------------------------------------------------------

void getEventForwarder::Reflect(reflect::Fields& f) {
  f("ForwarderName", ForwarderName,
    R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Event Forwarder name" json:"name")");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

client::RunResult getEventForwarder::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto got = client->GetNotiForwarder(ForwarderName, 0, false, 0);
  if (!got) return Wrapf(got.error(), "failed to get event forwarder: {}");
  getEventForwarderOutput out;
  out.EventForwarder = std::move(got->Forwarder);
  if (out.EventForwarder) {
    for (auto& t : out.EventForwarder->NotificationTypes) {
      if (auto it = aliasesByEventType().find(t.str()); it != aliasesByEventType().end()) {
        t = types::EventType(it->second);
      }
    }
  }
  return client::RunResult::Of(std::move(out));
}

// ---- update-event-forwarder ------------------------------------------------------------

void updateEventForwarder::Reflect(reflect::Fields& f) {
  f("ForwarderName", ForwarderName,
    R"(cli:"*n,name" nonBlank:"true" prefixed:"true" usage:"Event Forwarder name" json:"name")");
  f("NewForwarderName", NewForwarderName,
    R"(cli:"new-name" nonBlank:"true" emptyMeans:"the current name is kept" prefixed:"true" usage:"New Event Forwarder name" json:"new-name")");
  f("EventSourceLocations", EventSourceLocations,
    R"x(cli:"event-source-locations" usage:"Event sources, for items: /abc/def or /abc/qqq/*, for gateways: the gateway clusters' URLs" json:"event-source-locations")x");
  f("EventTypes", EventTypes,
    R"x(cli:"event-types" usage:"New comma-separated list of types of events to notify about [request-access, access-request-approved, access-request-denied, certificate-pending-expiration, certificate-expired, certificate-provisioning-success, certificate-provisioning-failure, ssh-key-provisioning-success, ssh-key-provisioning-failure, auth-method-pending-expiration, auth-method-expired, rotated-secret-success, rotated-secret-failure, dynamic-secret-failure, multi-auth-failure, uid-rotation-failure, apply-justification, email-auth-method-approved, usage, rotation-usage, gateway-inactive, static-secret-updated, gateway-cert-pending-expiration, gateway-cert-expired, kmip-cert-pending-expiration, kmip-cert-expired, injector-cert-pending-expiration, injector-cert-expired, secret-unlocked, resource-accessed, client-exceeded-limit]" json:"event-types")x");
  f.Embed("EventForwarderPublicDetails", Public);
  f("Enable", Enable,
    R"x(cli:"enable" dft:"true" usage:"Enable/Disable Event Forwarder [true/false]" json:"enable")x");
  f.Embed("TargetNewDescription", Description);
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> updateEventForwarder::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  if (cliContext) {
    // A default that was not asked for must not overwrite the stored value,
    // here or at the gateway this may be relayed to.
    if (!fctx.IsSet("--enable")) Enable.clear();
    if (!fctx.IsSet("--auth-type")) Public.AuthType.clear();
  }
  if (Enable.empty()) {
    enable.reset();
  } else {
    enable = Enable == "true";
  }
  if (!EventTypes.empty()) {
    MORVELIN_TRY(parsed, ParseStringsToForwarderEventTypes(&EventTypes));
    parsedEventTypes = std::move(parsed);
  }
  if (NewForwarderName.empty()) NewForwarderName = ForwarderName;
  return {};
}

client::RunResult updateEventForwarder::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  auto got = client->GetNotiForwarder(ForwarderName, 0, false, 0);
  if (!got) return Wrapf(got.error(), "failed to get event forwarder: {}");
  if (!got->Forwarder) return Error("failed to get event forwarder: no event forwarder in the reply");
  const types::NotiForwarder& current = *got->Forwarder;

  std::string comment = current.Comment;
  if (Description.Description != client::kDefaultComment) {
    comment = Description.Description;
  } else if (Description.NewComment != client::kDefaultComment) {
    comment = Description.NewComment;
  }
  std::vector<std::string> eventTypes = parsedEventTypes;
  if (EventTypes.empty()) {
    eventTypes.clear();
    for (const auto& t : current.NotificationTypes) eventTypes.push_back(t.str());
  }
  std::vector<std::string> paths = EventSourceLocations.empty() ? current.Paths : EventSourceLocations;

  const std::string kind = current.ForwarderType.str();
  const auto* stored = current.NotiForwarderPublicDetailsInput ? &*current.NotiForwarderPublicDetailsInput : nullptr;
  EventForwarderPublicDetails given = Public;
  if (kind == "servicenow") {
    const auto* sn = stored && stored->ServiceNowNotiForwarderPublicDetails
                         ? &*stored->ServiceNowNotiForwarderPublicDetails
                         : nullptr;
    if (sn == nullptr) {
      return Error(fmt::format("event forwarder {} has no ServiceNow details to update", ForwarderName));
    }
    if (given.Host.empty()) given.Host = sn->Endpoint;
    if (given.AdminName.empty()) given.AdminName = sn->Username;
    if (given.AuthType.empty()) given.AuthType = sn->AuthType.str().empty() ? "user-pass" : sn->AuthType.str();
    if (given.ClientID.empty()) given.ClientID = sn->ClientID;
    if (given.UserEmail.empty()) given.UserEmail = sn->UserEmail;
  }
  auto details = given.extractNotiForwarderPublicDetails(kind);
  if (kind == "email" && Public.EmailTo.empty() && details && details->EmailNotiForwarderPublicDetails) {
    // No --email-to: the stored recipients stay.
    details->EmailNotiForwarderPublicDetails->ToEmails.clear();
    if (stored && stored->EmailNotiForwarderPublicDetails) {
      details->EmailNotiForwarderPublicDetails->ToEmails = stored->EmailNotiForwarderPublicDetails->ToEmails;
    }
  }
  const std::optional<bool> sendEnable = enable.has_value() ? enable : std::optional<bool>{current.IsEnabled};
  auto updated = client->UpdateNotiForwarder(ForwarderName, NewForwarderName, comment, 0, sendEnable, eventTypes,
                                             paths, details);
  if (!updated) return Wrapf(updated.error(), "failed to update event forwarder: {}");
  done = true;
  return client::RunResult::Of(updateEventForwarderOutput{});
}

Result<void> updateEventForwarder::Output(const client::RunContext&, cli::Context& fctx) {
  if (!done) return Fail(client::ErrCommandNotExecuted());
  return forwarderOutput(fctx, cliContext, false,
                         "Event Forwarder " + boldName(fctx, ForwarderName) + " was successfully updated\n");
}

// ---- event-action ----------------------------------------------------------------------

void eventAction::Reflect(reflect::Fields& f) {
  f("EventID", EventID, R"(cli:"*e,event-id" nonBlank:"true" usage:"The Event ID" json:"event-id")");
  f("Action", Action, R"x(cli:"*a,action" usage:"The Event Action [approve/deny]" json:"action")x");
  f("TTLInMin", TTLInMin,
    R"x(cli:"ttl-in-min" usage:"Time to live in minutes of the granted access, overriding the requested one (relevant only for approve)" json:"ttl-in-min")x");
  f.Embed("Profile", static_cast<client::Profile&>(*this));
  f.Embed("Cmd", static_cast<client::Cmd&>(*this));
}

Result<void> eventAction::PreRun(const client::RunContext&, cli::Context& fctx, bool) {
  cliContext = fctx.HTTPResponse() == nullptr;
  if (TTLInMin < 0 || TTLInMin > kMaxEventActionTtlMin) {
    return Fail("ttl-in-min must be between 1 and {} minutes", kMaxEventActionTtlMin);
  }
  return {};
}

client::RunResult eventAction::Run(const client::RunContext&, sdk::Client* client, bool) {
  if (client == nullptr) return Error("no platform client");
  if (auto r = client->RequestAccessEventAction(EventID, Action, TTLInMin); !r) {
    return Wrapf(r.error(), "failed to run event action '{}' on event id {}: {}", Action, EventID);
  }
  done = true;
  return client::RunResult::Of(eventActionOutput{});
}

Result<void> eventAction::Output(const client::RunContext&, cli::Context& fctx) {
  if (!done) return Fail(client::ErrCommandNotExecuted());
  return forwarderOutput(fctx, cliContext, false,
                         "Event action " + boldName(fctx, Action) + " on event id " +
                             boldName(fctx, std::to_string(EventID)) + " was successfully done\n");
}

}  // namespace morvelin::commands
