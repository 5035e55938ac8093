// The SQL producers that follow the MySQL row shape: PostgreSQL, Redshift,
// Microsoft SQL Server and SAP HANA. Each is its argument type (flags,
// defaults, check, builder) over the shared database rules; what differs
// from MySQL is the check order, the prompts, the remote-access block and
// where the statements go. The default statements are sent as texts with
// their placeholders untouched; the gateway fills and runs them.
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

inline constexpr std::string_view kPostgresCreationStatements =
    "CREATE USER \"{{name}}\" WITH PASSWORD '{{password}}';GRANT SELECT ON ALL TABLES IN SCHEMA public TO "
    "\"{{name}}\";GRANT CONNECT ON DATABASE postgres TO \"{{name}}\";GRANT USAGE ON SCHEMA public TO \"{{name}}\";";
inline constexpr std::string_view kPostgresRevocationStatements =
    "REASSIGN OWNED BY \"{{name}}\" TO {{userHost}}; DROP OWNED BY \"{{name}}\"; select pg_terminate_backend(pid) "
    "from pg_stat_activity where usename = '{{name}}'; DROP USER \"{{name}}\";";
inline constexpr std::string_view kRedshiftCreationStatements =
    "CREATE USER \"{{username}}\" WITH PASSWORD '{{password}}'; GRANT SELECT ON ALL TABLES IN SCHEMA public TO "
    "\"{{username}}\";";
inline constexpr std::string_view kMSSQLCreationStatements =
    "CREATE LOGIN [{{name}}] WITH PASSWORD = '{{password}}';";
inline constexpr std::string_view kMSSQLRevocationStatements = "DROP LOGIN [{{name}}];";
// The flag's default grants the monitoring role; a creation statement still
// empty at PreRun (an explicitly empty flag) gets the shorter text.
inline constexpr std::string_view kHanaFlagCreationStatements =
    "CREATE USER {{name}} PASSWORD \"{{password}}\"; GRANT \"MONITOR ADMIN\" TO {{name}};";
inline constexpr std::string_view kHanaCreationStatements = "CREATE USER {{name}} PASSWORD \"{{password}}\";";
inline constexpr std::string_view kHanaRevocationStatements = "DROP USER {{name}};";

struct PostgreSQLProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string DBName;
  std::string DBUsername;
  std::string DBPassword;
  std::string DBHost = "127.0.0.1";
  std::string DBPort = "5432";
  std::string CreationStatements = std::string(kPostgresCreationStatements);
  std::string RevocationStatements = std::string(kPostgresRevocationStatements);
  std::string ProducerEncryptionKey;
  commands::SslHidden SslHidden;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  dbRemoteAccessFlags remoteAccess;
  client::TvxSchema TvxSchema;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct RedshiftProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string DBName;
  std::string DBUsername;
  std::string DBPassword;
  std::string DBHost = "127.0.0.1";
  std::string DBPort = "5439";
  std::string CreationStatements = std::string(kRedshiftCreationStatements);
  commands::SslHidden SslHidden;
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  client::TvxEnabled TvxEnabled;
  client::TvxHostDb TvxHostDb;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct MSSQLProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string DBName;
  std::string MssqlAllowedDbNames;
  std::string DBUsername;
  std::string DBPassword;
  std::string DBHost = "127.0.0.1";
  std::string DBPort = "1433";
  std::string CreationStatements = std::string(kMSSQLCreationStatements);
  std::string RevocationStatements = std::string(kMSSQLRevocationStatements);
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  dbRemoteAccessFlags remoteAccess;
  client::TvxSchema TvxSchema;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
};

struct HanaDbProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string DBName;
  std::string DBUsername;
  std::string DBPassword;
  std::string DBHost = "127.0.0.1";
  std::string DBPort = "443";
  std::string CreationStatements = std::string(kHanaFlagCreationStatements);
  std::string RevocationStatements = std::string(kHanaRevocationStatements);
  std::string ProducerEncryptionKey;
  std::string UserTtl = "60m";
  client::UsernameTemplate UsernameTemplate;
  client::GatewayURL GatewayURL;
  client::Tag Tag;
  commands::ItemCustomFieldsParams ItemCustomFieldsParams;
  commands::PasswordLength PasswordLength;
  commands::DSPasswordPolicyArgs DSPasswordPolicyArgs;
  dbRemoteAccessFlags remoteAccess;  // without the delay flag
  client::TvxSchema TvxSchema;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
};

inline constexpr std::string_view kOracleCreationStatements =
    "CREATE USER {{username}} IDENTIFIED BY \"{{password}}\"; GRANT CONNECT TO {{username}}; GRANT CREATE SESSION TO "
    "{{username}};";

struct OracleDbProducerArgs {
  client::ResourceDS ResourceDS;
  std::string TargetName;
  std::string DBName;
  std::string DBUsername;
  std::string DBPassword;
  std::string DBHost = "127.0.0.1";
  std::string DBPort = "1521";
  std::string CreationStatements;
  std::string RevocationStatements;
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
  client::TvxEnabledOracleBC TvxEnabledOracleBC;
  client::TvxBastionIssuer TvxBastionIssuer;
  client::TvxHostDb TvxHostDb;
  client::TvxWebCategory TvxWebCategory;

  void Reflect(reflect::Fields& f);
  void fillDefaults();
  Result<void> verify(bool& showWarning, const cli::Context& fctx, bool curl);
  gateway::requests::DSProducerDetails build(bool curl, sdk::Client* client) const;
};

// The kinds' traits for the command templates.
struct postgresqlKind {
  static constexpr dsKind kKind = dsKind::PostgreSql;
  using Args = PostgreSQLProducerArgs;
};
struct redshiftKind {
  static constexpr dsKind kKind = dsKind::Redshift;
  using Args = RedshiftProducerArgs;
};
struct mssqlKind {
  static constexpr dsKind kKind = dsKind::MsSql;
  using Args = MSSQLProducerArgs;
};
struct oracleKind {
  static constexpr dsKind kKind = dsKind::OracleDb;
  using Args = OracleDbProducerArgs;
};
struct hanadbKind {
  static constexpr dsKind kKind = dsKind::HanaDb;
  using Args = HanaDbProducerArgs;
};

}  // namespace morvelin::commands
