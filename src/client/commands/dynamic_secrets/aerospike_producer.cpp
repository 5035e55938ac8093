/*
 * Declares the flags of the Aerospike producer, checks them and turns them into a producer
 * definition for the gateway. The connection comes from a named target, so no secret is read here
 * and verify leaves its warning switch unnamed. fillDefaults has to run before build, or the
 * definition would carry an empty TTL.
 */
#include "client/commands/dynamic_secrets/aerospike_producer.h"

#include "client/commands/dynamic_secrets/kind_checks.h"
#include "gateway/requests/username_template.h"

namespace morvelin::commands {

void AerospikeProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName,
    R"(cli:"target-name" nonBlank:"true" usage:"Name of existing target to use in dynamic secret creation" json:"target-name")");
  f("Roles", Roles,
    R"(cli:"aerospike-roles" usage:"Aerospike roles. Specify multiple values by repeating the flag or by sending a JSON array." json:"aerospike-roles")");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" usage:"User TTL" json:"user-ttl")");
  MV_EMBED(UsernameTemplate);
  MV_EMBED(PasswordLength);
  MV_EMBED(DSPasswordPolicyArgs);
  MV_EMBED(GatewayURL);
  MV_EMBED(ItemCustomFieldsParams);
}

void AerospikeProducerArgs::fillDefaults() {
  // The user-ttl flag has no dft tag, unlike in the Cassandra and Redis kinds, so "60m" comes from
  // here.
  if (UserTtl.empty()) UserTtl = "60m";
}

Result<void> AerospikeProducerArgs::verify(bool&, const cli::Context&, bool) {
  if (TargetName.empty()) return Fail("missing required parameter - target-name");
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(UsernameTemplate.CustomUsernameTemplate));
  return checkPasswordFlags(PasswordLength, DSPasswordPolicyArgs, false);
}

gateway::requests::DSProducerDetails AerospikeProducerArgs::build(bool, sdk::Client*) const {
  // The empty braces stand for the tags, since this kind has no tag flag.
  gateway::requests::DSProducerDetails d = newDefinition(ResourceDS.DSName, "aerospike", TargetName, {});
  // Roles may come from repeated flags or a JSON array, so the list is normalized before it is
  // stored.
  d.AerospikeProducerDetails.AerospikeRoles = gateway::requests::NormalizeStringList(Roles);
  d.DSProducer.UserTtl = UserTtl;
  d.DSProducer.UsernameTemplate = UsernameTemplate.CustomUsernameTemplate;
  d.DSProducer.PasswordLength = PasswordLength.passwordLength;
  return d;
}

}  // namespace morvelin::commands
