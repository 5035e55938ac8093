// The lock-on-read settings every rotated-secret create and update fills
// from its three text flags (--lock-on-read, --rotate-on-unlock, --lock-ttl).
#pragma once

#include <string_view>

#include "core/error.h"
#include "infra/types/rotated_secret_ops.h"

namespace morvelin::commands {

// Fill LockOnRead, RotateOnUnlock and LockTTL from the flag texts ("" leaves
// a field absent); the first bad text fails. A null input does nothing.
Result<void> applyLockOnReadToCreateInput(types::CreateRotatedSecretInput* in, std::string_view lockOnRead,
                                          std::string_view rotateOnUnlock, std::string_view lockTTL);
Result<void> applyLockOnReadToUpdateInput(types::UpdateRotatedSecretValueInput* in,
                                          std::string_view lockOnRead, std::string_view rotateOnUnlock,
                                          std::string_view lockTTL);

}  // namespace morvelin::commands
