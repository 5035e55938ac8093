// The MySQL producer: its argument type (the flags of all four commands),
// its defaults, its check and the builder of the definition it sends. The
// default statements are sent as texts with their placeholders untouched;
// the gateway fills and runs them.
#pragma once

#include <string>
#include <string_view>

#include "cli/context.h"
#include "client/cmd.h"
#include "client/commands/common/item_custom_fields.h"
#include "client/commands/dynamic_secrets/database_kinds.h"
#include "client/commands/dynamic_secrets/producer_kinds.h"
#include "client/commands/dynamic_secrets/producer_requests.h"
#include "client/param_blocks.h"
#include "gateway/requests/ds_producer_details.h"

namespace morvelin::commands {

inline constexpr std::string_view kMySQLCreationStatements =
    "CREATE USER '{{name}}'@'%' IDENTIFIED BY '{{password}}' PASSWORD EXPIRE INTERVAL 30 DAY;"
    "GRANT SELECT ON *.* TO '{{name}}'@'%';";
inline constexpr std::string_view kMySQLRevocationStatements =
    "REVOKE ALL PRIVILEGES, GRANT OPTION FROM '{{name}}'@'%'; DROP USER IF EXISTS '{{name}}'@'%';";

struct MySQLProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string DBName;
  std::string DBUsername;
  std::string DBPassword;
  std::string DBHost = "127.0.0.1";
  std::string DBPort = "3306";
  std::string CreationStatements;
  std::string RevocationStatements;
  commands::SslHidden SslHidden;
  std::string SSLConnectionCertificate;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  std::string DBServerCertificates;
  std::string DBServerName;
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  dbRemoteAccessFlags remoteAccess;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// The kind's traits for the command templates.
struct mysqlKind {
  static constexpr dsKind kKind = dsKind::MySql;
  using Args = MySQLProducerArgs;
};

}  // namespace morvelin::commands
