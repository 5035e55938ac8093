// The cloud-account kinds of rotated secret. AWS rotates an access key
// (ApiKeyRotatorCreateParams) with grace rotation and the AWS remote-access
// set; Alibaba Cloud a RAM user's access key, without remote access. Each kind names its rotator flag sets and its remote-access set; the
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

// Alibaba Cloud rotates a RAM user's access key; its records carry no
// password policy and its update takes only an alicloud item.
struct alicloudRsKind {
  static constexpr rsKind kKind = rsKind::Alicloud;
  static constexpr bool kNoPasswordPolicy = true;
  static constexpr bool kChecksSubType = true;
  using CreateRotator = AliCloudRotatorCreateParams;
  using UpdateRotator = GraceRotatorParams<AliCloudRotatorParams>;
  using Tvx = RsNoTvxParams;
};

// The command types, named as the registry's ledger names them.
struct rotatedSecretCreateAws : rsCreateCmd<awsRsKind> {};
struct rotatedSecretUpdateAws : rsUpdateCmd<awsRsKind> {};
struct rotatedSecretCreateAliCloud : rsCreateCmd<alicloudRsKind> {};
struct rotatedSecretUpdateAliCloud : rsUpdateCmd<alicloudRsKind> {};

}  // namespace morvelin::commands
