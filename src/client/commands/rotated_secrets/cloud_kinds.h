// The cloud-account kinds of rotated secret. AWS rotates an access key
// (ApiKeyRotatorCreateParams) with grace rotation and the AWS remote-access
// set. Each kind names its rotator flag sets and its remote-access set; the
// commands are the templates of rotated_secret_commands.h.
#pragma once

#include "client/commands/rotated_secrets/rotated_secret_commands.h"

namespace morvelin::commands {

struct awsRsKind {
  static constexpr rsKind kKind = rsKind::Aws;
  using CreateRotator = ApiKeyRotatorCreateParams;
  using UpdateRotator = GraceRotatorParams<ApiKeyRotatorParams>;
  using Tvx = RsAwsTvxParams;
};

// The command types, named as the registry's ledger names them.
struct rotatedSecretCreateAws : rsCreateCmd<awsRsKind> {};
struct rotatedSecretUpdateAws : rsUpdateCmd<awsRsKind> {};

}  // namespace morvelin::commands
