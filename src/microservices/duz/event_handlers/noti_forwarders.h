// The account service's side of event notification: which of an account's
// forwarders receive an event, the delivery of one event to them, and the
// account's e-mail customisation the e-mail forwarder renders. E-mail
// forwarders run here; every other kind goes to its gateway through the
// gateway sender given by the caller.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/mqueue/mqueue.h"
#include "infra/types/account_settings.h"
#include "microservices/duz/models/models.h"

namespace morvelin::event_handlers {

// The access id under which the service's timed jobs deliver events.
inline constexpr std::string_view kTimedServices = "timedservices";

// Hands one event to a forwarder's gateway: (account id, requester access
// id, item name, event data).
using GatewaySenderFn = std::function<Result<void>(const std::string&, const std::string&, const std::string&,
                                                   const duz::SingleEventData&)>;

// The account's enabled immediate forwarders that subscribe to the event
// type and whose paths for the object type cover the object path. None
// stored is no error; another store error fails with
// "failed to get NotiForwarders for account %v. Error:%w".
Result<std::vector<models::NotiForwarderDbObj>> FindImmediateItemNotiForwarders(models::DuzDBAccess& db,
                                                                                const std::string& accountId,
                                                                                const std::string& objectPath,
                                                                                const std::string& objectType,
                                                                                const std::string& eventType);

// Delivers one event to each forwarder in turn (kind "email" here, every
// other kind through sendToGateway), then marks the event "sent". A failing
// forwarder is a warning and does not stop the next. Without a
// customisation the account's is read. Only a fatal error (credentials or a
// stored value that cannot be obtained) comes back: it ends the delivery
// before the event is marked, so the event stays pending.
Result<void> ApplyImmediateItemNotiForwardersWithCustomization(
    models::DuzDBAccess& db, const std::string& accountId, const std::string& requesterAccessId,
    const std::string& itemName, const std::string& itemDisplayId, int64_t itemId, const std::string& itemType,
    const std::vector<models::NotiForwarderDbObj>& forwarders, int64_t eventId, const std::string& eventType,
    const Any& payload, std::optional<types::EmailCustomization> customization, const GatewaySenderFn& sendToGateway);

// The account's e-mail customisation prepared for rendering, or none. Read
// errors give warnings and fewer details; only a fatal error comes back.
Result<std::optional<types::EmailCustomization>> GetEmailCustomizationForAccount(models::DuzDBAccess& db,
                                                                                 const std::string& accountId);

// A copy with the account values and the footer to render filled in; none
// for none.
Result<std::optional<types::EmailCustomization>> PrepareEmailCustomizationForRendering(
    models::DuzDBAccess& db, const std::optional<types::EmailCustomization>& customization,
    const std::string& accountId);

// The delivery tasks the pending-event senders start and never join. A task
// ends by itself; Wait is for an orderly stop (and for tests).
mqueue::WaitGroup& DeliveryTasks();
// Runs fn as a delivery task of its own. A failure that reaches the task's
// boundary is logged there and ends only that task.
void StartDeliveryTask(std::function<Result<void>()> fn, std::string what);

}  // namespace morvelin::event_handlers
