// The Cassandra and Redis producers: argument types, defaults, checks and
// builders. Neither has remote access or pool settings; both send their
// statements or rules as texts the gateway fills and runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/dynamic_secrets/database_kinds.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/param_blocks.h"
#include "gateway/requests/ds_producer_details.h"

namespace morvelin::commands {

// Two statements in one text: the first creates the login role, the second grants it read access.
// The quotes around the placeholders belong to the statement, so a user name u1 ends up as 'u1'.
inline constexpr std::string_view kCassandraCreationStatements =
    "CREATE ROLE '{{username}}' WITH PASSWORD = '{{password}}' AND LOGIN = true; GRANT SELECT ON ALL KEYSPACES TO "
    "'{{username}}';";
// Read access to every key.
inline constexpr std::string_view kRedisAclRules = R"(["~*", "+@read"])";

// Flags of the Cassandra producer. When TargetName is set, Host, UserName and Password may stay
// empty.
struct CassandraProducerArgs {
  // Several members here bear the name of their type. The namespace in front of the type is
  // needed, since without it the name would change meaning inside the struct and compilers may
  // reject it.
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string Host;
  std::string UserName;
  std::string Password;
  std::string Port = "9042";
  std::string CreationStatements;
  std::string UserTtl = "60m";
  std::string ProducerEncryptionKey;
  commands::SslHidden SslHidden;
  std::string SSLConnectionCertificate;
  client::UsernameTemplate UsernameTemplate;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// Flags of the Redis producer, plus the parsed form of one of them. verify writes to several
// fields, so it is not const, while build only reads.
struct RedisProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  client::GatewayURL GatewayURL;
  std::string Username;
  std::string Password;
  std::string Host = "127.0.0.1";
  std::string Port = "6379";
  // Empty means the default rules; verify replaces it with kRedisAclRules before parsing.
  std::string AclRules;
  commands::SslHidden SslHidden;
  std::string SSLConnectionCertificate;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  std::vector<std::string> aclRulesArr;  // parsed by the check

  void Reflect(reflect::Fields& f);
  // Empty on purpose of the shared shape only: verify fills the defaults of this type.
  void fillDefaults() {}
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// Ties an enum value to its argument type at compile time; it has no state. redisKind does the
// same for Redis.
struct cassandraKind {
  static constexpr dsKind kKind = dsKind::Cassandra;
  using Args = CassandraProducerArgs;
};
struct redisKind {
  static constexpr dsKind kKind = dsKind::Redis;
  using Args = RedisProducerArgs;
};

}  // namespace morvelin::commands
