#include "microservices/duz/event_handlers/pending_events.h"

#include "infra/crypto_ex/adapter.h"
#include "infra/log/log.h"
#include "microservices/common/dberr/dberr.h"
#include "microservices/duz/event_handlers/noti_forwarders.h"
#include "microservices/events/payload.h"

namespace morvelin::event_handlers {
namespace {

constexpr std::string_view kUnused = "usage-unused";
constexpr std::string_view kUnrotated = "usage-unrotated";

int64_t intervalOf(const models::AccountUsageEventSetting& s) { return s.UsageEventSetting.IntervalByDays.value_or(0); }

// The ids of the events' objects, repeats kept, without 0.
std::vector<int64_t> objectIds(const std::vector<models::EventDbObj>& events) {
  std::vector<int64_t> ids;
  for (const auto& e : events) {
    if (e.ItemId != 0) ids.push_back(e.ItemId);
  }
  return ids;
}

std::vector<models::NotiForwarderDbObj> onActiveGateways(const std::vector<models::NotiForwarderDbObj>& forwarders,
                                                         const std::map<int64_t, bool>& active) {
  std::vector<models::NotiForwarderDbObj> kept;
  for (const auto& f : forwarders) {
    if (active.contains(f.GatewayClusterId)) kept.push_back(f);
  }
  return kept;
}

// One delivery task; `db` and `gateways` live for the whole process.
void startDelivery(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways, const std::string& accountId,
                   std::string itemName, std::string displayId, int64_t itemId, std::string itemType,
                   std::vector<models::NotiForwarderDbObj> forwarders, const models::EventDbObj& event,
                   const std::optional<types::EmailCustomization>& customization) {
  Any payload = Any::Of(events::EventPayloadFromEventDbObj(event));
  const int64_t eventId = event.EventId;
  const std::string eventType = std::string(event.EventType);
  StartDeliveryTask(
      [&db, &gateways, accountId, itemName = std::move(itemName), displayId = std::move(displayId), itemId,
       itemType = std::move(itemType), forwarders = std::move(forwarders), eventId, eventType, payload,
       customization]() {
        return ApplyImmediateItemNotiForwardersWithCustomization(
            db, accountId, std::string(kTimedServices), itemName, displayId, itemId, itemType, forwarders, eventId,
            eventType, payload, customization,
            [&gateways](const std::string& a, const std::string& r, const std::string& n,
                        const duz::SingleEventData& d) { return gateways.SendEventToGateway(a, r, n, d); });
      },
      fmt::format("[ApplyImmediateItemNotiForwarders]: delivery of event {} of account {}", eventId, accountId));
}

Result<void> runUsageJob(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways,
                         const models::AccountUsageEventSetting& setting, const Time& now, bool authMethods) {
  const std::string& account = setting.AccountId;
  const int64_t days = intervalOf(setting);
  const auto h = db.GetSqlDBHandle();
  MORVELIN_TRY(unused, authMethods ? db.GetUnusedAuthMethodsForTriggerEvents(h, account, now, days)
                                   : db.GetUnusedItemsForTriggerEvents(h, account, now, days));
  MORVELIN_TRY(unrotated, authMethods ? db.GetUnrotatedApiKeysForTriggerEvents(h, account, now, days)
                                      : db.GetUnrotatedSecretsForTriggerEvents(h, account, now, days));
  MORVELIN_TRY_VOID(saveUsageEventsToDb(db, setting, unused, unrotated));
  auto pending = getPendingUsageEvents(db, account, authMethods ? "auth_method" : "item");
  if (!pending) {
    if (authMethods) {
      return Fail(Wrapf(pending.error(),
                        "[TriggerUsageEvents] failed to get events pending sending for account {}. error: {}",
                        account));
    }
    return Fail(Wrapf(pending.error(), "[TriggerUsageEvents] failed to get events pending sending. error: {}"));
  }
  return authMethods ? SendPendingAuthMethodEventsCommon(db, gateways, account, *pending)
                     : SendPendingItemEventsCommon(db, gateways, account, *pending);
}

}  // namespace

Result<void> triggerItemUsageEventsPerAccount(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways,
                                              const models::AccountUsageEventSetting& setting, const Time& now) {
  return runUsageJob(db, gateways, setting, now, false);
}

Result<void> triggerAuthUsageEventsPerAccount(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways,
                                              const models::AccountUsageEventSetting& setting, const Time& now) {
  return runUsageJob(db, gateways, setting, now, true);
}

const std::map<std::string, UsageJob, std::less<>>& UsageJobsByObjectType() {
  static const std::map<std::string, UsageJob, std::less<>> jobs = {
      {"auth_method", triggerAuthUsageEventsPerAccount},
      {"item", triggerItemUsageEventsPerAccount},
  };
  return jobs;
}

Result<models::EventDbObj> genUsageEventDbObj(const models::AccountUsageEventSetting& setting,
                                              const models::ObjectInfo& object, const std::string& eventType,
                                              const models::EventDetails& details) {
  auto id = crypto_ex::SharedCryptoAdapter().Rand()->GenerateRandId("event-", 20);
  if (!id) return Fail(Wrapf(id.error(), "[TriggerUsageEvents] failed generate eventId. error: {}"));
  models::EventDetails shared = details;
  return models::NewEventDbObj(*id, object.Id, object.Name, object.ObjectType, "", setting.AccountId, "", "",
                               types::EventType(eventType), &shared, types::EventSource(""));
}

Result<void> saveUsageEventsToDb(models::DuzDBAccess& db, const models::AccountUsageEventSetting& setting,
                                 const std::vector<models::ObjectInfo>& unused,
                                 const std::vector<models::ObjectInfo>& unrotated) {
  if (unused.empty() && unrotated.empty()) return {};
  log::Infof("[TriggerUsageEvents] save events for account id: {}. unused={},  unrotated={}", setting.AccountId,
             unused.size(), unrotated.size());
  models::EventDetails details;
  details.UsageEventDetails = models::UsageEventDetails{intervalOf(setting)};
  auto done = db.Transact([&](models::DBHandle tx) -> Result<void> {
    for (const auto& [list, type] : {std::pair{&unused, kUnused}, std::pair{&unrotated, kUnrotated}}) {
      for (const auto& object : *list) {
        MORVELIN_TRY(event, genUsageEventDbObj(setting, object, std::string(type), details));
        auto inserted = db.InsertEvent(tx, event);
        if (!inserted) return Fail(Wrapf(inserted.error(), "[TriggerUsageEvents] failed to save usage event. error: {}"));
      }
    }
    return {};
  });
  if (!done) return Fail(Wrapf(done.error(), "[TriggerUsageEvents] failed to insert usage event. error: {}"));
  return {};
}

Result<std::vector<models::EventDbObj>> getPendingUsageEvents(models::DuzDBAccess& db, const std::string& accountId,
                                                              const std::string& objectType) {
  const auto h = db.GetSqlDBHandle();
  auto unused = db.GetEventsWithSendStatus(h, accountId, std::string(models::kDeliveryPending), std::string(kUnused),
                                           objectType);
  if (!unused) {
    return Fail(Wrapf(unused.error(), "[TriggerUsageEvents] {}: failed to get pending unused events for account {}, "
                                      "error: {}",
                      objectType, accountId));
  }
  auto unrotated = db.GetEventsWithSendStatus(h, accountId, std::string(models::kDeliveryPending),
                                              std::string(kUnrotated), objectType);
  if (!unrotated) {
    return Fail(Wrapf(unrotated.error(),
                      "[TriggerUsageEvents] {}: failed to get pending unrotated events for account {}, error: {}",
                      objectType, accountId));
  }
  std::vector<models::EventDbObj> all = std::move(*unused);
  all.insert(all.end(), unrotated->begin(), unrotated->end());
  return all;
}

Result<void> SendPendingItemEventsCommon(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways,
                                         const std::string& accountId, const std::vector<models::EventDbObj>& events) {
  const std::vector<int64_t> ids = objectIds(events);
  if (ids.empty()) return {};
  auto items = db.GetItemsById(db.GetSqlDBHandle(), accountId, ids, false);
  if (!items) {
    if (dberr::IsNotFoundError(items.error())) return {};
    return Fail("[SendPendingItemsEventsCommon] failed to get items for events. error: {}", items.error().Message());
  }
  // Without the active gateways no event can be told apart from one whose
  // gateways are all inactive: the events stay pending for the next run.
  auto active = gateways.ListActiveGateways(accountId);
  if (!active) {
    return Fail(Wrapf(active.error(),
                      "[SendPendingItemsEventsCommon] failed to list active gateways for account {}, error: {}",
                      accountId));
  }
  MORVELIN_TRY(customization, GetEmailCustomizationForAccount(db, accountId));
  for (const auto& event : events) {
    auto it = items->find(event.ItemId);
    if (event.ItemId == 0 || it == items->end() || !it->second.IsEnabled) continue;
    const models::ItemDbObj& item = it->second;
    auto forwarders = FindImmediateItemNotiForwarders(db, accountId, item.ItemName, item.ItemType, event.EventType);
    if (!forwarders) {
      return Fail(Wrapf(forwarders.error(), "[SendPendingItemsEventsCommon] error while looking for NotiForwarder. "
                                            "error: {}"));
    }
    auto kept = onActiveGateways(*forwarders, *active);
    if (!kept.empty()) {
      startDelivery(db, gateways, accountId, item.ItemName, item.DisplayId, item.ItemId, item.ItemType,
                    std::move(kept), event, customization);
      continue;
    }
    auto marked = db.UpdateEventsSendStatus(db.GetSqlDBHandle(), accountId, {event.EventId},
                                            std::string(models::kDeliverySent));
    if (!marked) {
      log::Warnf("[SendPendingItemsEventsCommon]: failed to directly update event {} send status for account {}. "
                 "error: {}",
                 event.EventId, accountId, marked.error().Message());
    }
  }
  return {};
}

Result<void> SendPendingAuthMethodEventsCommon(models::DuzDBAccess& db, gateway_handlers::GatewaysI& gateways,
                                               const std::string& accountId,
                                               const std::vector<models::EventDbObj>& events) {
  const std::vector<int64_t> ids = objectIds(events);
  if (ids.empty()) return {};
  auto methods = db.GetAuthMethodsById(db.GetSqlDBHandle(), ids);
  if (!methods) {
    if (dberr::IsNotFoundError(methods.error())) return {};
    return Fail(Wrapf(methods.error(),
                      "[SendPendingAuthMethodEventsCommon] failed to get auth methods {} for auth methods events for "
                      "account {}. error: {}",
                      V(ids), accountId));
  }
  auto active = gateways.ListActiveGateways(accountId);
  if (!active) {
    return Fail(Wrapf(active.error(),
                      "[SendPendingAuthMethodEventsCommon] failed to list active gateways for acount {}, error: {}",
                      accountId));
  }
  MORVELIN_TRY(customization, GetEmailCustomizationForAccount(db, accountId));
  for (const auto& event : events) {
    auto it = methods->find(event.ItemId);
    if (event.ItemId == 0 || it == methods->end()) continue;
    const models::AuthMethodDbObj& am = it->second;
    if (!am.IsValid || !am.IsApproved || am.IsInternal) continue;
    auto forwarders = FindImmediateItemNotiForwarders(db, accountId, am.Name, "auth_method", event.EventType);
    if (!forwarders) {
      return Fail("[SendPendingAuthMethodEventsCommon] error while looking for NotiForwarder for auth method {}, "
                  "AccountId: {}, err: {}",
                  am.AccessId, accountId, forwarders.error().Message());
    }
    auto kept = onActiveGateways(*forwarders, *active);
    if (!kept.empty()) {
      startDelivery(db, gateways, accountId, am.Name, am.AccessId, am.Id, "auth_method", std::move(kept), event,
                    customization);
      continue;
    }
    auto marked = db.UpdateEventsSendStatus(db.GetSqlDBHandle(), accountId, {event.EventId},
                                            std::string(models::kDeliverySent));
    if (!marked) {
      log::Warnf("[SendPendingAuthMethodEventsCommon]: failed to directly update event {} send status for account "
                 "{}. error: {}",
                 event.EventId, accountId, marked.error().Message());
    }
  }
  return {};
}

}  // namespace morvelin::event_handlers
