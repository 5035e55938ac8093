// The database rows of the target-type table.
#include <gtest/gtest.h>

#include <string>

#include "targets/validate_params.h"

namespace morvelin::targets {
namespace {

// The baseline the rows start from: enough for the SQL kinds, with no password on purpose. Oracle
// therefore fails on it with a missing password and Snowflake with a missing account name, which
// the later table relies on.
types::DbTargetDetails full() {
  types::DbTargetDetails d;
  d.DbHostName = "h";
  d.DbPort = "5432";
  d.DbName = "db";
  d.DbUserName = "u";
  return d;
}

// Works on a copy of `db`, so whatever the validator writes stays out of the caller's record. The
// SQL test depends on this when it passes one record to five types in turn.
std::string errorOf(std::string_view type, const types::DbTargetDetails& db) {
  Details d;
  d.DbTargetDetails = db;
  auto r = ValidateTargetRequiredParams(type, &d);
  return r ? "" : r.error().Message();
}

TEST(DbTargetChecks, TheSqlKinds) {
  struct Case {
    const char* name;
    // Edits the baseline in place. The lambdas capture nothing, which is what lets them convert to
    // this plain function pointer; a row that captured a variable would not compile.
    void (*change)(types::DbTargetDetails&);
    std::string want;
  } cases[] = {
      {"complete, no password", [](types::DbTargetDetails&) {}, ""},
      {"skip validation TRUE", [](types::DbTargetDetails& d) { d.SkipServerNameValidation = "TRUE"; },
       "invalid DB Target Details: skip-server-name-validation should be true/false"},
      {"skip validation false", [](types::DbTargetDetails& d) { d.SkipServerNameValidation = "false"; }, ""},
      {"no host", [](types::DbTargetDetails& d) { d.DbHostName.clear(); }, "invalid DB Target Details: missing host"},
      {"no port", [](types::DbTargetDetails& d) { d.DbPort.clear(); }, "invalid DB Target Details: missing port"},
      {"no db", [](types::DbTargetDetails& d) { d.DbName.clear(); }, "invalid DB Target Details: missing db name"},
      {"no user", [](types::DbTargetDetails& d) { d.DbUserName.clear(); },
       "invalid DB Target Details: missing user name"},
      {"parent target without user",
       [](types::DbTargetDetails& d) {
         // A parent target lifts the user name requirement: the same cleared field fails in the
         // row above, where no connection type is set.
         d.DbUserName.clear();
         d.ConnectionType = types::TargetAuthType("parent_target");
       },
       ""},
      {"cloud identity, other provider",
       [](types::DbTargetDetails& d) {
         // A cloud identity is accepted for Azure only. The message speaks of mssql, yet the row
         // expects it for all five types in the loop below.
         d.ConnectionType = types::TargetAuthType("cloud_identity");
         d.CloudServiceProvider = "aws";
       },
       "Invalid Cloud Provider: supports only Azure cloud provider for mssql cloud connection"},
      {"cloud identity, no secret",
       [](types::DbTargetDetails& d) {
         // The provider is matched without regard to case: "AZURE" here, "azure" and "Azure" in
         // the next rows all get past the provider check. Secret and tenant are both unset, and
         // the secret is the one reported, so it is checked first.
         d.ConnectionType = types::TargetAuthType("cloud_identity");
         d.CloudServiceProvider = "AZURE";
       },
       "invalid DB Target Details for azure cloud service: missing azure client secret"},
      {"cloud identity, no tenant",
       [](types::DbTargetDetails& d) {
         d.ConnectionType = types::TargetAuthType("cloud_identity");
         d.CloudServiceProvider = "azure";
         d.MssqlAzureClientSecret = "s";
       },
       "invalid DB Target Details for azure cloud service: missing azure tenant id"},
      {"cloud identity, complete",
       [](types::DbTargetDetails& d) {
         // With a cloud identity the user name may be empty, since the Azure client fields carry
         // the login.
         d.DbUserName.clear();
         d.ConnectionType = types::TargetAuthType("cloud_identity");
         d.CloudServiceProvider = "Azure";
         d.MssqlAzureClientSecret = "s";
         d.MssqlAzureTenantID = "t";
         d.MssqlAzureClientID = "c";
       },
       ""},
  };
  for (const auto& c : cases) {
    // Rebuilt for every row, so edits don't add up across the table.
    auto d = full();
    c.change(d);
    // These five types must give the same answer for every row; a rule meant for just one of them
    // needs its own table, as Oracle and Snowflake have below.
    for (const char* type : {"mysql", "mssql", "postgres", "redshift", "hanadb"})
      EXPECT_EQ(errorOf(type, d), c.want) << c.name << " " << type;
  }
  EXPECT_EQ(DBTargetValidateParams(nullptr).error().Message(), "empty DB target");
}

// Shows where these types leave the SQL rules. Oracle accepts "TRUE" for
// skip-server-name-validation and still wants a password from a parent target, Cassandra needs no
// database name, and Snowflake wants an account name plus either a password or a private key.
// Snowflake's user name is checked before the account name: the last row lacks both and gets
// "Missing username".
TEST(DbTargetChecks, OracleCassandraAndSnowflake) {
  struct Case {
    const char* type;
    void (*change)(types::DbTargetDetails&);
    std::string want;
  } cases[] = {
      {"oracle", [](types::DbTargetDetails&) {}, "invalid DB Target Details: missing db pwd"},
      {"oracle", [](types::DbTargetDetails& d) { d.DbPwd = "p"; }, ""},
      {"oracle", [](types::DbTargetDetails& d) { d.SkipServerNameValidation = "TRUE"; d.DbPwd = "p"; }, ""},
      {"oracle", [](types::DbTargetDetails& d) { d.ConnectionType = types::TargetAuthType("parent_target"); },
       "invalid DB Target Details: missing db pwd"},
      {"oracle", [](types::DbTargetDetails& d) { d.OracleWalletDetails = types::WalletDetails{.P12DataBase64 = "p"}; },
       "invalid DB Target Details: missing wallet data"},
      {"oracle",
       [](types::DbTargetDetails& d) {
         // A wallet with password login still needs the database user, so clearing the baseline's
         // user name is what triggers the error.
         d.DbUserName.clear();
         d.OracleWalletDetails = types::WalletDetails{"p", "s", types::LoginType("password")};
       },
       "invalid DB Target Details: dbUserName is required with password wallet login"},
      {"oracle",
       [](types::DbTargetDetails& d) { d.OracleWalletDetails = types::WalletDetails{"p", "s", types::LoginType("mtls")}; },
       "invalid DB Target Details: tls is required with mtls wallet login"},
      {"oracle",
       [](types::DbTargetDetails& d) {
         // The row above has the same wallet without TLS and is refused. With TLS on it passes
         // although `DbPwd` is empty, so a complete wallet stands in for the password.
         d.SSLConnectionMode = true;
         d.OracleWalletDetails = types::WalletDetails{"p", "s", types::LoginType("mtls")};
       },
       ""},
      {"cassandra", [](types::DbTargetDetails& d) { d.DbName.clear(); }, ""},
      {"cassandra", [](types::DbTargetDetails& d) { d.DbPort.clear(); }, "Invalid Cassandra DB Target Details"},
      {"snowflake", [](types::DbTargetDetails&) {}, "Missing Snowflake Account Name"},
      {"snowflake", [](types::DbTargetDetails& d) { d.SnowflakeAccountName = "a"; }, "Missing password or private key"},
      {"snowflake",
       [](types::DbTargetDetails& d) {
         // Password and private key exclude each other; having both is an error rather than one
         // taking precedence.
         d.SnowflakeAccountName = "a";
         d.DbPwd = "p";
         d.DbPrivateKey = "k";
       },
       "please select one of the following options: pwd or private-key"},
      {"snowflake",
       [](types::DbTargetDetails& d) {
         // The password alone would be a valid login here. The passphrase makes the record fail
         // because there is no key for it to unlock.
         d.SnowflakeAccountName = "a";
         d.DbPwd = "p";
         d.DbPrivateKeyPassphrase = "x";
       },
       "private key passphrase requires a private key"},
      {"snowflake", [](types::DbTargetDetails& d) { d.DbUserName.clear(); }, "Missing username"},
  };
  for (const auto& c : cases) {
    auto d = full();
    c.change(d);
    // Rows have no name, so the type and the expected message identify a failing one.
    EXPECT_EQ(errorOf(c.type, d), c.want) << c.type << " " << c.want;
  }
  // The null messages differ in their first letter, "Empty" for Cassandra and "empty" for Oracle,
  // and the comparison is exact.
  EXPECT_EQ(CassandraDBTargetValidateParams(nullptr).error().Message(), "Empty DB target");
  EXPECT_EQ(DBTargetOracleValidateParams(nullptr).error().Message(), "empty DB target");
  // Login types are case-sensitive: "mtls" is accepted in the rows above, "MTLS" is not.
  EXPECT_EQ(ValidOracleLoginType("MTLS").error().Message(), "MTLS is not a valid oracle login type");
}

// Several rows break more than one rule, so they also fix the order of the checks:
// skip-server-name-validation, host name, port, namespace, then credentials. For Cloud the client
// ID comes before the TLS requirement, as the row without a client ID also lacks TLS and is told
// about the ID.
TEST(DbTargetChecks, Aerospike) {
  const std::string required = "validation error, cannot create Aerospike target as some required parameters are empty: ";
  const std::string cloudRequired =
      "validation error, cannot create Aerospike Cloud target as some required parameters are empty: ";
  struct Case {
    const char* name;
    types::AerospikeTargetDetails a;
    std::string want;
    // The port expected in the record after validation, since the validator fills in an empty one:
    // "3000", or "4000" for Cloud. It stays empty when an earlier check fails, as with a missing
    // host. A given port is kept as written even when refused: "0x10" is not decimal, and "65536"
    // is one above the highest port.
    std::string port;
  } cases[] = {
      {"self-managed", {.Hostname = "h", .Namespace = "n", .AdminUsername = "u", .Password = "p"}, "", "3000"},
      {"cloud", {.Cloud = true, .Hostname = "h", .Namespace = "n", .ClusterID = "c", .APIKeyID = "i",
                 .APIKeySecret = "s", .AerospikeSSLConnectionMode = true, .AerospikeSSLConnectionCertificate = "Q0E="},
       "", "4000"},
      {"no host", {}, required + "hostname", ""},
      {"bad port", {.Hostname = "h", .Port = "0x10"}, "validation error, invalid Aerospike target port: \"0x10\"",
       "0x10"},
      {"port out of range", {.Hostname = "h", .Port = "65536"},
       "validation error, invalid Aerospike target port: \"65536\"", "65536"},
      {"no namespace", {.Hostname = "h"}, required + "namespace", "3000"},
      {"no password", {.Hostname = "h", .Namespace = "n", .AdminUsername = "u"}, required + "password", "3000"},
      {"cloud without tls", {.Cloud = true, .Hostname = "h", .Namespace = "n", .ClusterID = "c", .APIKeyID = "i",
                             .APIKeySecret = "s"},
       "validation error, Aerospike Cloud target requires ssl=true", "4000"},
      {"cloud without client id", {.Cloud = true, .Hostname = "h", .Namespace = "n", .ClusterID = "c"},
       cloudRequired + "aerospike-client-id", "4000"},
      {"mtls without tls", {.Hostname = "h", .Namespace = "n", .AdminUsername = "u", .Password = "p",
                            .AerospikeSSLConnectionCertificate = "Q0E=", .AerospikeEnableMTLS = true},
       "validation error, Aerospike target requires ssl=true when enable-mtls=true", "3000"},
      {"certificate not base64", {.Hostname = "h", .Namespace = "n", .AdminUsername = "u", .Password = "p",
                                  .AerospikeSSLConnectionMode = true, .AerospikeSSLConnectionCertificate = "-----"},
       "ssl certificate is not encoded in base64", "3000"},
      {"skip TRUE", {.AerospikeSkipServerNameValidation = "TRUE"},
       "invalid DB Target Details: skip-server-name-validation should be true/false", ""},
  };
  for (const auto& c : cases) {
    Details d;
    d.AerospikeTargetDetails = c.a;
    // Called directly instead of through `errorOf`, which validates a copy and would lose the port
    // written into the record.
    auto r = ValidateTargetRequiredParams("aerospike", &d);
    EXPECT_EQ(r ? "" : r.error().Message(), c.want) << c.name;
    EXPECT_EQ(d.AerospikeTargetDetails->Port, c.port) << c.name;
  }
}

}  // namespace
}  // namespace morvelin::targets
