#include "targets/mysql_connector.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <vector>

#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/pki_utils/key_pair.h"
#include "infra/http_ex/retry.h"
#include "targets/db_keys.h"

namespace morvelin::targets {

namespace {

Result<void> addMySQLClientCertificate(const types::DbTargetDetails& d, sqldb::MySqlTls& tls) {
  if (!d.EnableMTLS) return {};
  if (d.ClientCertificate.empty()) return Fail("mysql: client certificate is required for mtls connections");
  if (d.ClientPrivateKey.empty()) return Fail("mysql: client private key is required for mtls connections");
  auto cert = urlx::Base64StdDecode(d.ClientCertificate);
  if (!cert) return Fail(Wrapf(cert.error(), "mysql: failed to decode client certificate: {}"));
  MORVELIN_TRY(key, decodeClientPrivateKey(d.ClientPrivateKey, d.ClientKeyPassphrase, "mysql",
                                           "mysql: failed to decode client private key"));
  if (auto pair = pki_utils::CheckX509KeyPair(*cert, key); !pair)
    return Fail(Wrapf(pair.error(), "mysql: failed to parse client certificate or key: {}"));
  tls.clientCertPem = std::move(*cert);
  tls.clientKeyPem = std::move(key);
  return {};
}

// The certificates of one base64 PEM text.
Result<std::string> mysqlRootCerts(const std::string& text) {
  auto pem = urlx::Base64StdDecode(text);
  if (!pem) return Fail(Wrapf(pem.error(), "mysql: failed to decode certificate: {}"));
  std::string certs = http_ex::PemCertificates(*pem);
  if (certs.empty()) return Fail("mysql: failed to parse certificate from pem format");
  return certs;
}

}  // namespace

Result<std::optional<sqldb::MySqlTls>> mysqlTLSConfigFromTarget(const types::DbTargetDetails& d) {
  if (!d.SSLConnectionMode && d.EnableMTLS) return Fail("mysql: enable_mtls cannot be true when SSLConnectionMode is false");
  std::vector<std::string> texts;
  if (!d.DBServerCertificates.empty()) texts.push_back(d.DBServerCertificates);
  if (!d.SSLConnectionCertificate.empty()) texts.push_back(d.SSLConnectionCertificate);
  if (texts.empty() && !d.SSLConnectionMode) return std::optional<sqldb::MySqlTls>();
  sqldb::MySqlTls tls;
  for (const auto& t : texts) {
    MORVELIN_TRY(certs, mysqlRootCerts(t));
    tls.server.rootsPem += certs;
  }
  tls.server.serverName = d.DBServerName;
  MORVELIN_TRY_VOID(addMySQLClientCertificate(d, tls));
  tls.server.skipNameCheck = d.SkipServerNameValidation == "true";
  return std::optional<sqldb::MySqlTls>(std::move(tls));
}

Result<MySqlConfig> mysqlConfigFromTarget(const types::DbTargetDetails& d) {
  MySqlConfig c;
  c.address = "[" + d.DbHostName + "]:" + d.DbPort;
  auto port = strconv::ParseUint(d.DbPort, 10, 16);
  if (!port) return Fail("mysql: invalid port {}", strconv::Quote(d.DbPort));
  c.options.host = d.DbHostName;
  c.options.port = static_cast<unsigned>(*port);
  c.options.user = d.DbUserName;
  c.options.password = d.DbPwd;
  c.options.database = d.DbName;
  MORVELIN_TRY(tls, mysqlTLSConfigFromTarget(d));
  c.tls = std::move(tls);
  return c;
}

Result<std::shared_ptr<sqldb::DB>> MySqlDbConnectionFromTarget(const types::DbTargetDetails& d,
                                                                const sqldb::ReadLimits& limits,
                                                                const http_ex::CancelContext& ctx) {
  auto config = mysqlConfigFromTarget(d);
  if (!config) return Fail(Wrapf(config.error(), "mysql: could not get a connection: {}"));
  config->options.maxRowBytes = sqldb::RowWireBound(limits);
  config->options.maxRows = limits.maxRows;
  config->options.maxResultBytes = limits.maxBytes;
  auto pool = sqldb::OpenMySQL(config->options, config->tls);
  return sqldb::getDBHandle(sqldb::DbTargetConfig(d), std::move(pool), ctx);
}

}  // namespace morvelin::targets
