/*
 * Checks where the hosts of remote-access sessions come from and links items to targets through a
 * replaceable function kept in one process-wide slot. The slot is read and replaced only under its
 * mutex, and callers work on a copy, so no lock is held while an association runs.
 */
#include "client/commands/secure_access.h"

#include <mutex>
#include <set>

namespace morvelin::commands {

namespace {

std::mutex associatorMu;
// Hands out a reference, so the caller must hold associatorMu for as long as it uses it.
TargetItemAssociator& associatorSlot() {
  static TargetItemAssociator f;
  return f;
}

TargetItemAssociator currentAssociator() {
  std::lock_guard<std::mutex> lock(associatorMu);
  return associatorSlot();
}

// Drops one slash at most: "/a/b" becomes "a/b" and "//a" becomes "/a".
std::string withoutLeadingSlash(const std::string& name) {
  return !name.empty() && name.front() == '/' ? name.substr(1) : name;
}

}  // namespace

Result<types::HostProviderType> TvxTargetProviderParams::resolveAndStoreHostProvider() {
  MORVELIN_TRY(t, types::ConvertHostProviderStringToType(HostProvider.HostProviderType));
  HostProvider.ProviderType = t;
  return t;
}

Result<void> TvxTargetProviderParams::validateWithHosts(const std::vector<std::string>& hosts) {
  // Runs first, so an unknown provider is refused even when hosts and targets are both empty.
  MORVELIN_TRY(provider, resolveAndStoreHostProvider());
  const auto& targets = Targets();
  if (targets.empty() && hosts.empty()) return {};
  if (!targets.empty() && !hosts.empty())
    return Fail(
        "cannot create with both explicit hosts and a target specified. Only one of them needs to be provided");
  if (!targets.empty() && provider.IsExplicit())
    return Fail("cannot create with host provider that is explicit with empty host names");
  return {};
}

void SetTargetItemAssociator(TargetItemAssociator f) {
  std::lock_guard<std::mutex> lock(associatorMu);
  associatorSlot() = std::move(f);
}

bool CanAssociateTargets() { return static_cast<bool>(currentAssociator()); }

Result<void> createMissingTvxTargetAssociations(sdk::Client* client, const std::string& itemName,
                                                const std::vector<std::string>& targets) {
  auto associate = currentAssociator();
  if (!associate) return Fail("associating items with targets is not supported by this client");
  std::set<std::string> done;
  for (const auto& target : targets) {
    // With "/db" and "db" in the list, the first spelling is sent and the second skipped.
    if (!done.insert(withoutLeadingSlash(target)).second) continue;
    types::CreateTargetItemAssocInput in;
    in.TargetName = target;
    in.ItemName = itemName;
    in.Attributes = {{"tvx", "true"}};
    // A failure ends the loop, and associations already made for earlier targets stay.
    MORVELIN_TRY_VOID(associate(client, in));
  }
  return {};
}

}  // namespace morvelin::commands
