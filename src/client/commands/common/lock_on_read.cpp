/*
 * Parses the three lock-on-read flag texts into a rotated-secret request. The create and update
 * functions both forward to one template, which relies on the two request types sharing the field
 * names it assigns.
 */
#include "client/commands/common/lock_on_read.h"

#include "client/optional_values.h"

namespace morvelin::commands {

namespace {

template <class In>
Result<void> applyLockOnRead(In* in, std::string_view lockOnRead, std::string_view rotateOnUnlock,
                             std::string_view lockTTL) {
  // Returns before any parsing, so with a null request even bad texts succeed.
  if (in == nullptr) return {};
  MORVELIN_TRY(lor, client::ParseOptionalBoolFlag(lockOnRead, "lock-on-read"));
  // Stored before the next text is parsed: "true" followed by "maybe" fails with LockOnRead
  // already set.
  in->LockOnRead = lor;
  MORVELIN_TRY(rou, client::ParseOptionalBoolFlag(rotateOnUnlock, "rotate-on-unlock"));
  in->RotateOnUnlock = rou;
  MORVELIN_TRY(ttl, client::ParseOptionalLockTTL(lockTTL));
  in->LockTTL = ttl;
  return {};
}

}  // namespace

Result<void> applyLockOnReadToCreateInput(types::CreateRotatedSecretInput* in, std::string_view lockOnRead,
                                          std::string_view rotateOnUnlock, std::string_view lockTTL) {
  return applyLockOnRead(in, lockOnRead, rotateOnUnlock, lockTTL);
}

Result<void> applyLockOnReadToUpdateInput(types::UpdateRotatedSecretValueInput* in,
                                          std::string_view lockOnRead, std::string_view rotateOnUnlock,
                                          std::string_view lockTTL) {
  return applyLockOnRead(in, lockOnRead, rotateOnUnlock, lockTTL);
}

}  // namespace morvelin::commands
