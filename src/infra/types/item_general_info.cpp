/*
 * Answers questions about an item's rules and locks, checks rule names, and merges an update body
 * into the stored item details. The free functions take pointers and treat null as an absent
 * record, so callers need no test of their own. The merge copies only what the body carries: some
 * parts replace the stored record whole, others field by field. ApplyLockOnReadSettings reads the
 * lock flags that the merge may set, so it has to run after the merge to see the new values.
 */
#include "infra/types/item_general_info.h"

#include <algorithm>
#include <set>

#include "core/gofmt.h"
#include "infra/types/items.h"

namespace morvelin::types {

// The match is exact and case-sensitive; an empty list grants nothing.
bool HasPermissions(const ClientPermissions& p, std::string_view name) {
  return std::find(p.begin(), p.end(), name) != p.end();
}

// An unset Enabled counts as on here but not in ExplicitlyEnabled: for a record without the flag
// the two return true and false.
bool IsEnabled(const AgenticRules* r) { return r == nullptr || r->Enabled.value_or(true); }
bool ExplicitlyEnabled(const AgenticRules* r) { return r != nullptr && r->Enabled.value_or(false); }
bool IsQuorumEnabled(const AgenticRules* r) { return r != nullptr && r->QuorumEnabled.value_or(false); }

// A null record gives false, and so does a present but empty rule list, because only presence is
// tested.
bool IsZero(const AgenticRules* r) {
  return r != nullptr && !r->Enabled && !r->QuorumEnabled && !r->InputRules && !r->OutputRules;
}

// No value means that nobody set the flag, which callers can tell from an explicit false.
std::optional<bool> RulesEnabledForUsage(const AgenticRules* r) {
  if (r == nullptr || !r->Enabled) return std::nullopt;
  return *r->Enabled;
}

// An unset Enabled still yields the rules; only an explicit false suppresses them. The lists are
// copies.
std::pair<std::vector<AgenticRule>, std::vector<AgenticRule>> EffectiveRules(const AgenticRules* r) {
  if (r == nullptr || (r->Enabled && !*r->Enabled)) return {};
  return {r->InputRules.value_or(std::vector<AgenticRule>{}),
          r->OutputRules.value_or(std::vector<AgenticRule>{})};
}

namespace {

Result<void> ValidateRuleNames(const std::optional<std::vector<AgenticRule>>& rules,
                               std::string_view listName) {
  if (!rules) return {};
  // The set lives for one call, so an input rule and an output rule may share a name.
  std::set<std::string, std::less<>> seen;
  for (const AgenticRule& rule : *rules) {
    if (rule.Name.empty()) return Fail("agentic {}: rule name must not be empty", listName);
    if (!seen.insert(rule.Name).second)
      return Fail("agentic {}: duplicate rule name {}", listName, Q(rule.Name));
  }
  return {};
}

}  // namespace

Result<void> Validate(const AgenticRules* r) {
  if (r == nullptr) return {};
  MORVELIN_TRY_VOID(ValidateRuleNames(r->InputRules, "input_rules"));
  return ValidateRuleNames(r->OutputRules, "output_rules");
}

void ItemGeneralInfo::ItemGeneralInfoFromSetItemRequestBodyParams(const SetItemRequestBodyParams* body) {
  if (body == nullptr) return;
  // Values here are owned copies, so the steps below never change a record
  // that another item holds.

  if (body->ImporterInfo) {
    // The record must exist before its fields are set. Empty or non-positive values in the body
    // keep what is stored.
    if (!ImporterInfo) ImporterInfo.emplace();
    if (!body->ImporterInfo->ExternalItemId.empty())
      ImporterInfo->ExternalItemId = body->ImporterInfo->ExternalItemId;
    if (body->ImporterInfo->Version > 0) ImporterInfo->Version = body->ImporterInfo->Version;
    if (body->ImporterInfo->SourceVersion > 0)
      ImporterInfo->SourceVersion = body->ImporterInfo->SourceVersion;
  }

  if (const auto& rs = body->RotatedSecretDetailsInfo) {
    // A fresh record replaces the stored one, so a TimeoutSeconds of 0 leaves the new record's
    // default, not the earlier value. The types:: prefix is needed because the member of the same
    // name hides the type here.
    types::RotatedSecretDetailsInfo d;
    d.RotatorStatus = rs->RotatorStatus;
    d.RotatorType = rs->RotatorType;
    d.RotatorCredsType = rs->RotatorCredsType;
    d.RotationStatement = rs->RotationStatement;
    d.RotationHour = rs->RotationHour;
    d.DeletePreviousVersionInDays = rs->DeletePreviousVersionInDays;
    d.NumberOfVersionsToSave = rs->NumberOfVersionsToSave;
    d.GWClusterID = rs->GWClusterID;
    d.RotationIntervalMin = rs->RotationIntervalMin;
    d.SamePassword = rs->SamePassword;
    d.PublicKeyRemotePath = rs->PublicKeyRemotePath;
    d.KeyAlgorithm = rs->KeyAlgorithm;
    d.PublicKey = rs->PublicKey;
    if (rs->LastRotatorError) d.LastRotatorError = *rs->LastRotatorError;
    if (rs->TimeoutSeconds > 0) d.TimeoutSeconds = rs->TimeoutSeconds;
    RotatedSecretDetailsInfo = std::move(d);
  }

  if (const auto& ck = body->ClassicKeyDetailsInfo) {
    ClassicKeyDetailsInfo d;
    d.Targets = ck->Targets;
    d.KeyState = ck->KeyState;
    d.ClassicKeyAttributes = ck->ClassicKeyAttributes;
    d.GWClusterID = ck->GWClusterID;
    ClassicKeyInfo = std::move(d);
  }

  if (body->TrellantInfo) TrellantInfo = body->TrellantInfo;
  if (body->AgenticRules) AgenticRules = body->AgenticRules;
  if (body->PasswordPolicy) PasswordPolicy = body->PasswordPolicy;

  // These test presence, not value, so an explicit false switches the setting off.
  if (body->LockOnRead) LockOnRead = *body->LockOnRead;
  if (body->RotateOnUnlock) RotateOnUnlock = *body->RotateOnUnlock;
  if (body->LockTTL) LockTTL = *body->LockTTL;

  if (body->StaticSecretInfo) StaticSecretInfo = *body->StaticSecretInfo;
  // Follows the assignment above, which would otherwise overwrite the file details.
  if (body->FileInfo) StaticSecretInfo->FileInfo = *body->FileInfo;

  // Issuer and producer information the update does not carry is kept: an
  // update of other settings must not wipe it.
  if (!reflect::TypeOf<types::CertificateIssueInfo>()->isZero(&body->CertificateIssueInfo)) {
    CertificateIssueInfo = body->CertificateIssueInfo;
  }
  if (!reflect::TypeOf<types::DynamicSecretProducerInfo>()->isZero(&body->DynamicSecretProducerInfo)) {
    DynamicSecretProducerInfo = body->DynamicSecretProducerInfo;
  }

  if (!body->DisplayMetadata.empty()) DisplayMetadata = body->DisplayMetadata;
}

bool IsLockOnRead(const ItemGeneralInfo* g) { return g != nullptr && g->LockOnRead.value_or(false); }
bool IsRotateOnUnlock(const ItemGeneralInfo* g) { return g != nullptr && g->RotateOnUnlock.value_or(false); }

// A stored TTL of 0 or less counts as unset: with a default of 60, 0 gives 60 and 15 gives 15.
int64_t GetLockOnReadTTLMins(const ItemGeneralInfo* g, int64_t defaultMins) {
  if (g != nullptr && g->LockTTL && *g->LockTTL > 0) return *g->LockTTL;
  return defaultMins;
}

void ApplyLockOnReadSettings(ItemGeneralInfo* g) {
  if (g == nullptr) return;
  if (g->LockOnRead.value_or(false)) {
    // The record is created only when a flag has to be set, so an item without these settings
    // gains no empty one.
    if (!g->TrellantInfo) g->TrellantInfo.emplace();
    g->TrellantInfo->LockDuringTvxSession = true;
  }
  if (g->RotateOnUnlock.value_or(false)) {
    if (!g->TrellantInfo) g->TrellantInfo.emplace();
    g->TrellantInfo->RotateAfterDisconnect = true;
  }
}

}  // namespace morvelin::types

MORVELIN_TYPES_ITEM_GENERAL_INFO_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
