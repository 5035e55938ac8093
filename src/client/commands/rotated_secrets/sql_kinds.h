// The SQL database kinds of rotated secret: MySQL, Microsoft SQL Server,
// PostgreSQL, Oracle and Redshift rotate a database user's password
// (PasswordRotatorCreateParams); Snowflake also rotates a user's RSA key
// pair (SnowflakeRotatorCreateParams) and has no remote-access flags. Each
// kind names its rotator flag sets and its remote-access set; the commands
// are the templates of rotated_secret_commands.h.
#pragma once

#include "client/commands/rotated_secrets/rotated_secret_commands.h"

namespace morvelin::commands {

template <rsKind Kind, class Tvx_>
struct rsPasswordDbKind {
  static constexpr rsKind kKind = Kind;
  using CreateRotator = PasswordRotatorCreateParams;
  using UpdateRotator = PasswordRotatorParams;
  using Tvx = Tvx_;
};

using mysqlRsKind = rsPasswordDbKind<rsKind::Mysql, RsMysqlTvxParams>;
using mssqlRsKind = rsPasswordDbKind<rsKind::Mssql, RsMssqlTvxParams>;
using postgresqlRsKind = rsPasswordDbKind<rsKind::Postgresql, RsPostgresqlTvxParams>;
using oracledbRsKind = rsPasswordDbKind<rsKind::Oracledb, RsOracledbTvxParams>;
using redshiftRsKind = rsPasswordDbKind<rsKind::Redshift, RsRedshiftTvxParams>;

struct snowflakeRsKind {
  static constexpr rsKind kKind = rsKind::Snowflake;
  using CreateRotator = SnowflakeRotatorCreateParams;
  using UpdateRotator = SnowflakeRotatorParams;
  using Tvx = RsSnowflakeTvxParams;
};

// The command types, named as the registry's ledger names them.
struct rotatedSecretCreateMysql : rsCreateCmd<mysqlRsKind> {};
struct rotatedSecretCreateMssql : rsCreateCmd<mssqlRsKind> {};
struct rotatedSecretCreatePostgresql : rsCreateCmd<postgresqlRsKind> {};
struct rotatedSecretCreateOracledb : rsCreateCmd<oracledbRsKind> {};
struct rotatedSecretCreateRedshift : rsCreateCmd<redshiftRsKind> {};
struct rotatedSecretCreateSnowflake : rsCreateCmd<snowflakeRsKind> {};
struct rotatedSecretUpdateMysql : rsUpdateCmd<mysqlRsKind> {};
struct rotatedSecretUpdateMssql : rsUpdateCmd<mssqlRsKind> {};
struct rotatedSecretUpdatePostgresql : rsUpdateCmd<postgresqlRsKind> {};
struct rotatedSecretUpdateOracledb : rsUpdateCmd<oracledbRsKind> {};
struct rotatedSecretUpdateRedshift : rsUpdateCmd<redshiftRsKind> {};
struct rotatedSecretUpdateSnowflake : rsUpdateCmd<snowflakeRsKind> {};

}  // namespace morvelin::commands
