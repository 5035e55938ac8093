// The account service's timed event jobs: usage events for objects not used
// or not rotated within the account's interval, and the two senders that
// deliver pending events about items and about auth methods.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/gotime.h"
#include "microservices/duz/gateway_handlers/gateway_sender.h"
#include "microservices/duz/models/models.h"

namespace morvelin::event_handlers {

// The usage jobs of one account: store one usage event per unused and per
// unrotated object (in one transaction), then send the account's pending
// usage events of that object type.
Result<void> triggerItemUsageEventsPerAccount(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways,
                                              const models::AccountUsageEventSetting& setting, const Time& now);
Result<void> triggerAuthUsageEventsPerAccount(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways,
                                              const models::AccountUsageEventSetting& setting, const Time& now);

using UsageJob = std::function<Result<void>(models::DuzDBAccess&, gateway_handlers::GatewaysI&,
                                            const models::AccountUsageEventSetting&, const Time&)>;
// The usage job of an object type: "auth_method" and "item".
const std::map<std::string, UsageJob, std::less<>>& UsageJobsByObjectType();

Result<void> saveUsageEventsToDb(models::DuzDBAccess& db, const models::AccountUsageEventSetting& setting,
                                 const std::vector<models::ObjectInfo>& unused,
                                 const std::vector<models::ObjectInfo>& unrotated);
Result<std::vector<models::EventDbObj>> getPendingUsageEvents(models::DuzDBAccess& db, const std::string& accountId,
                                                              const std::string& objectType);
Result<models::EventDbObj> genUsageEventDbObj(const models::AccountUsageEventSetting& setting,
                                              const models::ObjectInfo& object, const std::string& eventType,
                                              const models::EventDetails& details);

// Deliver stored events: each event whose object is enabled (an auth
// method: valid, approved and not internal) and that has forwarders on
// active gateways is delivered by a task of its own (DeliveryTasks(), not
// waited for); one whose forwarders all run on inactive gateways is marked
// "sent" at once; the others stay pending. A failed gateway listing ends the
// call with its error and leaves every event pending. The delivery tasks use
// `db` and `gateways` after the call returns: both must live as long as the
// process (the service's own store and sender do).
Result<void> SendPendingItemEventsCommon(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways,
                                         const std::string& accountId, const std::vector<models::EventDbObj>& events);
Result<void> SendPendingAuthMethodEventsCommon(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways,
                                               const std::string& accountId,
                                               const std::vector<models::EventDbObj>& events);

}  // namespace morvelin::event_handlers
