/*
 * Checks how unused and unrotated objects become stored usage events, and how pending events are
 * matched to forwarders, delivered and marked. An in-memory store and a fake gateway stand in for
 * the database and the queues. The senders return before delivery is finished, so a test calls
 * DeliveryTasks().Wait() before it reads delivered events or the statuses set by them. An event
 * whose lookup or delivery fails keeps the status "pending", which is what lets a later run pick
 * it up again.
 */
#include "microservices/duz/event_handlers/pending_events.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "infra/log/testing.h"
#include "infra/utils/fatal_error.h"
#include "microservices/duz/event_handlers/noti_forwarders.h"
#include "microservices/duz/models/memory_store_testing.h"

namespace morvelin::event_handlers {
namespace {

using models::testing::MemoryStore;

using LogCapture = log::testing::ScopedRecordingLogger;

// Gateways that answer a fixed active set and record the events handed to
// them.
class FakeGateways : public gateway_handlers::GatewaysI {
 public:
  struct Sent {
    std::string account, requester, itemName;
    duz::SingleEventData data;
  };
  Result<std::map<int64_t, bool>> ListActiveGateways(const std::string&) override {
    std::lock_guard lock(mu);
    if (listError) return Fail(*listError);
    return active;
  }
  Result<void> SendEventToGateway(const std::string& a, const std::string& r, const std::string& n,
                                  const duz::SingleEventData& d) override {
    std::lock_guard lock(mu);
    // The call is recorded before the scripted failure is applied, so Deliveries() also counts
    // attempts that failed. An exception takes precedence over sendError when both are set.
    sent.push_back({a, r, n, d});
    if (throwOnSend) throw std::runtime_error("queue client crashed");
    if (sendError) return Fail(*sendError);
    return {};
  }
  std::vector<Sent> Deliveries() {
    std::lock_guard lock(mu);
    return sent;
  }
  // Guards the recorded deliveries against the tasks that add to them. The tests change the error
  // fields without it, which works because they do so before a send or after Wait().
  std::mutex mu;
  std::map<int64_t, bool> active = {{101, true}};
  std::optional<Error> listError, sendError;
  bool throwOnSend = false;
  std::vector<Sent> sent;
};

models::NotiForwarderDbObj Forwarder(std::string name, int64_t cluster, std::vector<std::string> paths) {
  models::NotiForwarderDbObj f;
  f.NotiForwarderId = cluster;
  f.NotiForwarderName = std::move(name);
  f.AccountId = "acc-1";
  f.GatewayClusterId = cluster;
  f.NotiForwarderType = "slack";
  f.NotificationTypes = {types::EventType("usage-unused"), types::EventType("usage-unrotated")};
  f.Paths = std::move(paths);
  f.RunnerType = "immediate";
  f.IsEnabled = true;
  return f;
}

models::EventDbObj Pending(int64_t itemId, std::string itemName, std::string itemType = "STATIC_SECRET",
                           std::string type = "usage-unused") {
  models::EventDbObj e;
  e.ItemId = itemId;
  e.ItemName = std::move(itemName);
  e.ItemType = std::move(itemType);
  e.AccountId = "acc-1";
  e.EventType = types::EventType(type);
  e.Level = types::EventLevel("info");
  e.Status = "open";
  e.DeliveryStatus = "pending";
  e.EventDetails = models::EventDetails{};
  e.EventDetails->UsageEventDetails = models::UsageEventDetails{30};
  return e;
}

// The display id is derived from the id, so item 7 gets "disp-7"; a delivered event carrying that
// text must have been filled from the stored item.
models::ItemDbObj Item(int64_t id, std::string name, bool enabled = true) {
  return models::ItemDbObj{id, "disp-" + std::to_string(id), std::move(name), "STATIC_SECRET", "acc-1", enabled};
}

models::AccountUsageEventSetting Setting() {
  models::AccountUsageEventSetting s;
  s.AccountId = "acc-1";
  s.UsageEventSetting.Enable = true;
  s.UsageEventSetting.IntervalByDays = 30;
  return s;
}

std::string Status(const MemoryStore& db, int64_t id) { return db.Event(id)->DeliveryStatus; }

// The stored events as they are now (the senders' tasks write the store).
std::vector<models::EventDbObj> Snapshot(const MemoryStore& db) {
  // A delivery task may be changing a status at the same moment, so the copy is made under the
  // store's lock.
  std::lock_guard lock(db.mu);
  return db.events;
}

// Three unused and two unrotated objects give five events, stored in that order. No item is in the
// store, so the sending step that follows finds nothing to deliver and the new events stay
// pending.
TEST(UsageJobs, FiveEventsInOneTransactionUnusedFirst) {
  LogCapture logs;
  MemoryStore db;
  db.unusedItems = {{1, "/a", "acc-1", "STATIC_SECRET"}, {2, "/b", "acc-1", "STATIC_SECRET"},
                    {3, "/c", "acc-1", "DYNAMIC_SECRET"}};
  db.unrotatedSecrets = {{4, "/d", "acc-1", "ROTATED_SECRET"}, {5, "/e", "acc-1", "ROTATED_SECRET"}};
  FakeGateways gw;
  ASSERT_TRUE(triggerItemUsageEventsPerAccount(db, gw, Setting(), Time::Now()));
  DeliveryTasks().Wait();
  EXPECT_TRUE(logs.logger->Has("INFO: [TriggerUsageEvents] save events for account id: acc-1. unused=3,  unrotated=2"));
  ASSERT_EQ(db.events.size(), 5u);
  const std::vector<std::pair<int64_t, std::string>> want = {
      {1, "usage-unused"}, {2, "usage-unused"}, {3, "usage-unused"}, {4, "usage-unrotated"}, {5, "usage-unrotated"}};
  std::set<std::string> ids;
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& e = db.events[i];
    SCOPED_TRACE(e.ItemName);
    EXPECT_EQ(e.ItemId, want[i].first);
    EXPECT_EQ(std::string(e.EventType), want[i].second);
    EXPECT_EQ(std::string(e.Level), "info");
    EXPECT_EQ(e.Status, "open");
    EXPECT_EQ(e.DeliveryStatus, "pending") << "no item is stored, so nothing is sent";
    EXPECT_EQ(e.AccountId, "acc-1");
    ASSERT_TRUE(e.EventDetails && e.EventDetails->UsageEventDetails);
    EXPECT_EQ(e.EventDetails->UsageEventDetails->IntervalByDays, 30);
    // The 26 characters are the 6 of "event-" and 20 more.
    EXPECT_EQ(e.TriggeringEventId.size(), 26u);
    EXPECT_TRUE(e.TriggeringEventId.starts_with("event-"));
    // The search starts at index 6, past the prefix, whose hyphen is not in the allowed set.
    // Finding nothing means the 20 characters after it are lower-case letters or digits.
    EXPECT_EQ(e.TriggeringEventId.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 6), std::string::npos);
    ids.insert(e.TriggeringEventId);
  }
  EXPECT_EQ(ids.size(), 5u) << "each event has its own triggering id";
}

// The insert fails partway through the five events, after earlier ones went in, so an empty store
// shows that the whole transaction was undone.
TEST(UsageJobs, AFailingInsertStoresNone) {
  MemoryStore db;
  db.unusedItems = {{1, "/a", "acc-1", "STATIC_SECRET"}, {2, "/b", "acc-1", "STATIC_SECRET"},
                    {3, "/c", "acc-1", "STATIC_SECRET"}};
  db.unrotatedSecrets = {{4, "/d", "acc-1", "ROTATED_SECRET"}, {5, "/e", "acc-1", "ROTATED_SECRET"}};
  db.failInsertAt = 4;
  FakeGateways gw;
  auto r = triggerItemUsageEventsPerAccount(db, gw, Setting(), Time::Now());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "[TriggerUsageEvents] failed to insert usage event. error: [TriggerUsageEvents] failed to save usage "
            "event. error: duplicate key value violates unique constraint");
  EXPECT_TRUE(db.events.empty());
}

// With no unused or unrotated object nothing is saved and no save line is logged, yet the job
// still goes on to the sending step. This is how an event left pending by an earlier run gets
// delivered.
TEST(UsageJobs, NothingToStoreStillSendsEarlierPendingEvents) {
  LogCapture logs;
  MemoryStore db;
  db.items[7] = Item(7, "/prod/db");
  db.forwarders = {Forwarder("ops", 101, {"item:/prod/*"})};
  const int64_t earlier = db.AddEvent(Pending(7, "/prod/db", "STATIC_SECRET", "usage-unrotated"));
  FakeGateways gw;
  ASSERT_TRUE(UsageJobsByObjectType().at("item")(db, gw, Setting(), Time::Now()));
  DeliveryTasks().Wait();
  EXPECT_FALSE(logs.logger->Has("[TriggerUsageEvents] save events"));
  const auto sent = gw.Deliveries();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].requester, "timedservices");
  EXPECT_EQ(sent[0].itemName, "/prod/db");
  EXPECT_EQ(sent[0].data.Event.EventId, earlier);
  // Pending() sets no display id, so "disp-7" has to come from the item looked up in the store.
  EXPECT_EQ(sent[0].data.Event.ItemDisplayID, "disp-7");
  const auto* payload = sent[0].data.Event.Payload.As<duz::EventPayload>();
  ASSERT_NE(payload, nullptr);
  ASSERT_TRUE(payload->UsageEventPayload);
  EXPECT_EQ(payload->UsageEventPayload->Info, " has not been rotated in the last 30 days.");
  EXPECT_EQ(Status(db, earlier), "sent");
}

// The unused item is a decoy: if the job ran the item queries, an event for "/not-this" would be
// stored and the count of two would be wrong.
TEST(UsageJobs, AuthMethodJobUsesTheAuthMethodQueries) {
  MemoryStore db;
  db.unusedAuthMethods = {{11, "ci-key", "acc-1", "auth_method"}};
  db.unrotatedApiKeys = {{12, "old-key", "acc-1", "auth_method"}};
  db.unusedItems = {{1, "/not-this", "acc-1", "STATIC_SECRET"}};
  FakeGateways gw;
  ASSERT_TRUE(UsageJobsByObjectType().at("auth_method")(db, gw, Setting(), Time::Now()));
  DeliveryTasks().Wait();
  ASSERT_EQ(db.events.size(), 2u);
  EXPECT_EQ(db.events[0].ItemName, "ci-key");
  EXPECT_EQ(std::string(db.events[0].EventType), "usage-unused");
  EXPECT_EQ(db.events[1].ItemName, "old-key");
  EXPECT_EQ(std::string(db.events[1].EventType), "usage-unrotated");
}

// The error text depends on the stage that fails. A failed object query comes back unchanged,
// while a failed read of the pending events gets a prefix that differs between items and auth
// methods.
TEST(UsageJobs, StoreErrors) {
  FakeGateways gw;
  {
    MemoryStore db;
    db.objectsError = Error("query timeout");
    auto r = triggerItemUsageEventsPerAccount(db, gw, Setting(), Time::Now());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "query timeout");
  }
  struct Case {
    bool authMethods;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {false, "[TriggerUsageEvents] failed to get events pending sending. error: [TriggerUsageEvents] item: failed "
                   "to get pending unused events for account acc-1, error: lost connection"},
           {true, "[TriggerUsageEvents] failed to get events pending sending for account acc-1. error: "
                  "[TriggerUsageEvents] auth_method: failed to get pending unused events for account acc-1, error: lost "
                  "connection"},
       }) {
    MemoryStore db;
    db.pendingEventsError = Error("lost connection");
    auto r = c.authMethods ? triggerAuthUsageEventsPerAccount(db, gw, Setting(), Time::Now())
                           : triggerItemUsageEventsPerAccount(db, gw, Setting(), Time::Now());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

// Six events cover three outcomes. An event whose object is absent, unknown or disabled stays
// pending; one whose object is fine but has no forwarder on an active gateway is marked sent
// without a delivery; the last kind is delivered and then marked.
TEST(PendingItemEvents, WhichEventsAreSentMarkedOrKept) {
  MemoryStore db;
  db.items = {{1, Item(1, "/prod/off", false)},
              {2, Item(2, "/prod/inactive-only")},
              {3, Item(3, "/prod/live")},
              {4, Item(4, "/dev/no-forwarder")}};
  // Cluster 202 is not in the fake's active set, so the first forwarder matches its item's path
  // and still cannot be used.
  db.forwarders = {Forwarder("inactive", 202, {"item:/prod/inactive-only"}), Forwarder("active", 101, {"item:/prod/live"})};
  const int64_t noItem = db.AddEvent(Pending(0, "/none"));
  const int64_t disabled = db.AddEvent(Pending(1, "/prod/off"));
  const int64_t inactive = db.AddEvent(Pending(2, "/prod/inactive-only"));
  const int64_t live = db.AddEvent(Pending(3, "/prod/live"));
  const int64_t unmatched = db.AddEvent(Pending(4, "/dev/no-forwarder"));
  const int64_t unknownItem = db.AddEvent(Pending(99, "/gone"));
  FakeGateways gw;
  auto events = db.events;
  ASSERT_TRUE(SendPendingItemEventsCommon(db, gw, "acc-1", events));
  DeliveryTasks().Wait();
  EXPECT_EQ(Status(db, noItem), "pending");
  EXPECT_EQ(Status(db, disabled), "pending");
  EXPECT_EQ(Status(db, unknownItem), "pending");
  // "sent" here means dealt with rather than delivered: nothing went to a gateway for this event
  // or the unmatched one, and they no longer count as pending.
  EXPECT_EQ(Status(db, inactive), "sent");
  EXPECT_EQ(Status(db, unmatched), "sent");
  EXPECT_EQ(Status(db, live), "sent");
  const auto sent = gw.Deliveries();
  ASSERT_EQ(sent.size(), 1u) << "only the event with a forwarder on an active gateway is delivered";
  EXPECT_EQ(sent[0].data.Event.EventId, live);
  EXPECT_EQ(sent[0].data.Forwarder.ForwarderName, "active");
  for (const auto& u : db.statusUpdates) {
    EXPECT_NE(u.ids, (std::vector<int64_t>{noItem}));
  }
}

// The errors are tripwires that would turn the result into a failure. Success shows that the item
// sender neither looked up items nor listed gateways, and that the auth method sender did not list
// gateways.
TEST(PendingItemEvents, OnlyObjectlessEventsReturnAtOnce) {
  MemoryStore db;
  db.itemsError = Error("must not be asked");
  FakeGateways gw;
  gw.listError = Error("must not be asked");
  ASSERT_TRUE(SendPendingItemEventsCommon(db, gw, "acc-1", {Pending(0, "/a"), Pending(0, "/b")}));
  ASSERT_TRUE(SendPendingItemEventsCommon(db, gw, "acc-1", {}));
  ASSERT_TRUE(SendPendingAuthMethodEventsCommon(db, gw, "acc-1", {Pending(0, "am", "auth_method")}));
}

// Without the active set a sender cannot tell a forwarder that is live from one that is not, so it
// must mark nothing: a wrong "sent" would lose the event.
TEST(PendingItemEvents, FailedGatewayListingLeavesEveryEventPending) {
  MemoryStore db;
  db.items = {{2, Item(2, "/prod/x")}};
  db.forwarders = {Forwarder("f", 101, {"item:/prod/*"})};
  const int64_t id = db.AddEvent(Pending(2, "/prod/x"));
  FakeGateways gw;
  gw.listError = Error("failed to list gateways. error: 503");
  auto r = SendPendingItemEventsCommon(db, gw, "acc-1", Snapshot(db));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "[SendPendingItemsEventsCommon] failed to list active gateways for account acc-1, "
                                 "error: failed to list gateways. error: 503");
  EXPECT_EQ(Status(db, id), "pending");
  EXPECT_TRUE(db.statusUpdates.empty());

  db.authMethods[2] = models::AuthMethodDbObj{2, "am", "acc-1", "p-2", true, false, true};
  auto am = SendPendingAuthMethodEventsCommon(db, gw, "acc-1", {Pending(2, "am", "auth_method")});
  ASSERT_FALSE(am);
  EXPECT_EQ(am.error().Message(), "[SendPendingAuthMethodEventsCommon] failed to list active gateways for acount "
                                  "acc-1, error: failed to list gateways. error: 503");
}

// A fatal error from the gateway listing has to keep its mark on the way out of both senders, so
// that IsFatalError still recognises it.
TEST(PendingItemEvents, FatalGatewayListingEndsTheRunAsFatal) {
  MemoryStore db;
  db.items = {{2, Item(2, "/prod/x")}};
  db.authMethods[2] = models::AuthMethodDbObj{2, "am", "acc-1", "p-2", true, false, true};
  const int64_t id = db.AddEvent(Pending(2, "/prod/x"));
  FakeGateways gw;
  gw.listError = utils::NewFatalError(Error("auth down"), "failed to obtain a Gators access credentials");
  auto items = SendPendingItemEventsCommon(db, gw, "acc-1", Snapshot(db));
  ASSERT_FALSE(items);
  EXPECT_TRUE(utils::IsFatalError(items.error()));
  auto methods = SendPendingAuthMethodEventsCommon(db, gw, "acc-1", {Pending(2, "am", "auth_method")});
  ASSERT_FALSE(methods);
  EXPECT_TRUE(utils::IsFatalError(methods.error()));
  EXPECT_EQ(Status(db, id), "pending");
}

TEST(PendingItemEvents, LookupErrors) {
  FakeGateways gw;
  {
    MemoryStore db;
    // An unknown item is no error: with nothing left to send, the call succeeds. The same call
    // fails below once the lookup itself reports an error.
    ASSERT_TRUE(SendPendingItemEventsCommon(db, gw, "acc-1", {Pending(5, "/x")})) << "no such item: nothing to send";
    db.itemsError = Error("deadlock detected");
    auto r = SendPendingItemEventsCommon(db, gw, "acc-1", {Pending(5, "/x")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "[SendPendingItemsEventsCommon] failed to get items for events. error: deadlock "
                                   "detected");
  }
  {
    MemoryStore db;
    db.items = {{5, Item(5, "/x")}, {6, Item(6, "/y")}};
    db.forwardersError = Error("db gone");
    const int64_t first = db.AddEvent(Pending(5, "/x"));
    const int64_t second = db.AddEvent(Pending(6, "/y"));
    auto r = SendPendingItemEventsCommon(db, gw, "acc-1", Snapshot(db));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "[SendPendingItemsEventsCommon] error while looking for NotiForwarder. error: "
                                   "failed to get NotiForwarders for account acc-1. Error:db gone");
    EXPECT_EQ(Status(db, first), "pending");
    EXPECT_EQ(Status(db, second), "pending");
  }
  {
    MemoryStore db;
    db.authMethods[5] = models::AuthMethodDbObj{5, "am", "acc-1", "p-5", true, false, true};
    db.forwardersError = Error("db gone");
    auto r = SendPendingAuthMethodEventsCommon(db, gw, "acc-1", {Pending(5, "am", "auth_method")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "[SendPendingAuthMethodEventsCommon] error while looking for NotiForwarder for auth "
                                   "method p-5, AccountId: acc-1, err: failed to get NotiForwarders for account acc-1. "
                                   "Error:db gone");
    // forwardersError is still set, yet the result reports the method lookup: the methods are read
    // before the forwarders.
    db.authMethodsError = Error("timeout");
    r = SendPendingAuthMethodEventsCommon(db, gw, "acc-1", {Pending(5, "am", "auth_method")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "[SendPendingAuthMethodEventsCommon] failed to get auth methods [5] for auth methods "
                                   "events for account acc-1. error: timeout");
  }
}

// Three methods each fail one condition and the fourth meets them all, so each pending result has
// a single cause.
TEST(PendingAuthMethodEvents, OnlyValidApprovedExternalMethodsAreDelivered) {
  MemoryStore db;
  // The three flags are, in order, valid, internal and approved; "true, false, true" is the
  // combination that gets delivered.
  db.authMethods = {{1, models::AuthMethodDbObj{1, "internal", "acc-1", "p-1", true, true, true}},
                    {2, models::AuthMethodDbObj{2, "unapproved", "acc-1", "p-2", true, false, false}},
                    {3, models::AuthMethodDbObj{3, "invalid", "acc-1", "p-3", false, false, true}},
                    {4, models::AuthMethodDbObj{4, "ci-key", "acc-1", "p-4", true, false, true}}};
  // The pattern begins with a slash and the name "ci-key" does not; the delivery below shows that
  // they still match.
  db.forwarders = {Forwarder("am-fw", 101, {"auth_method:/*"})};
  std::vector<int64_t> ids;
  // ids[i - 1] belongs to method i. The events carry the name "n", so "ci-key" in the delivery
  // must come from the stored method.
  for (int64_t i = 1; i <= 4; ++i) ids.push_back(db.AddEvent(Pending(i, "n", "auth_method")));
  FakeGateways gw;
  ASSERT_TRUE(SendPendingAuthMethodEventsCommon(db, gw, "acc-1", Snapshot(db)));
  DeliveryTasks().Wait();
  EXPECT_EQ(Status(db, ids[0]), "pending");
  EXPECT_EQ(Status(db, ids[1]), "pending");
  EXPECT_EQ(Status(db, ids[2]), "pending");
  EXPECT_EQ(Status(db, ids[3]), "sent");
  const auto sent = gw.Deliveries();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].itemName, "ci-key");
  EXPECT_EQ(sent[0].data.Event.ItemName, "ci-key");
  EXPECT_EQ(sent[0].data.Event.ItemDisplayID, "p-4");
  EXPECT_EQ(sent[0].data.Event.ItemId, 4);
  EXPECT_EQ(sent[0].data.Event.ItemType, "auth_method");
}

// One event goes through three runs: a fatal error, an exception, then success. The sender returns
// success in the first two as well, because the delivery fails in its own task, and the failure
// shows up in the log and in the unchanged status.
TEST(DeliveryTask, AFatalErrorEndsOnlyThatDelivery) {
  LogCapture logs;
  MemoryStore db;
  db.items = {{3, Item(3, "/prod/live")}};
  db.forwarders = {Forwarder("active", 101, {"item:/prod/*"})};
  const int64_t id = db.AddEvent(Pending(3, "/prod/live"));
  FakeGateways gw;
  gw.sendError = utils::NewFatalError(Error("auth service down"), "failed to obtain a Gators access credentials");
  ASSERT_TRUE(SendPendingItemEventsCommon(db, gw, "acc-1", Snapshot(db)));
  DeliveryTasks().Wait();
  EXPECT_TRUE(logs.logger->Has("ERROR: [ApplyImmediateItemNotiForwarders]: delivery of event " + std::to_string(id) +
                               " of account acc-1 ended: failed to obtain a Gators access credentials"));
  EXPECT_EQ(Status(db, id), "pending") << "the next run tries again";
  // The fake is changed after Wait(), when no task is reading these fields.
  gw.sendError.reset();
  gw.throwOnSend = true;
  ASSERT_TRUE(SendPendingItemEventsCommon(db, gw, "acc-1", Snapshot(db)));
  DeliveryTasks().Wait();
  EXPECT_TRUE(logs.logger->Has("ERROR: [ApplyImmediateItemNotiForwarders]: delivery of event " + std::to_string(id) +
                               " of account acc-1 ended: queue client crashed"));
  EXPECT_EQ(Status(db, id), "pending");
  gw.throwOnSend = false;
  ASSERT_TRUE(SendPendingItemEventsCommon(db, gw, "acc-1", Snapshot(db)));
  DeliveryTasks().Wait();
  EXPECT_EQ(Status(db, id), "sent");
}

}  // namespace
}  // namespace morvelin::event_handlers
