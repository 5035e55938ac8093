/*
 * Turns the flags that forwarder commands share into request data and sends the create and update
 * requests. Source lists become prefixed paths, gateway URLs are looked up and replaced by names,
 * and event type aliases become the platform's types. Runner settings are first checked, with a
 * prompt if needed, and only later converted to seconds. Create goes to the gateway over HTTP,
 * while update makes two calls on the platform client. Several helpers rewrite the strings they
 * are given, so their inputs should not be prepared twice.
 */
#include "client/commands/event_forwarders/forwarder_common.h"

#include <set>

#include "client/commands/common/gateway_rest.h"
#include "client/commands/common/state.h"
#include "client/common/prompts.h"
#include "core/duration.h"
#include "core/json.h"
#include "infra/utils/utils.h"

namespace morvelin::commands {

void EventForwarderCommonArgs::Reflect(reflect::Fields& f) {
  f("ItemsEventSourceLocations", ItemsEventSourceLocations,
    R"x(cli:"items-event-source-locations" usage:"Items Event sources (e.g. /abc/*)" json:"items-event-source-locations")x");
  f("TargetsEventSourceLocations", TargetsEventSourceLocations,
    R"x(cli:"targets-event-source-locations" usage:"Targets Event sources (e.g. /abc/*)" json:"targets-event-source-locations")x");
  f("AuthMethodsEventSourceLocations", AuthMethodsEventSourceLocations,
    R"x(cli:"auth-methods-event-source-locations" usage:"Auth Methods Event sources (e.g. /abc/*)" json:"auth-methods-event-source-locations")x");
  f("GatewaysEventSourceLocations", GatewaysEventSourceLocations,
    R"x(cli:"gateways-event-source-locations" usage:"Gateways Event sources (cluster URLs)" json:"gateways-event-source-locations")x");
  f("EventTypes", EventTypes,
    R"x(cli:"event-types" usage:"List of event types to notify about [request-access, access-request-expired, access-request-approved, access-request-denied, certificate-pending-expiration, certificate-expired, certificate-provisioning-success, certificate-provisioning-failure, ssh-key-provisioning-success, ssh-key-provisioning-failure, auth-method-pending-expiration, auth-method-expired, next-automatic-rotation, rotated-secret-success, rotated-secret-failure, dynamic-secret-failure, multi-auth-failure, uid-rotation-failure, apply-justification, email-auth-method-approved, usage, rotation-usage, gateway-inactive, static-secret-updated, rate-limiting, usage-report, secret-sync, locked-user, unlocked-user, password-reset, injector-cert-pending-expiration, injector-cert-expired, secret-unlocked, resource-accessed, client-exceeded-limit]" json:"event-types")x");
  f("Key", Key,
    R"x(cli:"k,key" usage:"The name of a key that used to encrypt the EventForwarder secret value (if empty, the account default protectionKey key will be used)" json:"key")x");
}

void EventForwarderRunnerArgs::Reflect(reflect::Fields& f) {
  f("RunnerType", RunnerType,
    R"(cli:"*runner-type" dft:"immediate" usage:"Event Forwarder runner type [immediate/periodic]" json:"runner-type")");
  // Kept as text because the unit is added later: "h" is appended before it is parsed as a
  // duration.
  f("Every", Every,
    R"x(cli:"every" usage:"Rate of periodic runner repetition in hours" json:"every")x");
}

void appendPathSources(std::vector<std::string>& sources, const std::string& prefix, std::vector<std::string>& out) {
  for (auto& s : sources) {
    if (!s.starts_with("/")) s = "/" + s;
    out.push_back(prefix + s);
  }
}

// Replaces each cluster URL by "gateway:" and the cluster's name, in place. The gateways are
// listed even when `sources` is empty, so a failed listing fails the command whether or not
// gateway sources were given.
Result<void> resolveGatewaySources(sdk::Client* client, std::vector<std::string>& sources) {
  if (client == nullptr) return Fail("no platform client");
  auto list = client->ListGateways("notify_status_change");
  if (!list) return Fail(Wrapf(list.error(), "failed to list gws: {}"));
  std::map<std::string, std::string> byUrl;
  if (*list) {
    // If two clusters share a URL, the later one in the list wins.
    for (const auto& gw : (*list)->GwClusterList) byUrl[gw.ClusterUrl] = gw.ClusterName;
  }
  for (auto& s : sources) {
    auto it = byUrl.find(s);
    // One unknown URL fails the whole call, though entries before it have already been rewritten.
    // A rewritten entry is no longer a URL, so passing the same list again would normally end
    // here.
    if (it == byUrl.end()) {
      return Fail("can't set soruce {}. please check cluster existenace, permissions or configuration", s);
    }
    s = "gateway:" + it->second;
  }
  return {};
}

Result<void> EventForwarderCommonArgs::prepareEventSourcesForGw(sdk::Client* client) {
  return resolveGatewaySources(client, GatewaysEventSourceLocations);
}

// The result keeps a fixed order: items, targets, auth methods, gateways.
Result<std::vector<std::string>> EventForwarderCommonArgs::prepareEventSources(sdk::Client* client) {
  std::vector<std::string> out;
  appendPathSources(ItemsEventSourceLocations, "item:", out);
  appendPathSources(TargetsEventSourceLocations, "target:", out);
  appendPathSources(AuthMethodsEventSourceLocations, "auth_method:", out);
  // Has to come before the insert below, which copies the rewritten names rather than the URLs.
  MORVELIN_TRY_VOID(prepareEventSourcesForGw(client));
  out.insert(out.end(), GatewaysEventSourceLocations.begin(), GatewaysEventSourceLocations.end());
  return out;
}

Result<EventForwarderCommonArgs::Prepared> EventForwarderCommonArgs::prepareCreateCommonArgs(sdk::Client* client) {
  Prepared p;
  MORVELIN_TRY(paths, prepareEventSources(client));
  p.paths = std::move(paths);
  // An empty list is passed as null so that it is refused as not specified; passed as it is, it
  // would parse to an empty list and succeed.
  MORVELIN_TRY(types, ParseStringsToForwarderEventTypes(EventTypes.empty() ? nullptr : &EventTypes));
  p.eventTypes = std::move(types);
  return p;
}

Result<EventForwarderCommonArgs::Prepared> EventForwarderCommonArgs::prepareUpdateCommonArgs(
    const std::string& name, const std::string& kind, sdk::Client* client) {
  // Brings the rules of create along: an update must name its event types too, and a null client
  // has already been refused when the next line uses it.
  MORVELIN_TRY(p, prepareCreateCommonArgs(client));
  auto stored = client->GetNotiForwarder(name, 0, false, 0);
  if (!stored) return Fail(Wrapf(stored.error(), "failed to get event forwarder: {}"));
  // A reply without a forwarder gives an empty kind, which then fails the comparison like a wrong
  // kind does.
  const std::string storedKind = stored->Forwarder ? stored->Forwarder->ForwarderType.str() : "";
  if (storedKind != kind) return Fail("the requested forwarder type is not {} type", kind);
  return p;
}

namespace {

// `known` holds the platform's type names and `byEventType` leads from a type back to its alias,
// the reverse of the table used for parsing.
struct eventTypeTables {
  std::set<std::string, std::less<>> known;
  std::map<std::string, std::string> byEventType;
};

const eventTypeTables& tables() {
  // Built once on first use and then shared; C++ makes the initialisation of a local static safe
  // across threads.
  static const eventTypeTables t = [] {
    eventTypeTables out;
    for (const auto& [name, _] : types::EventTypeSettings()) out.known.insert(name);
    // If two aliases meant the same type, the one visited last would be shown.
    for (const auto& [alias, type] : eventTypeAliases()) out.byEventType[type] = alias;
    return out;
  }();
  return t;
}

// The number of hours with "h" appended, as a duration.
Result<Duration> everyAsDuration(const std::string& every) { return ParseDuration(every + "h"); }

}  // namespace

const std::map<std::string, std::string>& aliasesByEventType() { return tables().byEventType; }

// Null means the names were not given and is an error, while an empty list is valid. Order and
// duplicates are kept.
Result<std::vector<std::string>> ParseStringsToForwarderEventTypes(const std::vector<std::string>* names) {
  if (names == nullptr) return Fail("forwarder events not specified");
  std::vector<std::string> out;
  out.reserve(names->size());
  for (const auto& name : *names) {
    std::string type = name;
    // The alias is resolved before the check, so "usage" is tested as "usage-unused". The error
    // below still quotes the name as the user wrote it.
    if (auto it = eventTypeAliases().find(name); it != eventTypeAliases().end()) type = it->second;
    if (!tables().known.contains(type)) return Fail("{} is not a valid event type", name);
    out.push_back(std::move(type));
  }
  return out;
}

Result<void> validateEventRunnerType(EventForwarderRunnerArgs& runner, bool curl) {
  if (runner.RunnerType == "immediate") {
    // A period makes no sense for an immediate runner, so it is refused instead of being ignored.
    if (!runner.Every.empty()) return Fail("--every only avaliable to periodic runner types");
    return {};
  }
  if (runner.RunnerType != "periodic") return {};
  // Fills in `Every` in the caller's struct, where setRunnerTimeSpan reads it later.
  MORVELIN_TRY_VOID(requireOrAsk(runner.Every, curl, "Missing required parameter - every", "every", "Every:"));
  auto d = everyAsDuration(runner.Every);
  if (!d) return Fail("{} is not a valid duration", runner.Every);
  // A period that is negative or rounds to no second would make the gateway
  // run the forwarder without pause.
  if (d->Nanoseconds() < Seconds(1).Nanoseconds()) {
    return Fail("invalid --every {}: a periodic runner needs a period of at least one second", runner.Every);
  }
  return {};
}

// Leaves the request untouched unless the runner is periodic.
Result<void> setRunnerTimeSpan(const EventForwarderRunnerArgs& runner, CreateNotiForwarderReqParam& req) {
  if (runner.RunnerType != "periodic") return {};
  auto d = everyAsDuration(runner.Every);
  if (!d) return Fail(Wrapf(d.error(), "error parsing RunEvery as duration: {}"));
  // Whole seconds, the rest cut off: "2" is read as "2h" and gives 7200. The one-second minimum in
  // validateEventRunnerType keeps this from becoming 0.
  req.TimespanInSec = d->Nanoseconds() / Seconds(1).Nanoseconds();
  return {};
}

Result<int64_t> CreateEventForwarder(sdk::Client* client, const std::string& gatewayUrl,
                                     const CreateNotiForwarderReqParam& req) {
  if (client == nullptr) return Fail("no platform client");
  // Copied because the name is trimmed and the caller's request is const.
  CreateNotiForwarderReqParam body = req;
  utils::TrimSpacesInObjectName(body.NotiForwarderName);
  auto auth = createAuthHeader(client);
  if (!auth) return Fail(Wrapf(auth.error(), "failed to authenticate: {}"));
  auto reply = doMorvelinReq("POST", gatewayUrl, "/config/noti_forwarder", "create event forwarder", nullptr,
                             ReqBody::Of(body), &*auth, {201});
  if (reply.Err) return Fail(Wrapf(*reply.Err, "failed to create event forwarder: {}"));
  types::CreateNotiForwarderOutput out;
  if (auto r = json::Unmarshal(reply.Body, out); !r) {
    return Fail(Wrapf(r.error(), "failed to unmarshal event forwarder response: {}"));
  }
  return out.NotiForwarderID;
}

// The general settings and the details are two separate requests. If the second fails, the first
// has already taken effect, and the two error texts tell which one failed.
Result<void> UpdateEventForwarder(sdk::Client* client, const std::string& detailsName, const std::string& key,
                                  const std::optional<bool>& keepPrevVersion,
                                  const std::optional<types::NotiForwarderDetailsInput>& details,
                                  const types::UpdateNotiForwarderInput& in) {
  if (client == nullptr) return Fail("no platform client");
  // The client call takes plain strings, so the typed values are converted back.
  std::vector<std::string> eventTypes(in.EventTypes.begin(), in.EventTypes.end());
  auto first = client->UpdateNotiForwarder(in.Name, in.NewName, in.NewComment, in.NewGatewayClusterId, in.Enable,
                                           eventTypes, in.Paths, in.NewPublicDetails);
  if (!first) return Fail(Wrapf(first.error(), "failed to update event forwarder: {}"));
  // Comes after the possible rename, so `detailsName` must be the name the forwarder has by now.
  auto second = client->UpdateNotiForwarderDetails(detailsName, key, keepPrevVersion, details);
  if (!second) return Fail(Wrapf(second.error(), "failed to update event forwarder details: {}"));
  return {};
}

// Keeps a value that is already set and otherwise asks for one, storing the answer in the caller's
// string. With `curl` set there is no prompt, and the missing text becomes the error.
Result<void> requireOrAsk(std::string& value, bool curl, const std::string& missing, std::string_view flag,
                          const std::string& question) {
  if (!value.empty()) return {};
  if (curl) return Fail(Error(missing));
  MORVELIN_TRY(answer, clicommon::PromptBasicFor(flag, question, true));
  value = std::move(answer);
  return {};
}

// Works like requireOrAsk but uses the password prompt, for values that should not be typed in the
// open.
Result<void> requireOrAskSecret(std::string& value, bool curl, const std::string& missing, std::string_view flag,
                                const std::string& question) {
  if (!value.empty()) return {};
  if (curl) return Fail(Error(missing));
  MORVELIN_TRY(answer, clicommon::PromptPasswordFor(flag, question));
  value = std::move(answer);
  return {};
}

}  // namespace morvelin::commands
