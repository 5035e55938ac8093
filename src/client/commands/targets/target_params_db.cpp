#include "client/commands/targets/target_params_db.h"

#include <algorithm>
#include <cctype>

#include "client/commands/common/util.h"
#include "core/urlx.h"
#include "infra/fsutil/fsutil.h"
#include "infra/types/target_types.h"
#include "infra/utils/validators.h"
#include "targets/validate_params.h"

namespace morvelin::commands {

void DBTargetArgs::Reflect(reflect::Fields& f) {
  f.Embed("ResourceTarget", Resource);
  f("DbType", DbType,
    R"(cli:"*t,db-type" usage:"Database type: mysql/mssql/hanadb/postgres/mongodb/snowflake/oracle/cassandra/redshift/redis" json:"db-type")");
  f("DbUserName", DbUserName, R"(cli:"user-name" usage:"Database user name" json:"user-name")");
  f("DbHostName", DbHostName, R"(cli:"host" usage:"Database host" json:"host")");
  f("DbPwd", DbPwd, R"(cli:"pwd" usage:"Database password" json:"pwd")");
  f("DbPort", DbPort, R"(cli:"port" usage:"Database port" json:"port")");
  f("DbName", DbName, R"(cli:"db-name" usage:"Database name" json:"db-name")");
  f("SnowflakeAPIPrivateKey", SnowflakeAPIPrivateKey,
    R"x(cli:"snowflake-api-private-key" usage:"RSA Private key (base64 encoded)" json:"snowflake-api-private-key")x");
  f("SnowflakeAPIPrivateKeyFile", SnowflakeAPIPrivateKeyFile,
    R"(cli:"snowflake-api-private-key-file-name" usage:"The path to the file containing the private key" json:"-")");
  f("SnowflakeAPIPrivateKeyPass", SnowflakeAPIPrivateKeyPass,
    R"(cli:"snowflake-api-private-key-passphrase" usage:"The Private key passphrase" json:"snowflake-api-private-key-password")");
  f("DBServerCertificates", DBServerCertificates,
    R"(cli:"db-server-certificates" usage:"Set of root certificate authorities in base64 encoding used by clients to verify server certificates" json:"db-server-certificates")");
  f("DBServerName", DBServerName,
    R"(cli:"db-server-name" usage:"Server name is used to verify the hostname on the returned certificates unless InsecureSkipVerify is provided. It is also included in the client's handshake to support virtual hosting unless it is an IP address" json:"db-server-name")");
  f("SkipServerNameValidation", SkipServerNameValidation,
    R"(cli:"skip-server-name-validation" usage:"Skip server name verification while still validating the certificate chain" json:"skip-server-name-validation")");
  f("MssqlAzureClientID", MssqlAzureClientID,
    R"x(cli:"azure-client-id" usage:"Azure client id (relevant for \"cloud-service-provider\" only)" json:"azure-client-id")x");
  f("MssqlAzureTenantID", MssqlAzureTenantID,
    R"x(cli:"azure-tenant-id" usage:"Azure tenant id (relevant for \"cloud-service-provider\" only)" json:"azure-tenant-id")x");
  f("MssqlAzureClientSecret", MssqlAzureClientSecret,
    R"x(cli:"azure-client-secret" usage:"Azure client secret (relevant for \"cloud-service-provider\" only)" json:"azure-client-secret")x");
  f("CloudServiceProvider", CloudServiceProvider,
    R"x(cli:"cloud-service-provider" usage:"Cloud service provider (currently only supports Azure)" json:"cloud-service-provider")x");
  f("ConnectionType", ConnectionType,
    R"(cli:"connection-type" dft:"credentials" usage:"Type of connection to mssql database [credentials/cloud-identity/wallet/parent-target]" json:"connection-type")");
  f("ParentTargetName", ParentTargetName,
    R"(cli:"parent-target-name" nonBlank:"true" usage:"Name of the parent target, relevant only when connection-type is parent-target" json:"parent-target-name")");
  f.Embed("Ssl", Ssl);
  f("SSLConnectionCertificate", SSLConnectionCertificate,
    R"x(cli:"ssl-certificate" usage:"SSL CA certificate in base64 encoding generated from a trusted Certificate Authority (CA)" json:"ssl-certificate")x");
  f("EnableMTLS", EnableMTLS,
    R"(cli:"enable-mtls" dft:"false" usage:"Enable/Disable mTLS [true/false]. SSL is required when enable-mtls=true" json:"enable-mtls")");
  f("ClientCertificate", ClientCertificate,
    R"x(cli:"client-certificate" usage:"client certificate (relevant only if --enable-mtls=true)" json:"client-certificate")x");
  f("ClientPrivateKey", ClientPrivateKey,
    R"x(cli:"client-private-key" usage:"client private key (relevant only if --enable-mtls=true)" json:"client-private-key")x");
  f("ClientKeyPassphrase", ClientKeyPassphrase,
    R"x(cli:"client-key-passphrase" usage:"Key-passphrase, (relevant only if --enable-mtls=true)" json:"client-key-passphrase")x");
  f("SnowflakeAccount", SnowflakeAccount,
    R"(cli:"snowflake-account" usage:"Snowflake account name" json:"snowflake-account")");
  f.Embed("OracleDbTargetArgs", Oracle);
  f("MongoDBAtlas", MongoDBAtlas,
    R"(cli:"mongodb-atlas" usage:"Flag, set database type to \"mongodb\" and the flag to \"true\" to create Mongo Atlas target" json:"mongodb-atlas")");
  f("MongoDefaultAuthDB", MongoDefaultAuthDB,
    R"(cli:"mongodb-default-auth-db" usage:"MongoDB server default authentication database" json:"mongodb-default-auth-db")");
  f("MongoURIOptions", MongoURIOptions,
    R"x(cli:"mongodb-uri-options" usage:"MongoDB server URI options (e.g. replicaSet=mySet&authSource=authDB)" json:"mongodb-uri-options")x");
  f("MongoProjectID", MongoProjectID,
    R"(cli:"mongodb-atlas-project-id" usage:"MongoDB Atlas project ID" json:"mongodb-atlas-project-id")");
  f("MongoAPIPublicKey", MongoAPIPublicKey,
    R"(cli:"mongodb-atlas-api-public-key" usage:"MongoDB Atlas public key" json:"mongodb-atlas-api-public-key")");
  f("MongoAPIPrivateKey", MongoAPIPrivateKey,
    R"(cli:"mongodb-atlas-api-private-key" usage:"MongoDB Atlas private key" json:"mongodb-atlas-api-private-key")");
  f("ClusterMode", ClusterMode,
    R"(cli:"cluster-mode" usage:"Flag, if set, define this target as cluster mode. relevant for MsSQL targets." json:"cluster-mode")");
  f.Embed("TargetDescription", Description);
  f.Embed("TargetGeneralDetails", General);
}

// ---- oracle --------------------------------------------------------------------

namespace {

Result<std::string> readWalletFile(const std::string& folder, const char* file, const char* what) {
  auto data = fsutil::ReadNamedFile(folder + "/" + file, utils::kKeyFileMaxSize);
  if (!data) return Fail(Wrapf(data.error(), "failed to read {} wallet data: {}", what));
  return urlx::Base64StdEncode(*data);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

Result<void> OracleDbTargetArgs::prerunOracleDB(bool curl, bool ssl, const types::TargetAuthType& connection,
                                                const std::string& user) {
  const std::string login = lower(OracleWalletLoginType);
  if (connection == "wallet") MORVELIN_TRY_VOID(targets::ValidOracleLoginType(login));
  if (!OracleWalletPath.empty()) {
    if (curl) return Fail("files not allowd in curl context");
    MORVELIN_TRY(p12, readWalletFile(OracleWalletPath, "ewallet.p12", "p12"));
    MORVELIN_TRY(sso, readWalletFile(OracleWalletPath, "cwallet.sso", "sso"));
    OracleWalletP12FileData = std::move(p12);
    OracleWalletSSOFileData = std::move(sso);
    OracleWalletPath.clear();
  }
  if (connection == "wallet" && OracleWalletSSOFileData.empty()) return Fail("wallet is required");
  if (OracleWalletSSOFileData.empty() != OracleWalletP12FileData.empty()) return Fail("must give both wallet files");
  if (login == "mtls") {
    if (connection != "wallet") return Fail("mtls only avaiable with wallet connection types");
    if (!ssl) return Fail("tls is required for oracle mtls connections");
  }
  if (login == "password" && user.empty()) return Fail("--user-name is required for credentails login with wallet");
  return {};
}

// ---- the pre-run ---------------------------------------------------------------

namespace {

Result<void> validateCredentialsParamsAndGetPassword(DBTargetArgs& a, bool curl) {
  if (!a.DbPwd.empty()) {
    a.showWarning = true;
    return {};
  }
  auto pwd = readSecret("DB Password", curl);
  if (!pwd) return Fail("Missing required parameter - db password. {}", pwd.error().Message());
  a.DbPwd = *pwd;
  return {};
}

Result<void> validateCloudServiceProviderParamsAndGetSecret(DBTargetArgs& a, bool curl) {
  if (a.CloudServiceProvider.empty()) return Fail("Need to provide CloudServiceProvider for cloud-identity connection type");
  if (lower(a.CloudServiceProvider) != "azure") return Fail("Cloud providers other than Azure are not supported");
  if (!a.MssqlAzureClientSecret.empty()) {
    a.showWarning = true;
    return {};
  }
  auto secret = readSecret("Azure Client Secret", curl);
  if (!secret) return Fail("missing required parameter - azure client secret. {}", secret.error().Message());
  a.MssqlAzureClientSecret = *secret;
  return {};
}

Result<void> vaidateConnectionType(DBTargetArgs& a) {
  auto t = types::ConvertConnectionStringToType(a.ConnectionType);
  if (!t) return Fail("invalid connection type: {}", t.error().Message());
  a.connectionType = *t;
  if (a.connectionType.IsParentTarget()) {
    if (a.ParentTargetName.empty()) return Fail("missing parent target name");
    if (!a.DbUserName.empty() || !a.DbPwd.empty()) {
      return Fail("username and password are not supported for parent-target connection");
    }
    return {};
  }
  if (!a.ParentTargetName.empty()) return Fail("parent-target name is only supported for parent-target connection");
  return {};
}

Result<void> prepareSnowflakeDetails(DBTargetArgs& a, bool curl) {
  MORVELIN_TRY(pem, RetrievePrivateKeyInPemFormat(a.SnowflakeAPIPrivateKey, a.SnowflakeAPIPrivateKeyFile, curl));
  a.snowflakeAPIPrivateKeyPem = std::move(pem);
  if (!a.DbPwd.empty() && !a.SnowflakeAPIPrivateKey.empty()) {
    return Fail("please select one of the following options: pwd or private-key");
  }
  return {};
}

Result<void> checkBase64(const std::string& value, const char* message) {
  if (!value.empty() && !urlx::Base64StdDecode(value)) return Fail(Error(message));
  return {};
}

}  // namespace

Result<void> DBTargetArgs::preRun(bool curl) {
  if (DbType == "redis") {
    if (DbUserName.empty()) return Fail("missing required parameter - username");
    if (DbHostName.empty()) DbHostName = "127.0.0.1";
    if (DbPort.empty()) DbPort = "6379";
  }
  if (DbType == "mongodb") {
    if (MongoDBAtlas) {
      if (!MongoAPIPrivateKey.empty()) {
        showWarning = true;
        return {};
      }
      auto key = readSecret("Mongo Atlas Access Secret Key", curl);
      if (!key) return Fail("private key must not be empty for Mongo Atlas. {}", key.error().Message());
      MongoAPIPrivateKey = *key;
      return {};
    }
    if (!DbPwd.empty()) {
      showWarning = true;
      return {};
    }
    auto pwd = readSecret("DB Password", curl);
    if (!pwd) return Fail("Password must not be empty for MongoDB. {}", pwd.error().Message());
    DbPwd = *pwd;
    return {};
  }
  if (DbType == "snowflake") {
    MORVELIN_TRY_VOID(prepareSnowflakeDetails(*this, curl));
    if (snowflakeAPIPrivateKeyPem.empty()) {
      if (!SnowflakeAPIPrivateKeyPass.empty()) return Fail("private key passphrase requires a private key");
      if (DbPwd.empty()) {
        auto pwd = readSecret("DB Password", curl);
        if (!pwd) {
          return Fail("Missing required parameter - snowflake account password or private key. {}",
                      pwd.error().Message());
        }
        DbPwd = *pwd;
        return {};
      }
    }
    showWarning = true;
    return {};
  }
  auto t = types::ConvertConnectionStringToType(ConnectionType);
  if (!t) return Fail("invalid connection type: {}", t.error().Message());
  connectionType = *t;
  if (DbType == "mssql") {
    MORVELIN_TRY_VOID(vaidateConnectionType(*this));
    if (connectionType.IsCloudId()) {
      MORVELIN_TRY_VOID(validateCloudServiceProviderParamsAndGetSecret(*this, curl));
    } else if (connectionType == "wallet") {
      return Fail("invalid connetion type for mssql targets");
    } else if (!connectionType.IsParentTarget()) {
      MORVELIN_TRY_VOID(validateCredentialsParamsAndGetPassword(*this, curl));
    }
  } else if (DbType == "oracle") {
    MORVELIN_TRY_VOID(Oracle.prerunOracleDB(curl, Ssl.SSLConnection, connectionType, DbUserName));
    if (connectionType.IsCredentials()) {
      MORVELIN_TRY_VOID(validateCredentialsParamsAndGetPassword(*this, curl));
    } else if (connectionType != "wallet") {
      return Fail("invalid connetion type for oracle targets");
    }
  } else {
    MORVELIN_TRY_VOID(validateCredentialsParamsAndGetPassword(*this, curl));
  }
  if (EnableMTLS) {
    if (DbType != "postgres" && DbType != "mysql") return Fail("mtls is supported only for postgres or mysql db targets");
    if (!Ssl.SSLConnection) return Fail("SSL is required when enable-mtls=true");
    if (ClientCertificate.empty()) return Fail("client-certificate is required when enable-mtls=true");
    if (ClientPrivateKey.empty()) return Fail("client-private-key is required when enable-mtls=true");
  }
  MORVELIN_TRY_VOID(checkBase64(SSLConnectionCertificate, "SSL connection certificate is not encoded in base64"));
  MORVELIN_TRY_VOID(checkBase64(ClientCertificate, "client certificate is not encoded in base64"));
  MORVELIN_TRY_VOID(checkBase64(ClientPrivateKey, "client private key is not encoded in base64"));
  return {};
}

// ---- the details ---------------------------------------------------------------

Result<void> DBTargetArgs::buildTargetDetails(TargetDetails& out) {
  TargetDetails d;
  auto& db = d.DbTargetDetails.emplace();
  db.SSLConnectionMode = Ssl.SSLConnection;
  db.SSLConnectionCertificate = SSLConnectionCertificate;
  db.SkipServerNameValidation = SkipServerNameValidation;
  auto credentials = [&] {
    db.DbUserName = DbUserName;
    db.DbHostName = DbHostName;
    db.DbPwd = DbPwd;
    db.DbPort = DbPort;
    db.DbName = DbName;
  };
  if (DbType == "mssql" || DbType == "mysql" || DbType == "redis" || DbType == "hanadb" || DbType == "postgres" ||
      DbType == "redshift" || DbType == "cassandra") {
    credentials();
    db.DBServerName = DBServerName;
    db.DBServerCertificates = DBServerCertificates;
    db.MssqlAzureClientID = MssqlAzureClientID;
    db.MssqlAzureTenantID = MssqlAzureTenantID;
    db.MssqlAzureClientSecret = MssqlAzureClientSecret;
    db.CloudServiceProvider = CloudServiceProvider;
    db.ConnectionType = connectionType;
    db.ClusterMode = ClusterMode;
  } else if (DbType == "oracle") {
    db.DbUserName = DbUserName;
    db.DbHostName = DbHostName;
    db.DbPwd = DbPwd;
    db.DbPort = DbPort;
    db.DbName = Oracle.OracleServiceName;
    db.DBServerName = DBServerName;
    if (!Oracle.OracleWalletP12FileData.empty()) {
      db.OracleWalletDetails = types::WalletDetails{Oracle.OracleWalletP12FileData, Oracle.OracleWalletSSOFileData,
                                                    types::LoginType(Oracle.OracleWalletLoginType)};
    }
  } else if (DbType == "snowflake") {
    credentials();
    db.DBServerName = DBServerName;
    db.DBServerCertificates = DBServerCertificates;
    db.SnowflakeAccountName = SnowflakeAccount;
    db.DbPrivateKey = snowflakeAPIPrivateKeyPem;
    db.DbPrivateKeyPassphrase = SnowflakeAPIPrivateKeyPass;
  } else if (DbType == "mongodb") {
    auto& m = d.MongoDBTargetDetails.emplace();
    m.MongoDBName = DbName;
    m.MongoDBUsername = DbUserName;
    m.MongoDBPassword = DbPwd;
    if (!MongoDBAtlas && (DbHostName.empty() || DbPort.empty())) {
      return Fail("Host and Port must not be empty for MongoDB");
    }
    m.MongoDBHostAndPort = DbHostName + ":" + DbPort;
    m.MongoDBDefaultAuthDB = MongoDefaultAuthDB;
    m.MongoDBURIOptions = MongoURIOptions;
    m.MongoDBAtlasProjectID = MongoProjectID;
    m.MongoDBAtlasAPIPublicKey = MongoAPIPublicKey;
    m.MongoDBAtlasAPIPrivateKey = MongoAPIPrivateKey;
    m.MongoDBAtlas = MongoDBAtlas;
  } else {
    return Fail("Invalid DB target type: {}", DbType);
  }
  if (DbType == "postgres" || DbType == "mysql") {
    db.EnableMTLS = EnableMTLS;
    db.ClientCertificate = ClientCertificate;
    db.ClientPrivateKey = ClientPrivateKey;
    db.ClientKeyPassphrase = ClientKeyPassphrase;
  }
  auto checked = targets::ValidateTargetRequiredParams(DbType, &d);
  out = std::move(d);
  return checked;
}

std::string DBTargetArgs::subType(const TargetDetails& built) const {
  if (DbType != "mongodb") return "";
  return built.MongoDBTargetDetails && built.MongoDBTargetDetails->MongoDBAtlas ? "mongodb-atlas" : "mongodb-regular";
}

}  // namespace morvelin::commands
