// The parameter type of database targets: one connection to a MySQL, MS SQL,
// HANA, PostgreSQL, MongoDB, Snowflake, Oracle, Cassandra, Redshift or Redis
// database. Unlike the other kinds it also carries the target name (with
// the location prefix), the description flags and the general attributes,
// and the target type sent is its --db-type.
#pragma once

#include <string>

#include "client/commands/targets/target_params.h"

namespace morvelin::commands {

struct OracleDbTargetArgs {
  std::string OracleServiceName;
  std::string OracleWalletLoginType;
  std::string OracleWalletPath;
  std::string OracleWalletSSOFileData;
  std::string OracleWalletP12FileData;
  void Reflect(reflect::DeferredFields auto& f) {
    f("OracleServiceName", OracleServiceName,
      R"(cli:"oracle-service-name" usage:"Oracle db service name" json:"oracle-service-name")");
    f("OracleWalletLoginType", OracleWalletLoginType,
      R"x(cli:"oracle-wallet-login-type" usage:"Oracle Wallet login type (password/mtls)" json:"oracle-wallet-login-type")x");
    f("OracleWalletPath", OracleWalletPath,
      R"x(cli:"oracle-wallet-path" usage:"Path to Oracle wallet (where cwallet.sso and ewallet.p12 reside)" json:"-")x");
    f("OracleWalletSSOFileData", OracleWalletSSOFileData,
      R"(cli:"oracle-wallet-sso-file-data" usage:"Oracle wallet sso file data in base64" json:"oracle-wallet-sso-file-data")");
    f("OracleWalletP12FileData", OracleWalletP12FileData,
      R"(cli:"oracle-wallet-p12-file-data" usage:"Oracle wallet p12 file data in base64" json:"oracle-wallet-p12-file-data")");
  }
  Result<void> prerunOracleDB(bool curl, bool ssl, const types::TargetAuthType& connection, const std::string& user);
};

struct DBTargetArgs {
  static constexpr targetKind kKind = targetKind::Db;
  client::ResourceTarget Resource;
  std::string DbType;
  std::string DbUserName;
  std::string DbHostName;
  std::string DbPwd;
  std::string DbPort;
  std::string DbName;
  std::string SnowflakeAPIPrivateKey;
  std::string SnowflakeAPIPrivateKeyFile;
  std::string SnowflakeAPIPrivateKeyPass;
  std::string DBServerCertificates;
  std::string DBServerName;
  std::string SkipServerNameValidation;
  std::string MssqlAzureClientID;
  std::string MssqlAzureTenantID;
  std::string MssqlAzureClientSecret;
  std::string CloudServiceProvider;
  std::string ConnectionType = "credentials";
  std::string ParentTargetName;
  client::Ssl Ssl;
  std::string SSLConnectionCertificate;
  bool EnableMTLS = false;
  std::string ClientCertificate;
  std::string ClientPrivateKey;
  std::string ClientKeyPassphrase;
  std::string SnowflakeAccount;
  OracleDbTargetArgs Oracle;
  bool MongoDBAtlas = false;
  std::string MongoDefaultAuthDB;
  std::string MongoURIOptions;
  std::string MongoProjectID;
  std::string MongoAPIPublicKey;
  std::string MongoAPIPrivateKey;
  bool ClusterMode = false;
  client::TargetDescription Description;
  client::TargetGeneralDetails General;
  // Settled by preRun; never flags.
  types::TargetAuthType connectionType;
  bool showWarning = false;
  std::string snowflakeAPIPrivateKeyPem;

  void Reflect(reflect::Fields& f);
  Result<void> preRun(bool curl);
  Result<void> buildTargetDetails(TargetDetails& out);
  // "mongodb-atlas" or "mongodb-regular" for a mongodb target, else "".
  std::string subType(const TargetDetails& built) const;
};

}  // namespace morvelin::commands
