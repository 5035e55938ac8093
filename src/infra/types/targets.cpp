#include "infra/types/targets.h"

namespace morvelin::types {
namespace {
std::string_view WithoutLeadingSlash(std::string_view s) {
  if (!s.empty() && s.front() == '/') s.remove_prefix(1);
  return s;
}
}  // namespace

TargetItemAssociation* Target::FindTargetItemAssoc(std::string_view itemName) {
  std::string_view wanted = WithoutLeadingSlash(itemName);
  for (TargetItemAssociation& a : TargetItemsAssoc) {
    if (WithoutLeadingSlash(a.ItemName) == wanted) return &a;
  }
  return nullptr;
}

bool IsLockOnRead(const TargetGeneralAttribute* a) { return a != nullptr && a->LockOnRead.value_or(false); }
bool IsRotateOnUnlock(const TargetGeneralAttribute* a) {
  return a != nullptr && a->RotateOnUnlock.value_or(false);
}
int64_t GetLockOnReadTTLMins(const TargetGeneralAttribute* a, int64_t defaultMins) {
  if (a != nullptr && a->LockTTL && *a->LockTTL > 0) return *a->LockTTL;
  return defaultMins;
}

bool IsLinkedTargetDetailsEmpty(const GetTargetDetailsOutput* o) {
  // A present but empty host table counts as set.
  return o == nullptr || !o->Value || !o->Value->LinkedTargetDetails || !o->Value->LinkedTargetDetails->Hosts;
}

bool ConnectionIsParentTargetType(const GetTargetDetailsOutput& o) {
  if (!o.Value) return false;
  if (o.Value->DbTargetDetails) return o.Value->DbTargetDetails->ConnectionType == "parent_target";
  if (o.Value->WindowsTargetDetails) return o.Value->WindowsTargetDetails->ConnectionType == "parent_target";
  return false;
}

}  // namespace morvelin::types

MORVELIN_TYPES_TARGETS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
