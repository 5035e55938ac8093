/*
 * Tests the classic-key association functions against an in-memory platform and in-memory key
 * stores, and once through the real Salesforce manager against a fake HTTP server. A test fills
 * the platform with keys and targets, calls one function, then compares the platform's events, the
 * stores' calls and the records the platform was sent. Failures are planted by operation name on
 * the platform and by call prefix in the store. The fakes log an operation before they refuse it,
 * so the logs also show how far a failed run got. The platform fake keeps the records it receives
 * apart from the keys it describes, so a later describe still returns what the test put in.
 */
#include "client/commands/common/classic_key_assoc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "classic_keys/targets/stores_testing.h"
#include "infra/http_ex/context.h"
#include "sdk/testing/client_stub.h"

namespace morvelin::commands {
namespace {

// One store: what the managers built for it were asked, and how it answers.
struct FakeStore {
  // Guards the call log, which the workers of the parallel removals append to at the same time.
  std::mutex mu;
  std::vector<std::string> calls;
  std::map<std::string, std::string> failures;  // call prefix -> error text
  // The call is logged before the failures are looked at, so a refused call shows up in the log
  // too. Matching is by prefix: "delete" fails every deletion, while "state t2 kid-t2-v1 false"
  // fails one disabling and lets the later enabling of the same key through.
  Result<void> record(std::string call) {
    std::lock_guard lock(mu);
    calls.push_back(call);
    for (const auto& [prefix, text] : failures) {
      if (call.starts_with(prefix)) return Fail(Error(text));
    }
    return {};
  }
};

// Turns each manager call into one line of text in the shared FakeStore. A manager is built per
// target and per use, so the log must live outside it; the target name in each line tells which
// store was asked.
class FakeManager : public kms::BaseTargetKeyMng {
 public:
  FakeManager(FakeStore& s, std::string target) : store(s), target(std::move(target)) {}
  FakeStore& store;
  std::string target;
  Result<void> ChangeKeyState(const std::string& id, const std::string&, bool enabled) override {
    return store.record(fmt::format("state {} {} {}", target, id, enabled));
  }
  // The ids are made from the target name alone, "kid-t1" and "ref-t1" for t1, so a test can tell
  // that the platform was sent exactly what the store returned. A planted failure returns before
  // any id is made.
  Result<std::optional<types::ExternalKMSKeyId>> CreateKey(const types::Item& item, kms::ByteView m) override {
    MORVELIN_TRY_VOID(store.record(fmt::format("create {} {} {}", target, item.ItemName, crypto_ex::AsString(m))));
    return std::optional<types::ExternalKMSKeyId>(types::ExternalKMSKeyId{"kid-" + target, "ref-" + target});
  }
  // The last word of the logged line is the whole-key flag, which is how the tests tell the
  // removal of an older version (false) from that of the key as a whole (true).
  Result<void> DeleteKey(const std::string& id, const std::string& ref, bool whole) override {
    return store.record(fmt::format("delete {} {} {} {}", target, id, ref, whole));
  }
  // Drops the one attribute that stands for a store's own settings. AddKey gives every key both
  // "kept" and "store-only", so a removal that calls this leaves "kept" alone.
  void RemoveTargetAttributes(types::Item& item) override {
    item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes.erase("store-only");
  }
  Result<void> RollbackRotation(const types::Item&, kms::ByteView, const std::optional<types::ExternalKMSKeyId>&,
                                const std::optional<types::ExternalKMSKeyId>&) override {
    return {};
  }
  Result<std::optional<types::ExternalKMSKeyId>> RotateKey(const types::Item&, kms::ByteView,
                                                           const std::optional<types::ExternalKMSKeyId>&) override {
    return std::optional<types::ExternalKMSKeyId>();
  }
  Result<void> UpdateKey(const std::string&, const std::string&, const kms::UpdateKeyInput&) override { return {}; }
};

// The platform: classic keys with versions, targets with their item
// associations, and the rotation lock, all in memory.
class KeyPlatform : public sdk::testing::ClientStub {
 public:
  // Not recursive: event() and gate() take it and let it go themselves, so an override must call
  // both before it takes the lock, or it would block on itself. The tests read the fields without
  // it, which holds because the functions under test have returned by then.
  std::mutex mu;
  std::map<std::string, std::map<int32_t, types::Item>> keys;  // name -> version -> item
  std::map<std::string, types::Target> targets;
  std::vector<std::string> events;
  // Every accepted association record in the order received. It is not written back into `keys`,
  // so a test that needs the platform to remember one must copy it over.
  std::vector<types::UpdateClassicKeyTargetsAssociation> stores;
  std::vector<types::SetItemStateInput> states;
  std::vector<types::DeleteItemInput> deleted;
  std::set<std::string> refuse;  // operation names that fail
  // Successful locks and all unlocks, compared when each test ends.
  int locks = 0, unlocks = 0, nextAssoc = 1;
  // Describes running now, and the highest number seen at once; the latter measures how parallel a
  // run was.
  std::atomic<int> inFlight{0}, maxInFlight{0};
  std::vector<std::optional<http_ex::CancelContext::Clock::time_point>> describeDeadlines;

  void event(const std::string& e) {
    std::lock_guard lock(mu);
    events.push_back(e);
  }
  // The refusal text is built from the operation name, "store" giving "store refused", which the
  // expected error messages end with. Overrides call it before they change anything, so a refused
  // operation leaves the platform as it was.
  Result<void> gate(const std::string& op) {
    std::lock_guard lock(mu);
    if (refuse.contains(op)) return Fail("{} refused", op);
    return {};
  }

  // A key "/k" of `versions` versions associated with the named targets (ids
  // a-<target>), pushed to each of them.
  void AddKey(const std::string& name, int32_t versions, const std::vector<std::string>& assoc, bool pushed = true) {
    for (int32_t v = 1; v <= versions; ++v) {
      types::Item item;
      item.ItemName = name;
      item.DisplayId = "disp" + name;
      item.ItemID = 42;
      item.ItemType = types::ItemType("CLASSIC_KEY");
      item.LastVersion = versions;
      item.ItemGeneralInfo->ClassicKeyInfo->KeyType = types::ClassicKeyType("AES256GCM");
      item.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes = {{"kept", {"x"}}, {"store-only", {"y"}}};
      for (const auto& t : assoc) {
        types::ClassicKeyTargetInfo info;
        info.TargetAssociationID = "a-" + t;
        // The version is part of the id, "kid-t1-v2" for version 2 in t1, so the store's log shows
        // which version a call was for. Without `pushed` the entry has no external id, as for a
        // key that never reached the store.
        if (pushed) info.ExternalKMSId = types::ExternalKMSKeyId{"kid-" + t + "-v" + std::to_string(v), "ref"};
        item.ItemGeneralInfo->ClassicKeyInfo->Targets.push_back(info);
        types::ItemTargetAssociation a;
        a.AssociationID = "a-" + t;
        a.TargetName = t;
        item.ItemTargetsAssoc.push_back(a);
        AddTarget(t);
        types::TargetItemAssociation ta;
        ta.AssociationID = "a-" + t;
        // A target lists the key without its leading slash, "/k" as "k".
        ta.ItemName = name.substr(1);
        ta.ItemType = types::ItemType("CLASSIC_KEY");
        auto& list = targets[t].TargetItemsAssoc;
        // The loop comes here once per version, but the association belongs to the key as a whole,
        // so it is added only when the target does not list the key yet.
        if (!targets[t].FindTargetItemAssoc(name)) list.push_back(ta);
      }
      keys[name][v] = item;
    }
  }
  void AddTarget(const std::string& t) {
    // An existing target keeps its associations, which lets several keys and versions share one.
    if (targets.contains(t)) return;
    targets[t].TargetName = t;
    targets[t].TargetType = types::TargetType("fake");
  }

  // A refused lock is not counted. An unlock after it would therefore make the two counters differ
  // and fail the test in TearDown.
  Result<void> LockClassicKeyRotation(const std::string& name) override {
    event("lock " + name);
    MORVELIN_TRY_VOID(gate("lock"));
    std::lock_guard lock(mu);
    ++locks;
    return {};
  }
  // Fails every time, so each test that expects success also proves that an unlock error does not
  // change the result.
  Result<void> UnlockClassicKeyRotation(const std::string& name) override {
    event("unlock " + name);
    std::lock_guard lock(mu);
    ++unlocks;
    return Fail("unlock errors are ignored");
  }
  // Stands in for the slow call of a removal or deletion: besides answering, it notes the calling
  // thread's deadline and how many describes overlap.
  Result<types::DescribeItemOutput> DescribeItem(const types::DescribeItemInput& in) override {
    {
      // The deadline an exchange made here would end at.
      std::lock_guard lock(mu);
      // A background context sets no deadline of its own, so what is stored here comes from the
      // call scope of the thread that makes the request. That is how a worker without the caller's
      // scope would be noticed.
      describeDeadlines.push_back(http_ex::ThreadCallScope::Apply(http_ex::CancelContext::Background()).Deadline());
    }
    const int now = ++inFlight;
    // Raises the maximum without a lock. A failed exchange reloads m, so the loop ends either when
    // this thread has stored its number or when another has stored one at least as high: with now
    // = 3 and a maximum of 2 it stores 3, and with a maximum of 4 it stores nothing.
    for (int m = maxInFlight; now > m && !maxInFlight.compare_exchange_weak(m, now);) {
    }
    // Keeps the call open long enough for others to overlap it; without the pause a parallel run
    // could look like a serial one. The mutex is not held here, since that would force the calls
    // into a line.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --inFlight;
    event(fmt::format("describe {} {} {}", in.Name, in.ItemVersion, in.AllVersions));
    MORVELIN_TRY_VOID(gate("describe"));
    std::lock_guard lock(mu);
    auto it = keys.find(in.Name);
    if (it == keys.end()) return Fail("item not found");
    auto& versions = it->second;
    // Version 0 or below means the newest one, the last key of the ordered map: for versions 1 to
    // 3, 0 gives 3. A positive version must exist, because at() throws otherwise.
    const int32_t v = in.ItemVersion > 0 ? in.ItemVersion : versions.rbegin()->first;
    types::DescribeItemOutput out;
    out.Item = versions.at(v);
    // Only the version numbers are filled in, so a caller that needs an older version's external
    // ids must describe that version by itself.
    if (in.AllVersions) {
      for (const auto& [n, _] : versions) out.Item->ItemVersions.push_back(types::ItemVersion{.Version = n});
    }
    return out;
  }
  // Writes no event, so target lookups do not appear in the expected event lists.
  Result<types::GetTargetDetailsOutput> GetTargetDetails(const types::GetTargetDetailsInput& in) override {
    MORVELIN_TRY_VOID(gate("target"));
    std::lock_guard lock(mu);
    auto it = targets.find(in.Name);
    if (it == targets.end()) return Fail("target {} not found", in.Name);
    types::GetTargetDetailsOutput out;
    // Makes the details present but empty; DetailsPlatform writes into them through the pointer
    // and needs them to exist.
    out.Value.emplace();
    out.Target = it->second;
    return out;
  }
  Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput& in) override {
    // Logs all three ways to name the key, so a test can check which one was used and that the
    // others were left empty.
    event(fmt::format("value name='{}' id={} display='{}'", in.ItemName, in.ItemId, in.DisplayId));
    MORVELIN_TRY_VOID(gate("value"));
    types::GetClassicKeyValueOutput out;
    out.Value = crypto_ex::ToBytes(std::string_view("material"));
    return out;
  }
  Result<types::CreateTargetItemAssocOutput> CreateTargetItemAssoc(const types::CreateTargetItemAssocInput& in) override {
    event("associate " + in.TargetName + " " + in.ItemName);
    MORVELIN_TRY_VOID(gate("associate"));
    std::lock_guard lock(mu);
    types::TargetItemAssociation a;
    // Numbers are used up only by accepted requests, as the gate comes first; the first
    // association of a test is therefore "new-1".
    a.AssociationID = "new-" + std::to_string(nextAssoc++);
    a.ItemName = in.ItemName;
    a.Attributes = in.Attributes;
    targets[in.TargetName].TargetItemsAssoc.push_back(a);
    return types::CreateTargetItemAssocOutput{a.AssociationID};
  }
  Result<types::DeleteTargetItemAssocOutput> DeleteTargetItemAssoc(const types::DeleteTargetItemAssocInput& in) override {
    event("unassociate " + in.AssociationID);
    MORVELIN_TRY_VOID(gate("unassociate"));
    std::lock_guard lock(mu);
    // The association is known by id alone, so every target's list is searched. An id that no
    // target has still succeeds.
    for (auto& [_, t] : targets) {
      std::erase_if(t.TargetItemsAssoc, [&](const auto& a) { return a.AssociationID == in.AssociationID; });
    }
    return types::DeleteTargetItemAssocOutput{};
  }
  Result<types::UpdateClassicKeyTargetsAssociationOutput> UpdateClassicKeyTargetsAssoc(
      const types::UpdateClassicKeyTargetsAssociation& in) override {
    event(fmt::format("store {} {} {}", in.ClassicKeyName, in.Version, in.Targets.size()));
    MORVELIN_TRY_VOID(gate("store"));
    std::lock_guard lock(mu);
    stores.push_back(in);
    return types::UpdateClassicKeyTargetsAssociationOutput{};
  }
  // Only collects the request; the state of the stored item stays as it was.
  Result<void> SetItemState(const types::SetItemStateInput& in) override {
    event(fmt::format("set-state {} {} {}", in.ItemName, in.ItemVersion, std::string(in.ItemState)));
    MORVELIN_TRY_VOID(gate("set-state"));
    std::lock_guard lock(mu);
    states.push_back(in);
    return {};
  }
  Result<types::DeleteItemOutput> DeleteItem(const types::DeleteItemInput& in) override {
    event("delete-item " + in.Name);
    MORVELIN_TRY_VOID(gate("delete-item"));
    std::lock_guard lock(mu);
    deleted.push_back(in);
    return types::DeleteItemOutput{};
  }
};

// Gives each test a fresh platform and store and routes manager creation to FakeManager. The
// factory is global to the process, so it is set before and taken back after each test.
class ClassicKeyAssocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTargetKMSFactory([this](const types::GetTargetDetailsOutput& t, const std::map<std::string, std::string>& attrs,
                               const types::ClassicKeyDetailsInfo&) -> Result<std::unique_ptr<TargetKMSI>> {
      // An association attribute with this name is the tests' way to make building the manager
      // fail, before the store sees any call.
      if (attrs.contains("unbuildable")) return Fail("cannot build");
      return std::unique_ptr<TargetKMSI>(std::make_unique<FakeManager>(store, t.Target->TargetName));
    });
  }
  void TearDown() override {
    // The factory captured this fixture, so leaving it in place would keep a dangling pointer to a
    // finished test. It also gives the Salesforce test below the default factory.
    SetTargetKMSFactory(nullptr);
    EXPECT_EQ(p.locks, p.unlocks) << "the rotation lock is released on every way out";
  }
  std::vector<std::string> storeCalls() {
    std::lock_guard lock(store.mu);
    return store.calls;
  }
  KeyPlatform p;
  FakeStore store;
};

TEST_F(ClassicKeyAssocTest, AddPushesTheKeyAndStoresWhereItLives) {
  p.AddKey("/k", 2, {});
  p.AddTarget("t1");
  auto id = AddClassicKeyTargetAssoc(p, "/k", {{"kept", {"new"}}, {"added", {"a"}}}, "t1", {{"regions", "r"}});
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(*id, "new-1");
  // One call although the key has two versions: associating pushes only the newest one.
  EXPECT_EQ(storeCalls(), std::vector<std::string>{"create t1 /k material"});
  // The latest version alone is described; the value is asked for by the
  // display id only.
  EXPECT_EQ(p.events, (std::vector<std::string>{"lock /k", "describe /k 0 false", "value name='' id=0 display='disp/k'",
                                                "associate t1 /k", "store /k 2 1", "unlock /k"}));
  ASSERT_EQ(p.stores.size(), 1u);
  const auto& entry = p.stores[0].Targets.at(0);
  EXPECT_EQ(entry.TargetAssociationID, "new-1");
  EXPECT_EQ(std::string(entry.TargetType), "fake");
  EXPECT_EQ(entry.ExternalKMSId->KeyId, "kid-t1");
  EXPECT_EQ(entry.ExternalKMSId->KeyReference, "ref-t1");
  // The given attributes are laid over the key's own: "kept" changes from x to new, "added" is
  // new, and "store-only" stays though the call did not mention it.
  EXPECT_EQ(p.stores[0].ClassicKeyAttributes,
            (std::map<std::string, std::vector<std::string>>{{"added", {"a"}}, {"kept", {"new"}}, {"store-only", {"y"}}}));
  EXPECT_EQ(p.targets["t1"].TargetItemsAssoc.at(0).Attributes, (std::map<std::string, std::string>{{"regions", "r"}}));
}

// The cases share one platform and one store, so the checks at the end of the loop cover all cases
// so far: no refusal may leave a push, a stored record or an association on t1.
TEST_F(ClassicKeyAssocTest, AddRefusals) {
  p.AddKey("/k", 1, {"t0"});
  p.AddTarget("t1");
  struct Case {
    std::string target;
    std::map<std::string, std::string> attrs;
    std::set<std::string> refuse;
    std::string error;  // "" for success with an empty id
  } cases[] = {
      {"", {}, {}, ""},
      {"t0", {}, {}, "failed to add classic key target association. Error: Association between classic key /k and target t0 already exists"},
      {"t1", {{"unbuildable", "1"}}, {}, "failed to add classic key target association. Error: Failed to allocate target kms of t1: cannot build"},
      {"t1", {}, {"value"}, "failed to add classic key target association. Error: value refused"},
      {"t1", {}, {"associate"}, "failed to add classic key target association. Error: failed to create classic key target association key /k to target t1. Error: associate refused"},
      {"t1", {}, {"lock"}, "failed to associate target to classic key /k, error: lock refused"},
      {"nope", {}, {}, "failed to add classic key target association. Error: target nope not found"},
  };
  for (const auto& c : cases) {
    p.refuse = c.refuse;
    p.events.clear();
    auto id = AddClassicKeyTargetAssoc(p, "/k", {}, c.target, c.attrs);
    if (c.error.empty()) {
      ASSERT_TRUE(id) << id.error().Message();
      EXPECT_EQ(*id, "");
      // An empty target name is answered under the lock, before the key is even described.
      EXPECT_EQ(p.events, (std::vector<std::string>{"lock /k", "unlock /k"}));
    } else {
      ASSERT_FALSE(id) << c.target;
      EXPECT_EQ(id.error().Message(), c.error);
    }
    EXPECT_TRUE(storeCalls().empty());
    EXPECT_TRUE(p.stores.empty());
    EXPECT_EQ(p.targets["t1"].TargetItemsAssoc.size(), 0u);
  }
}

TEST_F(ClassicKeyAssocTest, AFailedPushTakesTheNewAssociationBack) {
  p.AddKey("/k", 1, {});
  p.AddTarget("t1");
  // The association is created before the push, so this failure comes when there is already
  // something to take back.
  store.failures["create"] = "AccessDeniedException: no";
  auto id = AddClassicKeyTargetAssoc(p, "/k", {}, "t1", {});
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Message(),
            "failed to add classic key target association. Error: failed to upload classic key /k to target t1. "
            "Error: AccessDeniedException: no");
  // The association made for this attempt is gone again, and the key's record was never sent.
  EXPECT_TRUE(p.targets["t1"].TargetItemsAssoc.empty());
  EXPECT_TRUE(p.stores.empty());

  // When the association cannot be deleted either, both errors are told.
  p.refuse = {"unassociate"};
  id = AddClassicKeyTargetAssoc(p, "/k", {}, "t1", {});
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Message(),
            "failed to add classic key target association. Error: failed to upload classic key /k to target t1. "
            "Error: create key error: AccessDeniedException: no, revert target to item association error: "
            "unassociate refused");
}

TEST_F(ClassicKeyAssocTest, AFailedFinalStoreLeavesKeyAndAssociation) {
  p.AddKey("/k", 1, {});
  p.AddTarget("t1");
  p.refuse = {"store"};
  auto id = AddClassicKeyTargetAssoc(p, "/k", {}, "t1", {});
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().Message(),
            "failed to add classic key target association. Error: Failed to update classic key /k  target t1 "
            "association. Error: store refused");
  // By now the store holds the key, so nothing is undone: the association stays, and the single
  // store call is the creation, with no deletion after it.
  EXPECT_EQ(p.targets["t1"].TargetItemsAssoc.size(), 1u);
  EXPECT_EQ(storeCalls().size(), 1u);
}

TEST_F(ClassicKeyAssocTest, RemoveWholeKeyVisitsOlderVersionsFirst) {
  p.AddKey("/k", 3, {"t1"});
  auto r = RemoveClassicKeyTargetAssoc(p, "/k", "a-t1", 0);
  ASSERT_TRUE(r) << r.error().Message();
  // Versions 1 and 2 with their own numbers (not the key as a whole), then
  // the described key with 0, which deletes the platform association.
  EXPECT_EQ(storeCalls(), (std::vector<std::string>{"delete t1 kid-t1-v1 ref false", "delete t1 kid-t1-v2 ref false",
                                                    "delete t1 kid-t1-v3 ref true"}));
  // Three versions are deleted from the store, but the association they share is deleted from the
  // platform once.
  EXPECT_EQ(std::count(p.events.begin(), p.events.end(), "unassociate a-t1"), 1);
  ASSERT_EQ(p.stores.size(), 3u);
  EXPECT_EQ(p.stores[0].Version, 1);
  EXPECT_EQ(p.stores[1].Version, 2);
  EXPECT_EQ(p.stores[2].Version, 0);
  EXPECT_TRUE(p.stores[2].Targets.empty());
  // The store's own attributes go with it.
  EXPECT_EQ(p.stores[2].ClassicKeyAttributes, (std::map<std::string, std::vector<std::string>>{{"kept", {"x"}}}));
}

TEST_F(ClassicKeyAssocTest, RemoveOneOlderVersionKeepsTheAssociation) {
  p.AddKey("/k", 3, {"t1"});
  auto r = RemoveClassicKeyTargetAssoc(p, "/k", "a-t1", 2);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(storeCalls(), std::vector<std::string>{"delete t1 kid-t1-v2 ref false"});
  EXPECT_EQ(std::count(p.events.begin(), p.events.end(), "unassociate a-t1"), 0);
  ASSERT_EQ(p.stores.size(), 1u);
  EXPECT_EQ(p.stores[0].Version, 2);

  // The last version counts as the key as a whole.
  store.calls.clear();
  // Asked for by its number, version 3 is the only one visited, unlike with 0, yet it carries the
  // whole-key flag and takes the association with it. The target entry is still there to remove
  // because the fake's keys do not change after the first call.
  r = RemoveClassicKeyTargetAssoc(p, "/k", "a-t1", 3);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(storeCalls(), std::vector<std::string>{"delete t1 kid-t1-v3 ref true"});
  EXPECT_EQ(std::count(p.events.begin(), p.events.end(), "unassociate a-t1"), 1);
}

TEST_F(ClassicKeyAssocTest, RemoveToleratesAKeyTheStoreNoLongerHas) {
  p.AddKey("/k", 1, {"t1"});
  // The text starts with NotFoundException, which the removal takes to mean that the copy is
  // already gone, so it goes on and drops the entry.
  store.failures["delete"] = "NotFoundException: Key 'kid' does not exist";
  auto r = RemoveClassicKeyTargetAssoc(p, "/k", "a-t1", 0);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(p.stores.size(), 1u);
  EXPECT_TRUE(p.stores[0].Targets.empty());

  // Any other store failure ends the removal; nothing is stored.
  p.stores.clear();
  p.AddKey("/j", 1, {"t2"});
  // The whole map is replaced; otherwise the older "delete" text would still answer.
  store.failures = {{"delete", "KMSInternalException: busy"}};
  r = RemoveClassicKeyTargetAssoc(p, "/j", "a-t2", 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "failed to remove classic key target association. Error: failed to remove classic key target "
            "association. Error: failed to remove classic key /j from  target a-t2. Error: KMSInternalException: busy");
  EXPECT_TRUE(p.stores.empty());
}

// Each case breaks one step of a removal, and the differing prefixes of the messages show which
// step reported it. An empty association id is a success that does nothing.
TEST_F(ClassicKeyAssocTest, RemoveErrors) {
  p.AddKey("/k", 1, {"t1"});
  p.AddKey("/u", 1, {"t9"}, false);
  struct Case {
    std::string key, assoc;
    std::set<std::string> refuse;
    std::string error;
  } cases[] = {
      {"/k", "", {}, ""},
      {"/k", "zz", {}, "failed to remove classic key target association. Error: failed to remove classic key target association. Error: Cannot find target with association id zz in classic key /k"},
      {"/k", "a-t1", {"lock"}, "failed to remove association between target and classic key /k, error: lock refused"},
      {"/k", "a-t1", {"describe"}, "describe refused"},
      {"/k", "a-t1", {"unassociate"}, "failed to remove classic key target association. Error: failed to remove classic key target association. Error: Failed to remove target association a-t1 with classic key /k. Error: unassociate refused"},
      {"/k", "a-t1", {"store"}, "failed to remove classic key target association. Error: Failed to update classic key /k targets associations. Error: store refused"},
  };
  for (const auto& c : cases) {
    p.refuse = c.refuse;
    auto r = RemoveClassicKeyTargetAssoc(p, c.key, c.assoc, 0);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r) << c.assoc;
      EXPECT_EQ(r.error().Message(), c.error);
    }
  }
  // Only the last case reached the store (its final store failed).
  EXPECT_EQ(storeCalls(), std::vector<std::string>{"delete t1 kid-t1-v1 ref true"});

  // An entry that never reached the store keeps its place.
  p.refuse.clear();
  store.calls.clear();
  auto u = RemoveClassicKeyTargetAssoc(p, "/u", "a-t9", 0);
  ASSERT_TRUE(u) << u.error().Message();
  // Without an external id there is nothing to delete in the store, so it is not asked.
  EXPECT_TRUE(storeCalls().empty());
  EXPECT_EQ(p.stores.back().Targets.size(), 1u);
}

TEST_F(ClassicKeyAssocTest, StateChangeIsTurnedBackAfterAFailure) {
  p.AddKey("/k", 1, {"t1", "t2", "t3"});
  // The prefix ends in "false", so only the disabling of t2 fails; when the switch is turned back,
  // t2 accepts "true".
  store.failures["state t2 kid-t2-v1 false"] = "DisabledException";
  auto r = ChangeClassicKeyState(p, "/k", 0, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to change state to false of key in target t2. Error: DisabledException");
  // The first pass stops at t2; the turn-back asks all three, t3 included.
  EXPECT_EQ(storeCalls(), (std::vector<std::string>{"state t1 kid-t1-v1 false", "state t2 kid-t2-v1 false",
                                                    "state t1 kid-t1-v1 true", "state t2 kid-t2-v1 true",
                                                    "state t3 kid-t3-v1 true"}));
  // The platform's own state is changed last, so a store failure means it was never asked.
  EXPECT_TRUE(p.states.empty());
  // The failure is recorded on the entry at once.
  ASSERT_FALSE(p.stores.empty());
  // Entry 1 is t2, as the entries keep the order in which the targets were given to AddKey.
  EXPECT_EQ(std::string(p.stores[0].Targets.at(1).StatusInfo->LastStatus), "MKT_STATE_CHANGE_FAILED");
}

TEST_F(ClassicKeyAssocTest, StateChangeOfEveryVersionThenThePlatform) {
  p.AddKey("/k", 2, {"t1"});
  ASSERT_TRUE(ChangeClassicKeyState(p, "/k", 0, true));
  // The described version, the newest, comes first and the older ones follow, the opposite of the
  // order in a removal.
  EXPECT_EQ(storeCalls(), (std::vector<std::string>{"state t1 kid-t1-v2 true", "state t1 kid-t1-v1 true"}));
  ASSERT_EQ(p.states.size(), 1u);
  EXPECT_EQ(std::string(p.states[0].ItemState), "Enabled");

  // A platform refusal turns the stores of the described version back.
  store.calls.clear();
  // The platform is the last step, so both versions have been switched in the store by the time it
  // refuses.
  p.refuse = {"set-state"};
  auto r = ChangeClassicKeyState(p, "/k", 0, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "set-state refused");
  EXPECT_EQ(storeCalls(), (std::vector<std::string>{"state t1 kid-t1-v2 false", "state t1 kid-t1-v1 false",
                                                    "state t1 kid-t1-v2 true"}));

  // A key without associations only changes on the platform.
  p.refuse.clear();
  p.AddKey("/plain", 1, {});
  store.calls.clear();
  ASSERT_TRUE(ChangeClassicKeyState(p, "/plain", 1, false));
  EXPECT_TRUE(storeCalls().empty());
  EXPECT_EQ(p.states.back().ItemName, "/plain");
}

TEST_F(ClassicKeyAssocTest, DeleteOnlyAfterEveryTargetEntryIsRemoved) {
  p.AddKey("/k", 1, {"t1", "t2"});
  store.failures["delete t2"] = "AccessDeniedException";
  types::DeleteItemInput in;
  in.Name = "/k";
  auto r = DeleteClassicKey(p, in);
  ASSERT_FALSE(r);
  EXPECT_TRUE(p.deleted.empty());
  // The failed entry stays, marked; the removed one is gone.
  ASSERT_EQ(p.stores.size(), 1u);
  ASSERT_EQ(p.stores[0].Targets.size(), 1u);
  EXPECT_EQ(std::string(p.stores[0].Targets[0].StatusInfo->LastStatus), "MKT_DELETE_FAILED");

  store.failures.clear();
  p.keys.clear();
  // Registers the key again, with any association that is no longer in the targets' lists, so the
  // second attempt starts from the same state as the first.
  p.AddKey("/k", 1, {"t1", "t2"});
  ASSERT_TRUE(DeleteClassicKey(p, in));
  ASSERT_EQ(p.deleted.size(), 1u);
}

// Runs 40 keys at once to check three things: other item types are passed over, no more than 8
// describes overlap, and one failure does not stop the rest.
TEST_F(ClassicKeyAssocTest, ParallelRemovalsAndDeletionsAreBounded) {
  std::vector<types::TargetItemAssociation> assocs;
  std::vector<types::Item> items;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "/k" + std::to_string(i);
    p.AddKey(name, 1, {"t" + std::to_string(i)});
    types::TargetItemAssociation a;
    a.AssociationID = "a-t" + std::to_string(i);
    a.ItemName = name;
    // Items 0, 10, 20 and 30 are no classic keys and must be skipped, which leaves 36 of 40 for
    // the store.
    a.ItemType = types::ItemType(i % 10 == 0 ? "STATIC_SECRET" : "CLASSIC_KEY");
    assocs.push_back(a);
    items.push_back(p.keys[name][1]);
  }
  // The type is compared with its case, so this item does not count as a classic key and 39 remain
  // to delete.
  items[3].ItemType = types::ItemType("classic_key");
  ASSERT_TRUE(RemoveClassicKeysTargetAssociation(p, assocs));
  EXPECT_EQ(storeCalls().size(), 36u);
  EXPECT_LE(p.maxInFlight.load(), 8);
  // More than one at a time shows that the work really runs in parallel; the pause in DescribeItem
  // makes the overlap visible.
  EXPECT_GT(p.maxInFlight.load(), 1);

  // The maximum only grows, so it must be cleared for the second half to be measured by itself.
  p.maxInFlight = 0;
  p.keys.clear();
  p.targets.clear();
  for (int i = 0; i < 40; ++i) p.AddKey("/k" + std::to_string(i), 1, {"t" + std::to_string(i)});
  // A prefix could also hit t70 and the like, but the targets end at t39, so only /k7 fails.
  store.failures["delete t7"] = "AccessDeniedException";
  auto r = DeleteClassicKeys(p, items);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("AccessDeniedException"), std::string::npos) << r.error().Message();
  EXPECT_EQ(p.deleted.size(), 38u);  // 39 keys, /k7 refused
  EXPECT_LE(p.maxInFlight.load(), 8);

  EXPECT_TRUE(DeleteClassicKeys(p, {}));
  EXPECT_TRUE(RemoveClassicKeysTargetAssociation(p, {}));
}

// The parallel removals run under the caller's call scope: each worker's
// requests end with the caller's deadline, not only the caller's own.
TEST_F(ClassicKeyAssocTest, ParallelRemovalsRunUnderTheCallersScope) {
  std::vector<types::TargetItemAssociation> assocs;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "/k" + std::to_string(i);
    p.AddKey(name, 1, {"t" + std::to_string(i)});
    types::TargetItemAssociation a;
    a.AssociationID = "a-t" + std::to_string(i);
    a.ItemName = name;
    a.ItemType = types::ItemType("CLASSIC_KEY");
    assocs.push_back(a);
  }
  const auto caller = http_ex::CancelContext::Background().WithTimeout(Minutes(5));
  {
    http_ex::ThreadCallScope scope(caller);
    ASSERT_TRUE(RemoveClassicKeysTargetAssociation(p, assocs));
  }
  // Each key has a single version and is described once, so 20 keys give 20 deadlines.
  ASSERT_EQ(p.describeDeadlines.size(), 20u);
  // Compares exact points in time: a worker with no deadline would differ, and so would one that
  // started a five-minute limit of its own.
  for (const auto& d : p.describeDeadlines) EXPECT_EQ(d, caller.Deadline());
}

// The real factory and the Salesforce manager, against a fake org: the key
// reaches the store when associated and its secret is destroyed when the
// association goes.
TEST(ClassicKeyAssocStore, SalesforceRoundTrip) {
  // A plain TEST without the fixture, so no fake factory is set and the managers come from the
  // default one.
  kms::testing::StoreHarness h;
  h.srv->Route("POST", "/services/oauth2/token", fake::Reply::Json(200, R"({"access_token":"at-1"})"));
  h.srv->Route("POST", "/services/data/v54.0/sobjects/TenantSecret", fake::Reply::Json(201, R"({"id":"sec-7"})"));
  h.srv->Route("PATCH", "/services/data/v54.0/sobjects/TenantSecret/*", fake::Reply::Json(204, ""));
  // The certificate's private key stays with the test, which later uses it to decrypt what was
  // sent.
  auto certKey = pki_testing::NewRsaKey(2048);
  const std::string pem = pki_testing::MakeCert(certKey, {}).Pem();

  // The platform also keeps the target's connection details and a key of
  // 32 bytes.
  struct DetailsPlatform : KeyPlatform {
    types::SalesforceTargetDetails details;
    Result<types::GetClassicKeyValueOutput> GetClassicKeyValue(const types::GetClassicKeyValueInput&) override {
      types::GetClassicKeyValueOutput out;
      // 32 bytes, the length of an AES-256 key, to match the type AES256GCM that AddKey sets; the
      // base class's "material" has only 8.
      out.Value = crypto_ex::ToBytes(std::string_view("0123456789abcdef0123456789abcdef"));
      return out;
    }
    Result<types::GetTargetDetailsOutput> GetTargetDetails(const types::GetTargetDetailsInput& in) override {
      // The base class still finds the target and reports an unknown one; only the connection
      // details are added to its answer.
      MORVELIN_TRY(out, KeyPlatform::GetTargetDetails(in));
      out.Value->SalesforceTargetDetails = details;
      return out;
    }
  } dp;
  dp.AddKey("/k", 1, {});
  dp.AddTarget("sf");
  // AddTarget marks every target as "fake", a type that belongs to no real store, so it is
  // overwritten before the default factory sees it.
  dp.targets["sf"].TargetType = types::TargetType("salesforce");
  dp.details.AuthFlow = "USER-PASSWORD";
  dp.details.TenantUrl = "https://" + h.srv->HostPort();
  dp.details.CACertData.assign(pem.begin(), pem.end());
  dp.details.CACertName = "c";

  auto id = AddClassicKeyTargetAssoc(dp, "/k", {{"salesforce-tenant-secret-type", {"Data"}}}, "sf", {});
  ASSERT_TRUE(id) << id.error().Message();
  ASSERT_EQ(dp.stores.size(), 1u);
  const auto entry = dp.stores[0].Targets.at(0);
  EXPECT_EQ(entry.ExternalKMSId->KeyId, "sec-7");
  EXPECT_EQ(std::string(entry.TargetType), "salesforce");
  // Request 0 is the login for the token; request 1 creates the secret.
  auto body = kms::testing::Json(h.srv->Requests().at(1).body);
  const std::string b64 = body["SecretValue"];
  std::string joined;
  for (char ch : b64) {
    // The encoded value may be broken into lines, so the line breaks are taken out before it is
    // decoded.
    if (ch != '\n') joined += ch;
  }
  // The secret travels encrypted to the certificate's public key with OAEP and SHA-1. Decrypting
  // it must give back exactly the platform's 32 bytes, which covers the encoding and the padding
  // as well as the key.
  EXPECT_EQ(kms::testing::OpensslOaepDecrypt(certKey, crypto_ex::AsString(crypto_ex::Base64Decode(joined).value()),
                                             "sha1"),
            "0123456789abcdef0123456789abcdef");

  // The platform now holds the entry; removing the key as a whole destroys
  // that one secret and drops the store's attribute.
  auto stored = dp.keys["/k"][1];
  stored.ItemGeneralInfo->ClassicKeyInfo->Targets = dp.stores[0].Targets;
  stored.ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes = dp.stores[0].ClassicKeyAttributes;
  types::ItemTargetAssociation a;
  // The removal is given just the association id, and this link leads from it to the target's
  // name.
  a.AssociationID = *id;
  a.TargetName = "sf";
  stored.ItemTargetsAssoc = {a};
  dp.keys["/k"][1] = stored;
  // Makes the indexes below count from the removal alone: the login first, then the request that
  // destroys the secret.
  h.srv->ClearRequests();
  auto r = RemoveClassicKeyTargetAssoc(dp, "/k", *id, 0);
  ASSERT_TRUE(r) << r.error().Message();
  auto reqs = h.srv->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].path, "/services/data/v54.0/sobjects/TenantSecret/sec-7");
  EXPECT_EQ(reqs[1].body, R"({"Status":"Destroyed"})");
  EXPECT_TRUE(dp.stores.back().Targets.empty());
  // The type attribute was given when associating and belongs to this store, so it leaves the key
  // along with the entry.
  EXPECT_FALSE(dp.stores.back().ClassicKeyAttributes.contains("salesforce-tenant-secret-type"));
  EXPECT_TRUE(dp.targets["sf"].TargetItemsAssoc.empty());
}

}  // namespace
}  // namespace morvelin::commands
