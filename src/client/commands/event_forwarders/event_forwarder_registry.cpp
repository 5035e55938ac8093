// Registration of the event-forwarder commands: the group, its members with
// their flat aliases, the kinds, the older flat commands and event-action.
#include "client/commands/common/families.h"
#include "client/commands/event_forwarders/event_forwarder_commands.h"
#include "client/commands/event_forwarders/older_forwarder_commands.h"
#include "client/registry.h"

namespace morvelin::commands {

namespace {

// Returns a factory, not a command: each call builds a new object, so flags and results of one run
// never reach the next.
template <class T>
client::RunnerFactory make() {
  return [] { return std::make_unique<T>(); };
}

// Registers a command under its path and under one flat alias, the words joined by "-". For
// {"event-forwarder", "create", "webhook"} the alias is "event-forwarder-create-webhook"; the
// first word gets no dash because the alias is still empty.
template <class T>
void registerLeaf(client::Registry& r, std::vector<std::string> path) {
  std::string alias;
  for (const auto& w : path) alias += (alias.empty() ? "" : "-") + w;
  r.RegisterMember(path, make<T>(), {alias});
}

// The last word comes from the kind's row, the same source as the command's Name and Endpoint, so
// the three cannot drift apart. The verb must match the template T was made from.
template <class T>
void registerKind(client::Registry& r, const std::string& verb) {
  registerLeaf<T>(r, {"event-forwarder", verb, std::string(T::row().word)});
}

}  // namespace

void RegisterEventForwarderCommands(client::Registry& r) {
  r.Register("event-forwarder", make<eventForwarderCommand>());
  registerLeaf<eventForwarderCreateCommand>(r, {"event-forwarder", "create"});
  registerLeaf<eventForwarderUpdateCommand>(r, {"event-forwarder", "update"});
  registerLeaf<eventForwarderDelete>(r, {"event-forwarder", "delete"});
  registerLeaf<eventForwarderGet>(r, {"event-forwarder", "get"});
  registerKind<eventForwarderCreateWebhook>(r, "create");
  registerKind<eventForwarderCreateSlack>(r, "create");
  registerKind<eventForwarderCreateEmail>(r, "create");
  registerKind<eventForwarderCreateServiceNow>(r, "create");
  registerKind<eventForwarderCreateTeams>(r, "create");
  registerKind<eventForwarderUpdateWebhook>(r, "update");
  registerKind<eventForwarderUpdateEmail>(r, "update");
  registerKind<eventForwarderUpdateSlack>(r, "update");
  registerKind<eventForwarderUpdateServiceNow>(r, "update");
  registerKind<eventForwarderUpdateTeams>(r, "update");
  // These are registered by a single name, without a path under the group and without an alias.
  r.Register("create-event-forwarder", make<createEventForwarder>());
  r.Register("delete-event-forwarder", make<deleteEventForwarder>());
  r.Register("event-action", make<eventAction>());
  r.Register("get-event-forwarder", make<getEventForwarder>());
  r.Register("update-event-forwarder", make<updateEventForwarder>());
}

}  // namespace morvelin::commands
