// What every event-forwarder command shares: the flag sets of event sources,
// event types, protection key and runner; their conversion into the stored
// source strings and event types; the runner checks; the creation of a
// forwarder through a gateway's configuration API; and the two-step update
// (public settings, then secret settings under the new name).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/reflect.h"
#include "infra/types/event_types.h"
#include "sdk/client.h"

namespace morvelin::commands {

// The body of the gateway's create request.
struct CreateNotiForwarderReqParam {
  std::string NotiForwarderName;
  std::string ProtectionKeyName;
  std::string Comment;
  std::string NotiForwarderType;
  std::vector<std::string> EventTypes;
  std::vector<std::string> Paths;
  std::string RunnerType;
  int64_t TimespanInSec = 0;
  std::optional<types::NotiForwarderPublicDetailsInput> NotiForwarderPublicDetails;
  std::optional<types::NotiForwarderDetailsInput> NotiForwarderDetails;
  void Reflect(reflect::DeferredFields auto& f) {
    f("NotiForwarderName", NotiForwarderName, R"(json:"noti_forwarder_name,omitempty")");
    f("ProtectionKeyName", ProtectionKeyName, R"(json:"protection_key,omitempty")");
    f("Comment", Comment, R"(json:"comment,omitempty")");
    f("NotiForwarderType", NotiForwarderType, R"(json:"noti_forwarder_type,omitempty")");
    f("EventTypes", EventTypes, R"(json:"event_types,omitempty")");
    f("Paths", Paths, R"(json:"paths,omitempty")");
    f("RunnerType", RunnerType, R"(json:"runner_type")");
    f("TimespanInSec", TimespanInSec, R"(json:"timespan_in_seconds")");
    f("NotiForwarderPublicDetails", NotiForwarderPublicDetails,
      R"(json:"noti_forwarder_public_details,omitempty")");
    f("NotiForwarderDetails", NotiForwarderDetails, R"(json:"noti_forwarder_details,omitempty")");
  }
};

// Event sources, event types and the protection key of every create and
// update command.
struct EventForwarderCommonArgs {
  std::vector<std::string> ItemsEventSourceLocations;
  std::vector<std::string> TargetsEventSourceLocations;
  std::vector<std::string> AuthMethodsEventSourceLocations;
  std::vector<std::string> GatewaysEventSourceLocations;
  std::vector<std::string> EventTypes;
  std::string Key;
  void Reflect(reflect::Fields& f);

  // The stored source strings: items, targets, auth methods, then gateways.
  // Rewrites the four lists in place (leading "/", "gateway:<cluster>").
  Result<std::vector<std::string>> prepareEventSources(sdk::Client* client);
  Result<void> prepareEventSourcesForGw(sdk::Client* client);
  struct Prepared {
    std::vector<std::string> paths;
    std::vector<std::string> eventTypes;
  };
  Result<Prepared> prepareCreateCommonArgs(sdk::Client* client);
  // The same after checking that the stored forwarder is of `kind`.
  Result<Prepared> prepareUpdateCommonArgs(const std::string& name, const std::string& kind, sdk::Client* client);
};

// The runner flags of every create command.
struct EventForwarderRunnerArgs {
  std::string RunnerType;
  std::string Every;
  void Reflect(reflect::Fields& f);
};

// "item:/x" for `prefix` "item:": a path without a leading "/" gets one (in
// the list too).
void appendPathSources(std::vector<std::string>& sources, const std::string& prefix, std::vector<std::string>& out);
// Each gateway source, which must equal a listed cluster URL exactly,
// becomes "gateway:<cluster name>" in place. The gateways are listed even
// when there is no source.
Result<void> resolveGatewaySources(sdk::Client* client, std::vector<std::string>& sources);

// Command-line names to event types: the aliases apply, the result must be
// a known event type. No list at all fails.
Result<std::vector<std::string>> ParseStringsToForwarderEventTypes(const std::vector<std::string>* names);
// Stored event types back to their command-line names ("usage-unused" ->
// "usage").
const std::map<std::string, std::string>& aliasesByEventType();

// The runner checks; a periodic runner without --every is asked "Every:"
// outside relay context.
Result<void> validateEventRunnerType(EventForwarderRunnerArgs& runner, bool curl);
Result<void> setRunnerTimeSpan(const EventForwarderRunnerArgs& runner, CreateNotiForwarderReqParam& req);

// POST /config/noti_forwarder on the gateway; the new forwarder's id.
Result<int64_t> CreateEventForwarder(sdk::Client* client, const std::string& gatewayUrl,
                                     const CreateNotiForwarderReqParam& req);

// UpdateNotiForwarder, then UpdateNotiForwarderDetails under `detailsName`.
// A failure of the second leaves the first applied.
Result<void> UpdateEventForwarder(sdk::Client* client, const std::string& detailsName, const std::string& key,
                                  const std::optional<bool>& keepPrevVersion,
                                  const std::optional<types::NotiForwarderDetailsInput>& details,
                                  const types::UpdateNotiForwarderInput& in);

// The value of --flag asked at the console outside relay context; in relay
// context `missing` is the error, and in non-interactive mode (or when the
// input ends) the flag's missing-value error. An answer is required.
Result<void> requireOrAsk(std::string& value, bool curl, const std::string& missing, std::string_view flag,
                          const std::string& question);
// The same with a question without echo.
Result<void> requireOrAskSecret(std::string& value, bool curl, const std::string& missing, std::string_view flag,
                                const std::string& question);

}  // namespace morvelin::commands
