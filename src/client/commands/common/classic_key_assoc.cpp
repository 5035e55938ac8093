/*
 * Keeps a classic key in step across three places: the association records on the platform, the
 * target list inside the key's details, and the copy of the key in each target's own key store.
 * The public functions on a single key take its rotation lock, describe the key and leave the work
 * to the unnamed-namespace helpers, which expect the lock to be held. Those reach a target through
 * a TargetKMSI built for it, change the described key in memory and write it back with
 * storeTargets. The bulk functions spread single-key calls over a few threads.
 */
#include "client/commands/common/classic_key_assoc.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "classic_keys/targets/factory.h"
#include "core/thread_start.h"
#include "infra/http_ex/context.h"
#include "infra/log/log.h"

namespace morvelin::commands {

using sdk::Client;

namespace {

// Parallel removals and deletions share one client; a few workers give the
// same results as one task per entry without unbounded threads.
constexpr size_t kWorkers = 8;

// Guards factorySlot: shared for reading in newTargetKMS, exclusive for replacing in
// SetTargetKMSFactory.
std::shared_mutex gFactoryMu;
// A local static is built on first use, so the slot is ready even if a factory is set while other
// globals are still being initialised.
TargetKMSFactory& factorySlot() {
  static TargetKMSFactory f;
  return f;
}

Result<std::unique_ptr<TargetKMSI>> newTargetKMS(const types::GetTargetDetailsOutput& target,
                                                 const std::map<std::string, std::string>& attrs,
                                                 const types::ClassicKeyDetailsInfo& key) {
  TargetKMSFactory f;
  {
    // The factory is copied under the lock and called after its release. A slow factory then does
    // not hold up others, and one that sets a new factory does not deadlock.
    std::shared_lock lock(gFactoryMu);
    f = factorySlot();
  }
  // An empty slot means the built-in wrappers.
  if (f) return f(target, attrs, key);
  return kms::createTargetKMSWrapper(target, attrs, key);
}

Result<std::unique_ptr<TargetKMSI>> allocateTargetKMS(const std::string& targetName,
                                                      const types::GetTargetDetailsOutput& target,
                                                      const std::map<std::string, std::string>& attrs,
                                                      const types::ClassicKeyDetailsInfo& key) {
  auto kms = newTargetKMS(target, attrs, key);
  if (!kms) return Fail(Wrapf(kms.error(), "Failed to allocate target kms of {}: {}", targetName));
  return kms;
}

// Fails with `text` and the inner error's text, keeping it inspectable.
Error wrapText(std::string_view text, const Error& inner) {
  return Error(fmt::format("{}{}", text, inner.Message()), inner);
}

// Runs fn under the key's rotation lock, released on every way out.
template <class T, class F>
Result<T> underRotationLock(Client& c, const std::string& name, std::string_view lockFailure, F&& fn) {
  // When the lock is not granted, fn does not run at all. lockFailure is a pattern with one
  // placeholder for the key's name, and the lock error's text follows it.
  if (auto l = c.LockClassicKeyRotation(name); !l) {
    return Fail(Error(fmt::format("{}{}", fmt::format(fmt::runtime(lockFailure), name), l.error().Message()),
                      l.error()));
  }
  // A destructor releases the lock, so the early returns inside fn and exceptions are covered too.
  // It runs after fn's result is formed, and a failed unlock does not change that result. The
  // struct holds references, so the client and the name must outlive the call.
  struct unlock {
    Client& c;
    const std::string& name;
    ~unlock() { (void)c.UnlockClassicKeyRotation(name); }
  } release{c, name};
  return fn();
}

// Runs fn(i) for every index on a few workers; one of the failures. Each
// worker runs under the caller's call scope, so that the caller's deadline
// or stop ends the workers' requests as it ends its own.
Result<void> runBounded(size_t n, const std::function<Result<void>(size_t)>& fn) {
  // Guards failed, which any worker may write. A later failure overwrites an earlier one, so which
  // of several is reported depends on timing.
  std::mutex mu;
  std::optional<Error> failed;
  std::atomic<size_t> next{0};
  const http_ex::CancelContext caller = http_ex::ThreadCallScope::Apply(http_ex::CancelContext::Background());
  {
    // The enclosing block matters: when the vector dies at its end, each jthread is joined. After
    // that no worker can still touch failed or the caller's data behind fn.
    std::vector<std::jthread> workers;
    auto work = [&] {
      http_ex::ThreadCallScope scope(caller);
      // fetch_add gives each index to exactly one worker. A failure does not stop the loop, so the
      // remaining entries are still worked on.
      for (size_t i; (i = next.fetch_add(1)) < n;) {
        if (auto r = fn(i); !r) {
          std::lock_guard lock(mu);
          failed = r.error();
        }
      }
    };
    // The workers the system grants share the indices; with none, this
    // thread works them all.
    for (size_t w = 0; w < std::min(n, kWorkers); ++w) {
      auto t = StartThread<std::jthread>(work);
      if (!t) break;
      workers.push_back(std::move(*t));
    }
    if (workers.empty()) work();
  }
  if (failed) return Fail(*failed);
  return {};
}

// The key at a version; every version is asked for when it is 0 or less,
// unless only the latest is wanted.
Result<types::Item> describeKey(Client& c, const std::string& name, int32_t version, bool latestOnly = false) {
  types::DescribeItemInput in;
  in.Name = name;
  in.ItemVersion = version;
  // Version 0 or -1 asks for all versions, which fills the ItemVersions list that the callers walk
  // for older ones. Version 3 asks for that one alone.
  in.AllVersions = version <= 0 && !latestOnly;
  MORVELIN_TRY(out, c.DescribeItem(in));
  if (!out.Item) return Fail("item {} not found", name);
  return std::move(*out.Item);
}

struct connectedTarget {
  types::GetTargetDetailsOutput details;
  std::map<std::string, std::string> assocAttributes;
  std::string assocId;
};

// Gathers what is needed to reach a target already linked to the key: its details, the attributes
// stored on the association and the association's id. A reply without the target itself is treated
// like a missing association.
Result<connectedTarget> getConnectedTargetDetails(Client& c, const std::string& targetName,
                                                  const std::string& keyName) {
  types::GetTargetDetailsInput in;
  in.Name = targetName;
  MORVELIN_TRY(details, c.GetTargetDetails(in));
  if (!details.Value) return Fail("Invalid details of target {}", targetName);
  types::TargetItemAssociation* assoc = details.Target ? details.Target->FindTargetItemAssoc(keyName) : nullptr;
  if (assoc == nullptr) {
    return Fail("failed to obtain the target {} association with classic key {}", targetName, keyName);
  }
  // assoc points into details, so attributes and id are copied out before details is moved into
  // the result.
  auto attrs = assoc->Attributes;
  auto id = assoc->AssociationID;
  return connectedTarget{std::move(details), std::move(attrs), std::move(id)};
}

// Writes the in-memory target list of one version back to the platform. Until this call, changes
// made to key exist only in this process.
Result<void> storeTargets(Client& c, const std::string& name, int32_t version, const types::ClassicKeyDetailsInfo& key,
                          bool withAttributes) {
  types::UpdateClassicKeyTargetsAssociation store;
  store.ClassicKeyName = name;
  store.Version = version;
  store.Targets = key.Targets;
  // Left out for a mere status change, which has not touched the attributes.
  if (withAttributes) store.ClassicKeyAttributes = key.ClassicKeyAttributes;
  MORVELIN_TRY(out, c.UpdateClassicKeyTargetsAssoc(store));
  (void)out;
  return {};
}

// The steps run from harmless to hard to undo: look up, refuse duplicates, build the wrapper,
// fetch the key value, create the association, push the key, store the target list. The
// association comes before the push because deleting it is the simple way back when the push
// fails.
Result<std::string> addClassicKeyTargetAssoc(Client& c, const std::string& keyName,
                                             const std::map<std::string, std::vector<std::string>>& keyAttributes,
                                             const std::string& targetName,
                                             const std::map<std::string, std::string>& assocAttributes) {
  // No target is not an error: the empty id tells the caller that nothing was linked.
  if (targetName.empty()) return std::string();
  MORVELIN_TRY(item, describeKey(c, keyName, 0, true));
  auto& key = *item.ItemGeneralInfo->ClassicKeyInfo;
  // Given attributes replace those of the same name and leave the rest. This is the in-memory
  // copy; it reaches the platform with storeTargets at the end.
  for (const auto& [name, values] : keyAttributes) key.ClassicKeyAttributes[name] = values;

  types::GetTargetDetailsInput tin;
  tin.Name = targetName;
  MORVELIN_TRY(target, c.GetTargetDetails(tin));
  if (!target.Value) return Fail("Invalid details of target {}", targetName);
  if (target.Target && target.Target->FindTargetItemAssoc(keyName) != nullptr) {
    return Fail("Association between classic key {} and target {} already exists", item.ItemName, targetName);
  }
  // Built before anything is created, so that unusable target details fail while there is nothing
  // to undo.
  MORVELIN_TRY(kms, allocateTargetKMS(targetName, target, assocAttributes, key));

  types::GetClassicKeyValueInput vin;
  vin.DisplayId = item.DisplayId;
  MORVELIN_TRY(value, c.GetClassicKeyValue(vin));

  types::CreateTargetItemAssocInput ain;
  ain.TargetName = targetName;
  ain.ItemName = item.ItemName;
  ain.Attributes = assocAttributes;
  auto created = c.CreateTargetItemAssoc(ain);
  if (!created) {
    return Fail("failed to create classic key target association key {} to target {}. Error: {}", keyName,
                targetName, created.error().Message());
  }
  const std::string assocId = created->AssociationID;

  // Sends the key value to the target's store. What comes back is the key's identity there.
  auto pushed = kms->CreateKey(item, value.Value);
  if (!pushed) {
    Error cause = pushed.error();
    types::DeleteTargetItemAssocInput del;
    del.AssociationID = assocId;
    // If the rollback fails as well, both texts go into the message, since the association is then
    // still there and someone has to know.
    if (auto r = c.DeleteTargetItemAssoc(del); !r) {
      cause = Error(fmt::format("create key error: {}, revert target to item association error: {}",
                                pushed.error().Message(), r.error().Message()),
                    r.error());
    }
    return Fail("failed to upload classic key {} to target {}. Error: {}", keyName, targetName, cause.Message());
  }

  // Ties the association to the key's identity in the external store. Later removals and state
  // changes find the external key through this entry.
  types::ClassicKeyTargetInfo entry;
  entry.TargetAssociationID = assocId;
  entry.TargetType = target.Target ? target.Target->TargetType : types::TargetType();
  entry.ExternalKMSId = *pushed;
  key.Targets.push_back(std::move(entry));
  if (auto r = storeTargets(c, keyName, item.LastVersion, key, true); !r) {
    return Fail("Failed to update classic key {}  target {} association. Error: {}", keyName, targetName,
                r.error().Message());
  }
  return assocId;
}

// The removal of one association from the store and, for the key as a
// whole, from the platform.
Result<void> removeClassicKeyTargetAssoc(Client& c, types::Item& item, const std::string& assocId,
                                         int32_t version) {
  if (assocId.empty()) return {};
  auto& key = *item.ItemGeneralInfo->ClassicKeyInfo;
  // Checked first, so that an id foreign to this key changes nothing.
  if (key.FindTargetInfo(assocId) == nullptr) {
    return Fail("Cannot find target with association id {} in classic key {}", assocId, item.ItemName);
  }
  std::string targetName;
  // The key's target entries carry only the association id; the target's name, needed to look it
  // up, comes from the item's association list.
  for (const auto& a : item.ItemTargetsAssoc) {
    if (a && a->AssociationID == assocId) {
      targetName = a->TargetName;
      break;
    }
  }
  if (targetName.empty()) {
    return Fail("Failed to find Target Association {} in classic Key {}", assocId, item.ItemName);
  }
  MORVELIN_TRY(target, getConnectedTargetDetails(c, targetName, item.ItemName));
  MORVELIN_TRY(kms, allocateTargetKMS(targetName, target.details, target.assocAttributes, key));
  // Decides between removing the link and removing one version's copy. With LastVersion 5, the
  // versions 0, -1 and 5 mean the whole key and delete the association too; version 3 leaves the
  // association for the other versions.
  const bool wholeKey = version == 0 || version == -1 || version == item.LastVersion;
  if (wholeKey) {
    types::DeleteTargetItemAssocInput del;
    del.AssociationID = assocId;
    if (auto r = c.DeleteTargetItemAssoc(del); !r) {
      return Fail("Failed to remove target association {} with classic key {}. Error: {}", assocId, item.ItemName,
                  r.error().Message());
    }
  }
  const types::ClassicKeyTargetInfo* entry = key.FindTargetInfo(assocId);
  if (!entry->ExternalKMSId) return {};
  if (auto r = kms->DeleteKey(entry->ExternalKMSId->KeyId, entry->ExternalKMSId->KeyReference, wholeKey); !r) {
    std::string text = fmt::format("failed to remove classic key {} from  target {}. Error: {}", item.ItemName,
                                   assocId, r.error().Message());
    // A key the target no longer has counts as removed: that is logged and the clean-up goes on.
    // Any other error is noted on the target entry, which stays in the list because the key may
    // still exist there.
    if (r.error().Message().find("NotFoundException") == std::string::npos) {
      key.AddStatusToTarget(assocId, item.LastVersion, "MKT_DELETE_FAILED", &r.error());
      return Fail(Error(std::move(text)));
    }
    log::Warn(text);
  }
  // This and the next call change only the in-memory item; the caller's storeTargets, with
  // attributes included, makes them last.
  kms->RemoveTargetAttributes(item);
  key.RemoveTarget(assocId);
  return {};
}

Result<void> removeClassicKeyTargetAssocByTargetAssocId(Client& c, types::Item& item, const std::string& assocId,
                                                        int32_t version) {
  if (assocId.empty()) return {};
  if (auto r = removeClassicKeyTargetAssoc(c, item, assocId, version); !r) {
    return Fail(wrapText("failed to remove classic key target association. Error: ", r.error()));
  }
  // Stored under the version that was asked for, so an older version's own target list is updated
  // and not the latest one's.
  if (auto r = storeTargets(c, item.ItemName, version, item.ItemGeneralInfo->ClassicKeyInfo, true); !r) {
    return Fail("Failed to update classic key {} targets associations. Error: {}", item.ItemName, r.error().Message());
  }
  return {};
}

// Removes all targets of the described version. With stopOnError the first failure ends the loop;
// without it each target is tried and the last failure is returned.
Result<void> removeClassicKeyItemTargetsAssoc(Client& c, types::Item& item, bool stopOnError, int32_t version) {
  // A copy, because each successful removal erases an entry from the list being walked.
  const auto targets = item.ItemGeneralInfo->ClassicKeyInfo->Targets;
  if (targets.empty()) return {};
  std::optional<Error> kept;
  for (const auto& t : targets) {
    if (auto r = removeClassicKeyTargetAssoc(c, item, t.TargetAssociationID, version); !r) {
      kept = wrapText("failed to remove classic key target association. Error: ", r.error());
      if (stopOnError) break;
    }
  }
  // Runs after a failure as well, so that targets already removed do not come back and the failure
  // status is kept. If storing fails, that error is returned in place of the earlier one.
  if (auto r = storeTargets(c, item.ItemName, version, item.ItemGeneralInfo->ClassicKeyInfo, true); !r) {
    return Fail("Failed to update classic key {} targets associations. Error: {}", item.ItemName, r.error().Message());
  }
  if (kept) return Fail(*kept);
  return {};
}

// Switches the key in the store of one target it is associated with; a key
// that was never pushed there has nothing to switch.
Result<void> changeClassicKeyStateInTarget(Client& c, types::Item& item, const std::string& targetName,
                                           bool enabled) {
  if (targetName.empty()) return {};
  MORVELIN_TRY(target, getConnectedTargetDetails(c, targetName, item.ItemName));
  auto& key = *item.ItemGeneralInfo->ClassicKeyInfo;
  MORVELIN_TRY(kms, allocateTargetKMS(targetName, target.details, target.assocAttributes, key));
  types::ClassicKeyTargetInfo* entry = key.FindTargetInfo(target.assocId);
  if (entry == nullptr) return Fail("Cannot find target info {} in classic key {}", targetName, item.ItemName);
  if (!entry->ExternalKMSId) return {};
  auto r = kms->ChangeKeyState(entry->ExternalKMSId->KeyId, entry->ExternalKMSId->KeyReference, enabled);
  // A success clears the target's earlier status and a failure records one. The list is written
  // back only when this changed something, and a failed write is ignored: the caller gets the
  // outcome of the switch itself.
  bool changed = r ? key.AddStatusToTarget(target.assocId, item.LastVersion, "", nullptr)
                   : key.AddStatusToTarget(target.assocId, item.LastVersion, "MKT_STATE_CHANGE_FAILED", &r.error());
  if (changed) (void)storeTargets(c, item.ItemName, item.LastVersion, key, false);
  return r;
}

// Used in two ways: stopping at the first failure when a new state is applied, and going on past
// failures when a state is taken back or older versions follow.
Result<void> changeClassicKeyStateInTargets(Client& c, types::Item& item, bool enabled, bool stopOnError) {
  std::optional<Error> kept;
  const auto assocs = item.ItemTargetsAssoc;
  for (const auto& a : assocs) {
    if (!a) continue;
    if (auto r = changeClassicKeyStateInTarget(c, item, a->TargetName, enabled); !r) {
      kept = Error(fmt::format("failed to change state to {} of key in target {}. Error: {}", enabled,
                               a->TargetName, r.error().Message()));
      if (stopOnError) break;
    }
  }
  if (kept) return Fail(*kept);
  return {};
}

}  // namespace

// Applies to wrappers built from now on; those already handed out are unaffected. An empty factory
// brings back the built-in wrappers.
void SetTargetKMSFactory(TargetKMSFactory f) {
  std::unique_lock lock(gFactoryMu);
  factorySlot() = std::move(f);
}

Result<std::string> AddClassicKeyTargetAssoc(Client& c, const std::string& keyName,
                                             const std::map<std::string, std::vector<std::string>>& keyAttributes,
                                             const std::string& targetName,
                                             const std::map<std::string, std::string>& assocAttributes) {
  return underRotationLock<std::string>(
      c, keyName, "failed to associate target to classic key {}, error: ", [&]() -> Result<std::string> {
        auto r = addClassicKeyTargetAssoc(c, keyName, keyAttributes, targetName, assocAttributes);
        if (!r) return Fail(wrapText("failed to add classic key target association. Error: ", r.error()));
        return r;
      });
}

// Version 0 or -1 removes the target from all versions of the key, another value from that version
// alone.
Result<void> RemoveClassicKeyTargetAssoc(Client& c, const std::string& keyName, const std::string& assocId,
                                         int32_t version) {
  return underRotationLock<void>(
      c, keyName, "failed to remove association between target and classic key {}, error: ",
      [&]() -> Result<void> {
        MORVELIN_TRY(item, describeKey(c, keyName, version));
        // Older versions go first: each looks its target up through the association, which the
        // step for the current version deletes. Their results are dropped, so the outcome rests on
        // the current version.
        if (version == 0 || version == -1) {
          for (const auto& v : item.ItemVersions) {
            if (!v || v->Version == item.LastVersion) continue;
            if (auto older = describeKey(c, keyName, v->Version)) {
              (void)removeClassicKeyTargetAssocByTargetAssocId(c, *older, assocId, v->Version);
            }
          }
        }
        if (auto r = removeClassicKeyTargetAssocByTargetAssocId(c, item, assocId, version); !r) {
          return Fail(wrapText("failed to remove classic key target association. Error: ", r.error()));
        }
        return {};
      });
}

Result<void> RemoveClassicKeysTargetAssociation(Client& c, const std::vector<types::TargetItemAssociation>& assocs) {
  // Pointers into assocs are enough, as runBounded does not return before its workers are done.
  std::vector<const types::TargetItemAssociation*> keys;
  for (const auto& a : assocs) {
    if (a.ItemType == "CLASSIC_KEY") keys.push_back(&a);
  }
  return runBounded(keys.size(), [&](size_t i) {
    // Version 0 takes the key as a whole off the target. Each call takes its own key's lock, so a
    // key that is locked elsewhere fails without stopping the others.
    return RemoveClassicKeyTargetAssoc(c, keys[i]->ItemName, keys[i]->AssociationID, 0);
  });
}

Result<types::DeleteItemOutput> DeleteClassicKey(Client& c, const types::DeleteItemInput& in) {
  return underRotationLock<types::DeleteItemOutput>(
      c, in.Name, "failed to delete classic key {}, error: ", [&]() -> Result<types::DeleteItemOutput> {
        MORVELIN_TRY(item, describeKey(c, in.Name, in.Version));
        // Must succeed before the item is deleted. Otherwise the platform would forget a key whose
        // copies still sit in target stores, and with it the ids needed to remove them.
        if (auto r = removeClassicKeyItemTargetsAssoc(c, item, true, in.Version); !r) {
          return Fail(wrapText("failed to remove classic key target association. Error: ", r.error()));
        }
        for (const auto& v : item.ItemVersions) {
          if (!v || v->Version == item.LastVersion) continue;
          auto older = describeKey(c, in.Name, v->Version);
          // Best effort: an older version that cannot be described or cleaned does not block the
          // deletion.
          if (older) (void)removeClassicKeyItemTargetsAssoc(c, *older, false, v->Version);
        }
        return c.DeleteItem(in);
      });
}

// Targets are switched first and the platform's own state last, so the platform does not report a
// state that the targets refused.
Result<void> ChangeClassicKeyState(Client& c, const std::string& name, int32_t version, bool enabled) {
  return underRotationLock<void>(
      c, name, "failed to change state for classic key {}, error: ", [&]() -> Result<void> {
        MORVELIN_TRY(item, describeKey(c, name, version));
        // If one target refuses, the opposite state is sent to the key's targets to restore them.
        // That second pass does not stop at failures, so one unreachable target does not keep the
        // rest from being restored, and the caller still gets the first pass's error.
        if (auto r = changeClassicKeyStateInTargets(c, item, enabled, true); !r) {
          (void)changeClassicKeyStateInTargets(c, item, !enabled, false);
          return r;
        }
        // Only a call for the whole key reaches the older versions; their failures are ignored.
        if (version == 0 || version == -1) {
          for (const auto& v : item.ItemVersions) {
            if (!v || v->Version == item.LastVersion) continue;
            if (auto older = describeKey(c, name, v->Version)) {
              (void)changeClassicKeyStateInTargets(c, *older, enabled, false);
            }
          }
        }
        types::SetItemStateInput in;
        in.ItemName = item.ItemName;
        in.ItemVersion = version;
        in.ItemState = types::ItemState(enabled ? "Enabled" : "Disabled");
        // The targets already have the new state at this point, so they are switched back to match
        // the platform, which kept the old one.
        if (auto r = c.SetItemState(in); !r) {
          (void)changeClassicKeyStateInTargets(c, item, !enabled, false);
          return r;
        }
        return {};
      });
}

Result<void> DeleteClassicKeys(Client& c, const std::vector<types::Item>& items) {
  std::vector<std::string> names;
  for (const auto& item : items) {
    // Items of other types are passed over silently, so a mixed list is fine.
    if (item.ItemType == "CLASSIC_KEY") names.push_back(item.ItemName);
  }
  return runBounded(names.size(), [&](size_t i) -> Result<void> {
    types::DeleteItemInput in;
    in.Name = names[i];
    // Version 0 makes the removal step treat the key as a whole, which deletes its target
    // associations too.
    in.Version = 0;
    in.DeleteInDays = -1;
    in.DeleteImmediately = true;
    MORVELIN_TRY(out, DeleteClassicKey(c, in));
    (void)out;
    return {};
  });
}

}  // namespace morvelin::commands
