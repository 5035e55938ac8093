// The Aerospike producer: it always works through an existing target, so
// it has no connection, statement, remote-access, tag or key flags; only
// the roles of the temporary user and the common password flags.
#pragma once

#include <string>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/param_blocks.h"
#include "gateway/requests/ds_producer_details.h"

namespace morvelin::commands {

struct AerospikeProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::vector<std::string> Roles;
  std::string UserTtl;
  client::UsernameTemplate UsernameTemplate;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  client::GatewayURL GatewayURL;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct aerospikeKind {
  static constexpr dsKind kKind = dsKind::Aerospike;
  using Args = AerospikeProducerArgs;
};

}  // namespace morvelin::commands
