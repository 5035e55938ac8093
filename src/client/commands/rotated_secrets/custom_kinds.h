// The custom kind of rotated secret: a web service behind a "web" target
// rotates the secret with the payload the record carries. Its password
// policy is that of its flags alone; it has its own remote-access set. The
// commands are the templates of rotated_secret_commands.h.
#pragma once

#include "client/commands/rotated_secrets/custom_rotator_params.h"
#include "client/commands/rotated_secrets/rotated_secret_commands.h"

namespace morvelin::commands {

struct customRsKind {
  static constexpr rsKind kKind = rsKind::Custom;
  static constexpr bool kFlagsPolicyOnly = true;
  using CreateRotator = CustomRotatorCreateParams;
  using UpdateRotator = CustomRotatorUpdateParams;
  using Tvx = RsCustomTvxParams;
  // The time-out follows the shared rotator flags on update, as on create.
  static constexpr auto kUpdateOrder = std::array{rsBlock::Rotator, rsBlock::RotatorCommon, rsBlock::Timeout, rsBlock::Tvx, rsBlock::Tags};
};

// The command types, named as the registry's ledger names them.
struct rotatedSecretCreateCustom : rsCreateCmd<customRsKind> {};
struct rotatedSecretUpdateCustom : rsUpdateCmd<customRsKind> {};

}  // namespace morvelin::commands
