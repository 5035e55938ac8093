/*
 * Turns the flags of the PostgreSQL, Redshift, SQL Server, SAP HANA and Oracle producers into
 * gateway definitions. All five follow one path: Reflect binds the flags, fillDefaults replaces
 * empty values, verify checks the rest, and build extends the result of newDbDefinition with what
 * is special to the database. The steps depend on that order, since build copies the members as
 * they stand. The kinds differ mainly in their SQL statements, ports and remote access: three
 * share the common remote access flags, while Redshift and Oracle put together a block of their
 * own.
 */
#include "client/commands/dynamic_secrets/sql_producers.h"

#include "client/commands/dynamic_secrets/kind_checks.h"
#include "core/strconv.h"
#include "gateway/requests/username_template.h"

namespace morvelin::commands {

namespace {

// The checks after the connection rule and the TTL, the same in every SQL
// kind but MySQL: the username template, then the password flags, whose
// length error is returned as the length check's own text.
Result<void> checkTemplateAndPassword(const client::UsernameTemplate& tmpl, PasswordLength& length,
                                      DSPasswordPolicyArgs& policy) {
  // The template is tested first, so when both it and the password flags are bad, the template
  // error is the one reported.
  MORVELIN_TRY_VOID(gateway::requests::ValidateUsernameTemplate(tmpl.CustomUsernameTemplate));
  return checkPasswordFlags(length, policy, false);
}

// Replaces only a truly empty value; a single space counts as given and stays. It matters for
// flags set to empty text, which overwrite whatever initial value the member had.
void fillIfEmpty(std::string& value, std::string_view dft) {
  if (value.empty()) value = dft;
}

}  // namespace

// ---- PostgreSQL ---------------------------------------------------------------------

void PostgreSQLProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, kDbTargetNameTag);
  f("DBName", DBName, R"(cli:"d,postgresql-db-name" hidden:"true" usage:"PostgreSQL DB Name" json:"postgresql-db-name")");
  f("DBUsername", DBUsername,
    R"(cli:"postgresql-username" hidden:"true" usage:"PostgreSQL Username" json:"postgresql-username")");
  f("DBPassword", DBPassword,
    R"(cli:"postgresql-password" hidden:"true" usage:"PostgreSQL Password" json:"postgresql-password")");
  f("DBHost", DBHost,
    R"(cli:"postgresql-host" hidden:"true" dft:"127.0.0.1" usage:"PostgreSQL Host" json:"postgresql-host")");
  f("DBPort", DBPort, R"(cli:"postgresql-port" hidden:"true" dft:"5432" usage:"PostgreSQL Port" json:"postgresql-port")");
  // The quotes inside the statement are escaped because the default is itself a quoted value
  // within the tag. The {{name}} and {{password}} marks are passed on as they are, since nothing
  // in these methods replaces them.
  f("CreationStatements", CreationStatements,
    R"x(cli:"postgresql-statements" dft:"CREATE USER \"{{name}}\" WITH PASSWORD '{{password}}';GRANT SELECT ON ALL TABLES IN SCHEMA public TO \"{{name}}\";GRANT CONNECT ON DATABASE postgres TO \"{{name}}\";GRANT USAGE ON SCHEMA public TO \"{{name}}\";" usage:"PostgreSQL Creation statements" json:"creation-statements")x");
  // The order of the statements matters. PostgreSQL will not drop a role that still owns objects
  // or holds privileges, so ownership moves first, DROP OWNED clears what is left, open sessions
  // are ended, and DROP USER comes last.
  f("RevocationStatements", RevocationStatements,
    R"x(cli:"postgresql-revoke-statement" dft:"REASSIGN OWNED BY \"{{name}}\" TO {{userHost}}; DROP OWNED BY \"{{name}}\"; select pg_terminate_backend(pid) from pg_stat_activity where usename = '{{name}}'; DROP USER \"{{name}}\";" usage:"PostgreSQL Revocation statements" json:"revocation-statement")x");
  // PostgreSQL and Redshift call this flag enc-key-name, with the JSON name
  // producer-encryption-key. The other three kinds use producer-encryption-key-name for both, so a
  // tag cannot be copied between kinds without changing what users have to type.
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"(cli:"enc-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key")");
  MV_EMBED(SslHidden);
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")");
  reflectDbTail(f, *this);
  reflectDbRemoteAccess(f, remoteAccess, TvxSchema, true);
}

// Has to run before verify and build. A port set to empty text, for instance, becomes 5432 here,
// and build would otherwise send it empty.
void PostgreSQLProducerArgs::fillDefaults() {
  fillIfEmpty(UserTtl, "60m");
  fillIfEmpty(DBHost, "127.0.0.1");
  fillIfEmpty(DBPort, "5432");
  // The same default is also written out in the flag's tag, so a change to one has to be made in
  // the other.
  fillIfEmpty(CreationStatements, kPostgresCreationStatements);
  // An empty revocation statement would leave the gateway no way to remove
  // its temporary users: it gets the flag's default as the others do.
  fillIfEmpty(RevocationStatements, kPostgresRevocationStatements);
}

// The first failing check ends the run. Remote access and TTL are tested before the connection
// step, which is the one given prompt texts, so a bad TTL is reported before anyone is asked for a
// password.
Result<void> PostgreSQLProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  if (remoteAccess.Enabled()) MORVELIN_TRY_VOID(checkDbRemoteAccess(remoteAccess, TargetName, DBName));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  // The two prompt texts go in a fixed order, user first and password second. Swapped, they would
  // still compile but ask for the wrong value.
  MORVELIN_TRY_VOID(checkDbConnection(TargetName, DBName, DBUsername, DBPassword, showWarning, curl,
                                      {"Postgres SQL Server user:", "Postgres Server password:"}));
  return checkTemplateAndPassword(UsernameTemplate, PasswordLength, DSPasswordPolicyArgs);
}

// Only statements, SSL mode and remote access are set here. The whole argument object is handed to
// newDbDefinition, which is why no connection field is copied in this method.
gateway::requests::DSProducerDetails PostgreSQLProducerArgs::build(bool curl, sdk::Client* client) const {
  gateway::requests::DSProducerDetails d = newDbDefinition(*this, "postgres", curl, client);
  d.PostgresProducerDetails.PostgresCreationStatements = CreationStatements;
  d.PostgresProducerDetails.PostgresRevocationStatements = RevocationStatements;
  // Set separately because only PostgreSQL and Redshift embed the SSL flags among the kinds built
  // here.
  d.DbProducerDetails.DbTargetDetails.SSLConnectionMode = SslHidden.SSLConnection;
  d.DSProducer.TrellantInfo = dbRemoteAccessBlock(remoteAccess, TvxSchema.SecureAccessSchema);
  return d;
}

// ---- Redshift -----------------------------------------------------------------------

void RedshiftProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, kDbTargetNameTag);
  f("DBName", DBName, R"(cli:"redshift-db-name" hidden:"true" usage:"Redshift DB Name" json:"redshift-db-name")");
  f("DBUsername", DBUsername,
    R"(cli:"redshift-username" hidden:"true" usage:"Redshift Username" json:"redshift-username")");
  f("DBPassword", DBPassword,
    R"(cli:"redshift-password" hidden:"true" usage:"Redshift Password" json:"redshift-password")");
  f("DBHost", DBHost,
    R"(cli:"redshift-host" hidden:"true" dft:"127.0.0.1" usage:"Redshift Host" json:"redshift-host")");
  f("DBPort", DBPort, R"(cli:"redshift-port" hidden:"true" dft:"5439" usage:"Redshift Port" json:"redshift-port")");
  // This default marks the user as {{username}}, while the PostgreSQL, SQL Server and HANA
  // defaults use {{name}}. Keep that in mind when moving a statement from one kind to another.
  f("CreationStatements", CreationStatements,
    R"x(cli:"redshift-statements" dft:"CREATE USER \"{{username}}\" WITH PASSWORD '{{password}}'; GRANT SELECT ON ALL TABLES IN SCHEMA public TO \"{{username}}\";" usage:"Redshift Creation statements" json:"creation-statements")x");
  MV_EMBED(SslHidden);
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"(cli:"enc-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key")");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")");
  reflectDbTail(f, *this);
  // Just the switch and the host flag are embedded, not the common remote access set, so build
  // fills the block by hand and verify has its own rule for the host.
  MV_EMBED(TvxEnabled);
  MV_EMBED(TvxHostDb);
}

// There is no revocation statement to fill, because this kind has no flag for one.
void RedshiftProducerArgs::fillDefaults() {
  fillIfEmpty(UserTtl, "60m");
  fillIfEmpty(DBHost, "127.0.0.1");
  fillIfEmpty(DBPort, "5439");
  fillIfEmpty(CreationStatements, kRedshiftCreationStatements);
}

Result<void> RedshiftProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  // A host is demanded only when access is switched on and no target is named. With the switch at
  // true, no target and no host, the command stops here before any prompt.
  if (TvxEnabled.SecureAccessEnabled == "true" && TargetName.empty() && TvxHostDb.SecureAccessHost.empty()) {
    return Fail("missing required parameter - secure-access-host");
  }
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(checkDbConnection(TargetName, DBName, DBUsername, DBPassword, showWarning, curl,
                                      {"Redshift server user:", "Redshift server password:"}));
  return checkTemplateAndPassword(UsernameTemplate, PasswordLength, DSPasswordPolicyArgs);
}

gateway::requests::DSProducerDetails RedshiftProducerArgs::build(bool curl, sdk::Client* client) const {
  gateway::requests::DSProducerDetails d = newDbDefinition(*this, "redshift", curl, client);
  d.RedshiftDBProducerDetails.RedshiftCreationStatements = CreationStatements;
  d.DbProducerDetails.DbTargetDetails.SSLConnectionMode = SslHidden.SSLConnection;
  // Redshift's block: web access only, on the connection's database.
  if (!TvxEnabled.SecureAccessEnabled.empty()) {
    types::Trellant block;
    if (TvxEnabled.SecureAccessEnabled == "true") {
      block.Enable = true;
      block.DbName = DBName;
      block.Host = TvxHostDb.SecureAccessHost;
      // Web access comes with the switch itself here; Oracle reads it from a flag of its own.
      block.AccessWebCategory = true;
    }
    d.DSProducer.TrellantInfo = block;
  }
  return d;
}

// ---- Microsoft SQL Server -------------------------------------------------------------

void MSSQLProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, kDbTargetNameTag);
  f("DBName", DBName, R"(cli:"d,mssql-dbname" hidden:"true" usage:"MSSQL Server DB Name" json:"mssql-dbname")");
  f("MssqlAllowedDbNames", MssqlAllowedDbNames,
    R"x(cli:"mssql-allowed-db-names" usage:"List of databases the user can connect to. Use \"*\" to allow access to all databases the user defined in the target has permissions for. If not set, the target database will be used" json:"mssql-allowed-db-names")x");
  f("DBUsername", DBUsername,
    R"(cli:"mssql-username" hidden:"true" usage:"MS SQL Server username" json:"mssql-username")");
  f("DBPassword", DBPassword,
    R"(cli:"mssql-password" hidden:"true" usage:"MS SQL Server password" json:"mssql-password")");
  f("DBHost", DBHost, R"(cli:"mssql-host" hidden:"true" dft:"127.0.0.1" usage:"MS SQL Server host name" json:"mssql-host")");
  f("DBPort", DBPort, R"(cli:"mssql-port" hidden:"true" dft:"1433" usage:"MS SQL Server port" json:"mssql-port")");
  f("CreationStatements", CreationStatements,
    R"x(cli:"mssql-creation-statements" dft:"CREATE LOGIN [{{name}}] WITH PASSWORD = '{{password}}';" usage:"MSSQL Creation statements" json:"mssql-create-statements")x");
  // Square brackets quote a name in T-SQL, so a generated login containing a dash or a dot still
  // parses. The creation default quotes it the same way, and both must name the same login.
  f("RevocationStatements", RevocationStatements,
    R"x(cli:"mssql-revocation-statements" dft:"DROP LOGIN [{{name}}];" usage:"MSSQL Revocation statements" json:"mssql-revocation-statements")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")");
  reflectDbTail(f, *this);
  reflectDbRemoteAccess(f, remoteAccess, TvxSchema, true);
}

// Both statements are refilled along with host and port, so clearing a flag brings back the
// standard login script and does not send an empty one.
void MSSQLProducerArgs::fillDefaults() {
  fillIfEmpty(UserTtl, "60m");
  fillIfEmpty(DBHost, "127.0.0.1");
  fillIfEmpty(DBPort, "1433");
  fillIfEmpty(CreationStatements, kMSSQLCreationStatements);
  fillIfEmpty(RevocationStatements, kMSSQLRevocationStatements);
}

// Keeps the PostgreSQL order: remote access, TTL, connection, then template and password. Only the
// prompt texts differ.
Result<void> MSSQLProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  if (remoteAccess.Enabled()) MORVELIN_TRY_VOID(checkDbRemoteAccess(remoteAccess, TargetName, DBName));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(checkDbConnection(TargetName, DBName, DBUsername, DBPassword, showWarning, curl,
                                      {"MS SQL Server user:", "MS SQL Server password:"}));
  return checkTemplateAndPassword(UsernameTemplate, PasswordLength, DSPasswordPolicyArgs);
}

gateway::requests::DSProducerDetails MSSQLProducerArgs::build(bool curl, sdk::Client* client) const {
  gateway::requests::DSProducerDetails d = newDbDefinition(*this, "mssql", curl, client);
  d.MSSQLProducerDetails.MSSQLCreationStatements = CreationStatements;
  d.MSSQLProducerDetails.MSSQLRevocationStatements = RevocationStatements;
  // Copied only when given, so without the flag the field stays as newDbDefinition left it. The
  // usage text promises that the target database is used in that case.
  if (!MssqlAllowedDbNames.empty()) d.MSSQLProducerDetails.MSSQLAllowedDbNames = MssqlAllowedDbNames;
  d.DSProducer.TrellantInfo = dbRemoteAccessBlock(remoteAccess, TvxSchema.SecureAccessSchema);
  return d;
}

// ---- SAP HANA -----------------------------------------------------------------------

void HanaDbProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, kDbTargetNameTag);
  f("DBName", DBName, R"(cli:"d,hana-dbname" hidden:"true" usage:"HanaDb Name" json:"hana-dbname")");
  f("DBUsername", DBUsername, R"(cli:"hanadb-username" hidden:"true" usage:"HanaDb Username" json:"hanadb-username")");
  f("DBPassword", DBPassword, R"(cli:"hanadb-password" hidden:"true" usage:"HanaDb Password" json:"hanadb-password")");
  f("DBHost", DBHost, R"(cli:"hanadb-host" hidden:"true" dft:"127.0.0.1" usage:"HanaDb Host" json:"hanadb-host")");
  f("DBPort", DBPort, R"(cli:"hanadb-port" hidden:"true" dft:"443" usage:"HanaDb Port" json:"hanadb-port")");
  // The password stands in double quotes, as HANA expects, while the name is unquoted. HANA folds
  // unquoted names to upper case, and the DROP USER default leaves the name unquoted too, so both
  // statements reach the same user. Quoting it in only one of them could break that match.
  f("CreationStatements", CreationStatements,
    R"x(cli:"hanadb-creation-statements" dft:"CREATE USER {{name}} PASSWORD \"{{password}}\"; GRANT \"MONITOR ADMIN\" TO {{name}};" usage:"HanaDb Creation statements" json:"hanadb-create-statements")x");
  f("RevocationStatements", RevocationStatements,
    R"x(cli:"hanadb-revocation-statements" dft:"DROP USER {{name}};" usage:"HanaDb Revocation statements" json:"hanadb-revocation-statements")x");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")");
  reflectDbTail(f, *this);
  reflectDbRemoteAccess(f, remoteAccess, TvxSchema, false);
}

void HanaDbProducerArgs::fillDefaults() {
  fillIfEmpty(UserTtl, "60m");
  fillIfEmpty(DBHost, "127.0.0.1");
  fillIfEmpty(DBPort, "443");
  fillIfEmpty(CreationStatements, kHanaCreationStatements);
  fillIfEmpty(RevocationStatements, kHanaRevocationStatements);
}

Result<void> HanaDbProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  // This kind hands the shared check its own text for the missing parameter, so that the message
  // names the web access flag as an alternative to the issuer.
  if (remoteAccess.Enabled()) {
    MORVELIN_TRY_VOID(checkDbRemoteAccess(
        remoteAccess, TargetName, DBName,
        "missing required parameter for Trellant: secure-access-certficate-issuer or enable secure-access-web"));
  }
  // The connection is checked before the TTL, the reverse of the other kinds here. With both a
  // missing password and a bad TTL, the connection step therefore has its say first.
  MORVELIN_TRY_VOID(checkDbConnection(TargetName, DBName, DBUsername, DBPassword, showWarning, curl,
                                      {"HanaDB user:", "HanaDB password:"}));
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  return checkTemplateAndPassword(UsernameTemplate, PasswordLength, DSPasswordPolicyArgs);
}

// Follows the PostgreSQL build without the SSL mode, as this type embeds no SSL flags.
gateway::requests::DSProducerDetails HanaDbProducerArgs::build(bool curl, sdk::Client* client) const {
  gateway::requests::DSProducerDetails d = newDbDefinition(*this, "hana", curl, client);
  d.HanaDbProducerDetails.HanaDbCreationStatements = CreationStatements;
  d.HanaDbProducerDetails.HanaDbRevocationStatements = RevocationStatements;
  d.DSProducer.TrellantInfo = dbRemoteAccessBlock(remoteAccess, TvxSchema.SecureAccessSchema);
  return d;
}

// ---- Oracle -------------------------------------------------------------------------

void OracleDbProducerArgs::Reflect(reflect::Fields& f) {
  MV_EMBED(ResourceDS);
  f("TargetName", TargetName, kDbTargetNameTag);
  // The Oracle service name is kept in DBName, so the shared connection check and newDbDefinition
  // can treat it like the database name of the other kinds.
  f("DBName", DBName,
    R"(cli:"d,oracle-service-name" hidden:"true" usage:"Oracle DB Name" json:"oracle-service-name")");
  f("DBUsername", DBUsername, R"(cli:"oracle-username" hidden:"true" usage:"Oracle Username" json:"oracle-username")");
  f("DBPassword", DBPassword, R"(cli:"oracle-password" hidden:"true" usage:"Oracle Password" json:"oracle-password")");
  f("DBHost", DBHost, R"(cli:"oracle-host" hidden:"true" dft:"127.0.0.1" usage:"Oracle Host" json:"oracle-host")");
  f("DBPort", DBPort, R"(cli:"oracle-port" hidden:"true" dft:"1521" usage:"Oracle Port" json:"oracle-port")");
  // The tag shows no default, but fillDefaults puts in kOracleCreationStatements when the flag is
  // empty.
  f("CreationStatements", CreationStatements,
    R"(cli:"oracle-statements" usage:"Oracle Creation statements" json:"oracle-screation-statements")");
  f("RevocationStatements", RevocationStatements,
    R"(cli:"oracle-revocation-statements" usage:"Oracle Revocation statements" json:"oracle-revocation-statements")");
  f("ProducerEncryptionKey", ProducerEncryptionKey,
    R"(cli:"producer-encryption-key-name" usage:"Dynamic producer encryption key" json:"producer-encryption-key-name")");
  f("UserTtl", UserTtl, R"(cli:"user-ttl" dft:"60m" usage:"User TTL" json:"user-ttl")");
  // A plain raw string is enough here although the usage holds round brackets, because the closing
  // one is followed by a space and not by a quote.
  f("DBServerCertificates", DBServerCertificates,
    R"(cli:"db-server-certificates" hidden:"true" usage:"(Optional) DB server certificates" json:"db-server-certificates")");
  f("DBServerName", DBServerName,
    R"(cli:"db-server-name" hidden:"true" usage:"(Optional) Server name for certificate verification" json:"db-server-name")");
  reflectDbTail(f, *this);
  // Oracle picks its remote access flags one by one: switch, issuer, host and web category. There
  // is no schema flag, so its block carries no schema.
  MV_EMBED(TvxEnabledOracleBC);
  MV_EMBED(TvxBastionIssuer);
  MV_EMBED(TvxHostDb);
  MV_EMBED(TvxWebCategory);
}

void OracleDbProducerArgs::fillDefaults() {
  fillIfEmpty(UserTtl, "60m");
  fillIfEmpty(DBHost, "127.0.0.1");
  fillIfEmpty(DBPort, "1521");
  fillIfEmpty(CreationStatements, kOracleCreationStatements);
}

Result<void> OracleDbProducerArgs::verify(bool& showWarning, const cli::Context&, bool curl) {
  const std::string& enabled = TvxEnabledOracleBC.SecureAccessEnabled;
  // Tests only that the word can be read as a boolean, not which value it has. Both true and false
  // pass, an empty switch is left alone, and a word such as maybe is refused before the connection
  // step.
  if (!enabled.empty() && !strconv::ParseBool(enabled)) return Fail("bad value passed to --secure-access-enable");
  MORVELIN_TRY_VOID(checkUserTtl(UserTtl));
  MORVELIN_TRY_VOID(checkDbConnection(TargetName, DBName, DBUsername, DBPassword, showWarning, curl,
                                      {"Oracle SQL Server user:", "Oracle Server password:"}));
  return checkTemplateAndPassword(UsernameTemplate, PasswordLength, DSPasswordPolicyArgs);
}

gateway::requests::DSProducerDetails OracleDbProducerArgs::build(bool curl, sdk::Client* client) const {
  gateway::requests::DSProducerDetails d = newDbDefinition(*this, "oracle", curl, client);
  d.OracleDBProducerDetails.OracleDBCreationStatements = CreationStatements;
  d.OracleDBProducerDetails.OracleDBRevocationStatements = RevocationStatements;
  // Certificates and server name are optional and go out as given; verify applies no rule to them.
  d.DbProducerDetails.DbTargetDetails.DBServerCertificates = DBServerCertificates;
  d.DbProducerDetails.DbTargetDetails.DBServerName = DBServerName;
  // The switch is read as a boolean (the check refused any other word), and
  // its "false" default attaches a disabled block.
  const std::string& enabled = TvxEnabledOracleBC.SecureAccessEnabled;
  if (!enabled.empty()) {
    types::Trellant block;
    // After verify the word is known to parse. The fallback to false only matters if build is
    // called without that check, and then it attaches a disabled block.
    if (strconv::ParseBool(enabled).value_or(false)) {
      block.Enable = true;
      block.DbName = DBName;
      block.BastionIssuer = bastionIssuer(TvxBastionIssuer);
      block.Host = TvxHostDb.SecureAccessHost;
      // Command line access follows from the issuer and has no flag of its own. An empty issuer
      // gives false, any other text gives true, so this line has to come after the issuer is set.
      block.AccessCliCategory = !block.BastionIssuer.empty();
      block.AccessWebCategory = TvxWebCategory.SecureAccessWebCategory;
    }
    // Assigned outside the inner test, so a switch of false is sent as a disabled block while an
    // empty switch sends none.
    d.DSProducer.TrellantInfo = block;
  }
  return d;
}

}  // namespace morvelin::commands
