// The cloud-account kinds of rotated secret, all with grace rotation. AWS
// rotates an access key (ApiKeyRotatorCreateParams) with the AWS
// remote-access set; Alibaba Cloud a RAM user's access key, without remote
// access; Azure an application secret, a user password or a storage-account
// key, with web remote access; GCP a service-account key, without remote
// access. Each kind names its rotator flag sets and its remote-access set;
// the commands are the templates of rotated_secret_commands.h.
#pragma once

#include "client/commands/rotated_secrets/host_rotator_params.h"
#include "client/commands/rotated_secrets/rotated_secret_commands.h"

namespace morvelin::commands {

struct awsRsKind {
  static constexpr rsKind kKind = rsKind::Aws;
  using CreateRotator = ApiKeyRotatorCreateParams;
  using UpdateRotator = GraceRotatorParams<ApiKeyRotatorParams>;
  using Tvx = RsAwsTvxParams;
  // On update the grace flags follow the remote-access flags.
  static constexpr auto kUpdateOrder = std::array{rsBlock::Rotator, rsBlock::RotatorCommon, rsBlock::Tvx, rsBlock::Grace, rsBlock::Tags};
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
  static constexpr auto kUpdateOrder = std::array{rsBlock::Rotator, rsBlock::RotatorCommon, rsBlock::Tvx, rsBlock::Grace, rsBlock::Tags};
};

struct azureRsKind {
  static constexpr rsKind kKind = rsKind::Azure;
  using CreateRotator = AzureRotatorCreateParams;
  using UpdateRotator = GraceRotatorParams<AzureRotatorUpdateParams>;
  using Tvx = RsAzureTvxParams;
  // The grace flags follow the remote-access flags on create and the tag
  // lists on update.
  static constexpr auto kCreateOrder = std::array{rsBlock::Description, rsBlock::Rotator, rsBlock::Tvx, rsBlock::Grace};
  static constexpr auto kUpdateOrder = std::array{rsBlock::Rotator, rsBlock::RotatorCommon, rsBlock::Tvx, rsBlock::Tags, rsBlock::Grace};
};

struct gcpRsKind {
  static constexpr rsKind kKind = rsKind::Gcp;
  using CreateRotator = GcpServiceAccountRotateParams;
  using UpdateRotator = GraceRotatorParams<GcpServiceAccountUpdateParams>;
  using Tvx = RsNoTvxParams;
  // The description stands between the rotator flags and the grace flags on
  // create; the grace flags follow the tag lists on update.
  static constexpr auto kCreateOrder = std::array{rsBlock::Rotator, rsBlock::Description, rsBlock::Grace, rsBlock::Tvx};
  static constexpr auto kUpdateOrder = std::array{rsBlock::Rotator, rsBlock::RotatorCommon, rsBlock::Tvx, rsBlock::Tags, rsBlock::Grace};
};

// The command types, named as the registry's ledger names them.
struct rotatedSecretCreateAws : rsCreateCmd<awsRsKind> {};
struct rotatedSecretUpdateAws : rsUpdateCmd<awsRsKind> {};
struct rotatedSecretCreateAliCloud : rsCreateCmd<alicloudRsKind> {};
struct rotatedSecretUpdateAliCloud : rsUpdateCmd<alicloudRsKind> {};
struct rotatedSecretCreateAzure : rsCreateCmd<azureRsKind> {};
struct rotatedSecretUpdateAzure : rsUpdateCmd<azureRsKind> {};
struct rotatedSecretCreateGcp : rsCreateCmd<gcpRsKind> {};
struct rotatedSecretUpdateGcp : rsUpdateCmd<gcpRsKind> {};

}  // namespace morvelin::commands
