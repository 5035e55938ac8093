#include "sdk/internal/classic_key_assoc.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

#include "infra/log/log.h"

namespace morvelin::sdk {
namespace {

std::shared_mutex gFactoryMu;
TargetKMSFactory& factorySlot() {
  static TargetKMSFactory f;
  return f;
}

Result<std::unique_ptr<TargetKMSI>> newTargetKMS(const types::GetTargetDetailsOutput& target,
                                                 const std::map<std::string, std::string>& attrs,
                                                 const types::ClassicKeyDetailsInfo& key) {
  TargetKMSFactory f;
  {
    std::shared_lock lock(gFactoryMu);
    f = factorySlot();
  }
  if (f) return f(target, attrs, key);
  const std::string type = target.Target ? std::string(target.Target->TargetType) : std::string();
  return Fail("Target type {} not supported", type);
}

// Fails with `text` and the inner error's text, keeping it inspectable.
Error wrapText(std::string_view text, const Error& inner) {
  return Error(fmt::format("{}{}", text, inner.Message()), inner);
}

Result<types::Item> describeKey(Client& c, const std::string& name, int32_t version) {
  DescribeItemInput in;
  in.Name = name;
  in.ItemVersion = version;
  in.AllVersions = version <= 0;
  MORVELIN_TRY(out, c.DescribeItem(in));
  if (!out.Item) return Fail("item {} not found", name);
  return std::move(*out.Item);
}

struct connectedTarget {
  types::GetTargetDetailsOutput details;
  std::map<std::string, std::string> assocAttributes;
};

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
  auto attrs = assoc->Attributes;
  return connectedTarget{std::move(details), std::move(attrs)};
}

// The removal of one association from the store and, for the key as a
// whole, from the platform.
Result<void> removeClassicKeyTargetAssoc(Client& c, types::Item& item, const std::string& assocId,
                                         int32_t version) {
  if (assocId.empty()) return {};
  auto& key = item.ItemGeneralInfo.ClassicKeyInfo;
  types::ClassicKeyTargetInfo* entry = key.FindTargetInfo(assocId);
  if (entry == nullptr) return Fail("Cannot find target with association id {} in classic key {}", assocId, item.ItemName);
  std::string targetName;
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
  const bool wholeKey = version == 0 || version == -1 || version == item.LastVersion;
  if (wholeKey) {
    types::DeleteTargetItemAssocInput del;
    del.AssociationID = assocId;
    if (auto r = c.DeleteTargetItemAssoc(del); !r) {
      return Fail("Failed to remove target association {} with classic key {}. Error: {}", assocId, item.ItemName,
                  r.error().Message());
    }
  }
  if (!entry->ExternalKMSId) return {};
  // The store's manager is needed only for a key that was pushed there.
  auto kms = newTargetKMS(target.details, target.assocAttributes, key);
  if (!kms) return Fail(Wrapf(kms.error(), "Failed to allocate target kms of {}: {}", targetName));
  if (auto r = (*kms)->DeleteKey(entry->ExternalKMSId->KeyId, entry->ExternalKMSId->KeyReference, wholeKey); !r) {
    std::string text = fmt::format("failed to remove classic key {} from  target {}. Error: {}", item.ItemName,
                                   assocId, r.error().Message());
    if (r.error().Message().find("NotFoundException") == std::string::npos) {
      key.AddStatusToTarget(assocId, item.LastVersion, "MKT_DELETE_FAILED", &r.error());
      return Fail(Error(std::move(text)));
    }
    log::Warn(text);
  }
  MORVELIN_TRY_VOID((*kms)->RemoveTargetAttributes(item));
  key.RemoveTarget(assocId);
  return {};
}

Result<void> removeClassicKeyItemTargetsAssoc(Client& c, types::Item& item, bool stopOnError, int32_t version) {
  const auto targets = item.ItemGeneralInfo.ClassicKeyInfo.Targets;
  if (targets.empty()) return {};
  std::optional<Error> kept;
  for (const auto& t : targets) {
    if (auto r = removeClassicKeyTargetAssoc(c, item, t.TargetAssociationID, version); !r) {
      kept = wrapText("failed to remove classic key target association. Error: ", r.error());
      if (stopOnError) break;
    }
  }
  types::UpdateClassicKeyTargetsAssociation store;
  store.ClassicKeyName = item.ItemName;
  store.Version = version;
  store.Targets = item.ItemGeneralInfo.ClassicKeyInfo.Targets;
  store.ClassicKeyAttributes = item.ItemGeneralInfo.ClassicKeyInfo.ClassicKeyAttributes;
  if (auto r = c.UpdateClassicKeyTargetsAssoc(store); !r) {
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
  auto& key = item.ItemGeneralInfo.ClassicKeyInfo;
  auto kms = newTargetKMS(target.details, target.assocAttributes, key);
  if (!kms) return Fail(Wrapf(kms.error(), "Failed to allocate target kms of {}: {}", targetName));
  const types::TargetItemAssociation* assoc =
      target.details.Target ? target.details.Target->FindTargetItemAssoc(item.ItemName) : nullptr;
  types::ClassicKeyTargetInfo* entry = assoc ? key.FindTargetInfo(assoc->AssociationID) : nullptr;
  if (entry == nullptr) return Fail("Cannot find target info {} in classic key {}", targetName, item.ItemName);
  if (!entry->ExternalKMSId) return {};
  auto r = (*kms)->ChangeKeyState(entry->ExternalKMSId->KeyId, entry->ExternalKMSId->KeyReference, enabled);
  const std::string assocId = assoc->AssociationID;
  bool changed = r ? key.AddStatusToTarget(assocId, item.LastVersion, "", nullptr)
                   : key.AddStatusToTarget(assocId, item.LastVersion, "MKT_STATE_CHANGE_FAILED", &r.error());
  if (changed) {
    types::UpdateClassicKeyTargetsAssociation store;
    store.ClassicKeyName = item.ItemName;
    store.Version = static_cast<int32_t>(item.LastVersion);
    store.Targets = key.Targets;
    (void)c.UpdateClassicKeyTargetsAssoc(store);
  }
  return r;
}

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

void SetTargetKMSFactory(TargetKMSFactory f) {
  std::unique_lock lock(gFactoryMu);
  factorySlot() = std::move(f);
}

Result<types::DeleteItemOutput> DeleteClassicKey(Client& c, const types::DeleteItemInput& in) {
  if (auto l = c.LockClassicKeyRotation(in.Name); !l) {
    return Fail(Wrapf(l.error(), "failed to delete classic key {}, error: {}", in.Name));
  }
  struct unlock {
    Client& c;
    const std::string& name;
    ~unlock() { (void)c.UnlockClassicKeyRotation(name); }
  } release{c, in.Name};

  MORVELIN_TRY(item, describeKey(c, in.Name, in.Version));
  if (auto r = removeClassicKeyItemTargetsAssoc(c, item, true, in.Version); !r) {
    return Fail(wrapText("failed to remove classic key target association. Error: ", r.error()));
  }
  for (const auto& v : item.ItemVersions) {
    if (!v || v->Version == item.LastVersion) continue;
    auto older = describeKey(c, in.Name, v->Version);
    if (older) (void)removeClassicKeyItemTargetsAssoc(c, *older, false, v->Version);
  }
  return c.DeleteItem(in);
}

Result<void> ChangeClassicKeyState(Client& c, const std::string& name, int32_t version, bool enabled) {
  if (auto l = c.LockClassicKeyRotation(name); !l) {
    return Fail(Wrapf(l.error(), "failed to change state for classic key {}, error: {}", name));
  }
  struct unlock {
    Client& c;
    const std::string& name;
    ~unlock() { (void)c.UnlockClassicKeyRotation(name); }
  } release{c, name};

  MORVELIN_TRY(item, describeKey(c, name, version));
  if (auto r = changeClassicKeyStateInTargets(c, item, enabled, true); !r) {
    (void)changeClassicKeyStateInTargets(c, item, !enabled, false);
    return r;
  }
  if (version == 0 || version == -1) {
    for (const auto& v : item.ItemVersions) {
      if (!v || v->Version == item.LastVersion) continue;
      if (auto older = describeKey(c, name, v->Version)) (void)changeClassicKeyStateInTargets(c, *older, enabled, false);
    }
  }
  types::SetItemStateInput in;
  in.ItemName = item.ItemName;
  in.ItemVersion = version;
  in.ItemState = types::ItemState(enabled ? "Enabled" : "Disabled");
  if (auto r = c.SetItemState(in); !r) {
    (void)changeClassicKeyStateInTargets(c, item, !enabled, false);
    return r;
  }
  return {};
}

Result<void> DeleteClassicKeys(Client& c, const std::vector<types::Item>& items) {
  std::mutex mu;
  std::optional<Error> failed;
  {
    std::vector<std::jthread> tasks;
    for (const auto& item : items) {
      if (item.ItemType != "CLASSIC_KEY") continue;
      tasks.emplace_back([&c, &mu, &failed, name = item.ItemName] {
        types::DeleteItemInput in;
        in.Name = name;
        in.Version = 0;
        in.DeleteInDays = -1;
        in.DeleteImmediately = true;
        if (auto r = DeleteClassicKey(c, in); !r) {
          std::lock_guard lock(mu);
          failed = r.error();
        }
      });
    }
  }
  if (failed) return Fail(*failed);
  return {};
}

}  // namespace morvelin::sdk
