// The service kinds of rotated secret: an OpenAI admin API key, an Okta
// user's password, the Docker Hub credentials of the target, the token a
// HashiCorp Vault target holds, and a Splunk user's password, token or HEC
// token. None has grace rotation or remote access. The commands are the templates of
// rotated_secret_commands.h.
#pragma once

#include "client/commands/rotated_secrets/rotated_secret_commands.h"
#include "client/commands/rotated_secrets/service_rotator_params.h"

namespace morvelin::commands {

struct openaiRsKind {
  static constexpr rsKind kKind = rsKind::Openai;
  using CreateRotator = OpenAIRotatorCreateParams;
  using UpdateRotator = OpenAIRotatorParams;
  using Tvx = RsNoTvxParams;
  // The description follows the rotator type on create; the key flags
  // follow the shared rotator flags on update.
  static constexpr auto kCreateOrder = std::array{rsBlock::Rotator, rsBlock::Description, rsBlock::RotatorCommon, rsBlock::Tvx};
  static constexpr auto kUpdateOrder = std::array{rsBlock::RotatorCommon, rsBlock::Rotator, rsBlock::Tvx, rsBlock::Tags};
};

struct oktaRsKind {
  static constexpr rsKind kKind = rsKind::Okta;
  using CreateRotator = OktaRotatorCreateParams;
  using UpdateRotator = PasswordRotatorParams;
  using UpdateCommon = OktaUpdateCommonArgs;
  using Tvx = RsNoTvxParams;
};

struct dockerhubRsKind {
  static constexpr rsKind kKind = rsKind::Dockerhub;
  using CreateRotator = DockerhubRotatorCreateParams;
  using UpdateRotator = rsEmptyValueParams;
  using Tvx = RsNoTvxParams;
  // The description follows the rotator flags on create.
  static constexpr auto kCreateOrder = std::array{rsBlock::Rotator, rsBlock::Description, rsBlock::Tvx};
};

struct hashiVaultRsKind {
  static constexpr rsKind kKind = rsKind::HashiVault;
  using CreateRotator = HashiVaultRotatorCreateParams;
  using UpdateRotator = rsEmptyValueParams;
  using UpdateCommon = HashiVaultRotatorCommonArgs;
  using Tvx = RsNoTvxParams;
  // The description follows the rotator flags on create.
  static constexpr auto kCreateOrder = std::array{rsBlock::Rotator, rsBlock::Description, rsBlock::Tvx};
};

struct splunkRsKind {
  static constexpr rsKind kKind = rsKind::Splunk;
  using CreateRotator = SplunkRotatorCreateParams;
  using UpdateRotator = SplunkRotatorUpdateParams;
  using Tvx = RsNoTvxParams;
  // The description follows the rotator flags on create.
  static constexpr auto kCreateOrder = std::array{rsBlock::Rotator, rsBlock::Description, rsBlock::Tvx};
};

// The command types, named as the registry's ledger names them.
struct rotatedSecretCreateOpenAI : rsCreateCmd<openaiRsKind> {};
struct rotatedSecretUpdateOpenAI : rsUpdateCmd<openaiRsKind> {};
struct rotatedSecretCreateOkta : rsCreateCmd<oktaRsKind> {};
struct rotatedSecretUpdateOkta : rsUpdateCmd<oktaRsKind> {};
struct rotatedSecretCreateDockerhub : rsCreateCmd<dockerhubRsKind> {};
struct rotatedSecretUpdateDockerhub : rsUpdateCmd<dockerhubRsKind> {};

struct rotatedSecretCreateHashiVault : rsCreateCmd<hashiVaultRsKind> {};
struct rotatedSecretUpdateHashiVault : rsUpdateCmd<hashiVaultRsKind> {};
struct rotatedSecretCreateSplunk : rsCreateCmd<splunkRsKind> {};
struct rotatedSecretUpdateSplunk : rsUpdateCmd<splunkRsKind> {};

}  // namespace morvelin::commands
