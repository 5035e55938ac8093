// Test code: an account store held in memory, with the records the event
// jobs read, a transaction that keeps its inserts until it succeeds, and
// failures that a test switches on. Header-only; tests only.
#pragma once

#include <algorithm>
#include <mutex>
#include <optional>

#include "microservices/common/dberr/dberr.h"
#include "microservices/duz/models/models.h"

namespace morvelin::models::testing {

// Answers the event jobs' queries from plain containers that a test fills, and records part of
// what the jobs ask and change. The calls that touch this state lock mu themselves, so a caller
// must not hold it when calling in: std::mutex can't be locked twice by one thread. Inserts under
// a transaction handle wait in pending_ and reach events only when Transact succeeds, and the
// readers look at events alone.
class MemoryStore : public DuzDBAccess {
 public:
  // ---- what the store holds (set before use; read under mu after) ----
  mutable std::mutex mu;
  std::vector<EventDbObj> events;
  std::vector<NotiForwarderDbObj> forwarders;
  std::map<int64_t, ItemDbObj> items;
  std::map<int64_t, AuthMethodDbObj> authMethods;
  std::map<std::string, AccountDbObj> accounts;
  std::map<std::string, CustomerDbObj> customers;
  std::map<std::string, types::AccountGeneralSettings> generalSettings;
  // Each list is returned whole by its own trigger query, so a test fills it with exactly the
  // objects that query should find.
  std::vector<ObjectInfo> unusedItems, unrotatedSecrets, unusedAuthMethods, unrotatedApiKeys;
  // encrypted text -> plain text; anything else fails to decrypt.
  std::map<std::string, std::string> plainOf;

  // ---- failures on demand ----
  int failInsertAt = 0;  // the n-th insert of a transaction fails (1-based)
  // An error stays in force until the test resets it, and the call returns it before reading or
  // changing any records. objectsError covers all four trigger queries.
  std::optional<Error> forwardersError, itemsError, authMethodsError, settingsError, accountError, customerError,
      updateStatusError, pendingEventsError, objectsError;

  // ---- what was asked ----
  int decryptCalls = 0;
  // Counts failed reads too, so a test can tell whether the forwarders were fetched once or again.
  int forwarderReads = 0;
  struct StatusUpdate {
    std::vector<int64_t> ids;
    std::string status;
  };
  // One entry per update call that did not fail, in call order, even if no stored event has the
  // ids.
  std::vector<StatusUpdate> statusUpdates;

  DBHandle GetSqlDBHandle() override { return {}; }

  // Only inserts are held back until fn succeeds; a status update made inside fn changes events at
  // once and stays. pending_ and inserts_ belong to the store rather than to a handle, so
  // transactions must run one after another.
  Result<void> Transact(const std::function<Result<void>(DBHandle)>& fn) override {
    {
      // The lock ends with this block, before fn runs, because fn calls back into methods that
      // lock mu and would otherwise deadlock.
      std::lock_guard lock(mu);
      pending_.clear();
      inserts_ = 0;
    }
    auto r = fn(DBHandle{1});
    std::lock_guard lock(mu);
    if (r) {
      for (auto& e : pending_) events.push_back(std::move(e));
    }
    pending_.clear();
    return r;
  }

  // The call is counted before the lookup, so failed decryptions show in decryptCalls as well. The
  // second argument plays no part.
  Result<std::string> decryptVal(const std::string& encrypted, const std::string&) override {
    std::lock_guard lock(mu);
    ++decryptCalls;
    auto it = plainOf.find(encrypted);
    if (it == plainOf.end()) return Fail("cipher: message authentication failed");
    return it->second;
  }

  Result<int64_t> InsertEvent(DBHandle h, const EventDbObj& event) override {
    std::lock_guard lock(mu);
    // Inserts are counted only while failInsertAt is above 0, and the count restarts with each
    // Transact. With failInsertAt at 2 on a new store, the first insert gets id 1 and the second
    // fails before taking an id. If fn then returns that failure, event 1 is dropped, and the next
    // insert that succeeds gets id 2, as ids are not reused.
    if (failInsertAt > 0 && ++inserts_ == failInsertAt) return Fail("duplicate key value violates unique constraint");
    EventDbObj e = event;
    e.EventId = nextEventId_++;
    (h.tx != 0 ? pending_ : events).push_back(e);
    return e.EventId;
  }

  // Finding nothing gives an empty list, not a not-found error. Inserts still waiting in an open
  // transaction are not seen.
  Result<std::vector<EventDbObj>> GetEventsWithSendStatus(DBHandle, const std::string& accountId,
                                                          const std::string& sendStatus, const std::string& eventType,
                                                          const std::string& objectType) override {
    std::lock_guard lock(mu);
    if (pendingEventsError) return Fail(*pendingEventsError);
    std::vector<EventDbObj> out;
    for (const auto& e : events) {
      const bool authMethod = e.ItemType == "auth_method";
      // The object type only separates auth methods from everything else: an event with ItemType
      // STATIC_SECRET matches any objectType other than auth_method.
      if (e.AccountId == accountId && e.DeliveryStatus == sendStatus && e.EventType == eventType &&
          authMethod == (objectType == "auth_method")) {
        out.push_back(e);
      }
    }
    return out;
  }

  // Ids without a stored event are passed over silently, and the account id is not checked against
  // the events.
  Result<void> UpdateEventsSendStatus(DBHandle, const std::string&, const std::vector<int64_t>& ids,
                                      const std::string& status) override {
    std::lock_guard lock(mu);
    if (updateStatusError) return Fail(*updateStatusError);
    statusUpdates.push_back({ids, status});
    for (auto& e : events) {
      if (std::find(ids.begin(), ids.end(), e.EventId) != ids.end()) e.DeliveryStatus = status;
    }
    return {};
  }

  Result<std::map<int64_t, ItemDbObj>> GetItemsById(DBHandle, const std::string&, const std::vector<int64_t>& ids,
                                                    bool) override {
    std::lock_guard lock(mu);
    if (itemsError) return Fail(*itemsError);
    return pick(items, ids);
  }

  Result<std::map<int64_t, AuthMethodDbObj>> GetAuthMethodsById(DBHandle, const std::vector<int64_t>& ids) override {
    std::lock_guard lock(mu);
    if (authMethodsError) return Fail(*authMethodsError);
    return pick(authMethods, ids);
  }

  // This and the next three queries ignore the account, time and number they are given; the choice
  // of objects is made by what the test stored.
  Result<std::vector<ObjectInfo>> GetUnusedItemsForTriggerEvents(DBHandle, const std::string&, const Time&,
                                                                 int64_t) override {
    return objects(unusedItems);
  }
  Result<std::vector<ObjectInfo>> GetUnrotatedSecretsForTriggerEvents(DBHandle, const std::string&, const Time&,
                                                                      int64_t) override {
    return objects(unrotatedSecrets);
  }
  Result<std::vector<ObjectInfo>> GetUnusedAuthMethodsForTriggerEvents(DBHandle, const std::string&, const Time&,
                                                                       int64_t) override {
    return objects(unusedAuthMethods);
  }
  Result<std::vector<ObjectInfo>> GetUnrotatedApiKeysForTriggerEvents(DBHandle, const std::string&, const Time&,
                                                                      int64_t) override {
    return objects(unrotatedApiKeys);
  }

  // Filters by account alone, so a test should store only forwarders meant to count as enabled and
  // immediate. An account with none gives kNotFound rather than an empty list.
  Result<std::vector<NotiForwarderDbObj>> ListEnabledImmediateNotiForwardersForAccount(
      DBHandle, const std::string& accountId) override {
    std::lock_guard lock(mu);
    ++forwarderReads;
    if (forwardersError) return Fail(*forwardersError);
    std::vector<NotiForwarderDbObj> out;
    for (const auto& f : forwarders) {
      if (f.AccountId == accountId) out.push_back(f);
    }
    if (out.empty()) return Fail(dberr::NewModelsError(dberr::kNotFound, "no forwarders"));
    return out;
  }

  Result<types::AccountGeneralSettings> GetAccountGeneralSettings(DBHandle, const std::string& accountId) override {
    std::lock_guard lock(mu);
    if (settingsError) return Fail(*settingsError);
    auto it = generalSettings.find(accountId);
    // An account without stored settings is a not-found error, not a set of defaults, so a test of
    // the normal path must add an entry.
    if (it == generalSettings.end()) return Fail(dberr::NewModelsError(dberr::kNotFound, "no settings"));
    return it->second;
  }

  Result<AccountDbObj> GetAccountById(DBHandle, const std::string& accountId) override {
    std::lock_guard lock(mu);
    if (accountError) return Fail(*accountError);
    auto it = accounts.find(accountId);
    if (it == accounts.end()) return Fail(dberr::NewModelsError(dberr::kNotFound, "no account"));
    return it->second;
  }

  Result<CustomerDbObj> GetCustomerById(DBHandle, const std::string& customerId) override {
    std::lock_guard lock(mu);
    if (customerError) return Fail(*customerError);
    auto it = customers.find(customerId);
    if (it == customers.end()) return Fail(dberr::NewModelsError(dberr::kNotFound, "no customer"));
    return it->second;
  }

  // The stored event of an id (a copy).
  std::optional<EventDbObj> Event(int64_t id) const {
    std::lock_guard lock(mu);
    for (const auto& e : events) {
      if (e.EventId == id) return e;
    }
    return std::nullopt;
  }
  // Stores an event as it stands (its id assigned here) and returns the id.
  int64_t AddEvent(EventDbObj e) {
    // Takes an id from the same counter as InsertEvent, but goes straight to events and never
    // trips or advances failInsertAt.
    std::lock_guard lock(mu);
    e.EventId = nextEventId_++;
    events.push_back(e);
    return e.EventId;
  }

 private:
  // Ids that are missing are left out and repeated ids give one entry. With only record 1 stored,
  // ids 1 and 2 return a map of one, while id 2 alone, or no ids at all, gives kNotFound.
  template <class V>
  static Result<std::map<int64_t, V>> pick(const std::map<int64_t, V>& all, const std::vector<int64_t>& ids) {
    std::map<int64_t, V> out;
    for (int64_t id : ids) {
      if (auto it = all.find(id); it != all.end()) out[id] = it->second;
    }
    if (out.empty()) return Fail(dberr::NewModelsError(dberr::kNotFound, "record not found"));
    return out;
  }
  // The list is one of this store's own members, so it is copied while mu is held.
  Result<std::vector<ObjectInfo>> objects(const std::vector<ObjectInfo>& list) {
    std::lock_guard lock(mu);
    if (objectsError) return Fail(*objectsError);
    return list;
  }

  std::vector<EventDbObj> pending_;
  int inserts_ = 0;
  // Starts at 1, so 0 is never given to a stored event.
  int64_t nextEventId_ = 1;
};

}  // namespace morvelin::models::testing
