#include "targets/mysql_connector.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <vector>

#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/http_ex/retry.h"
#include "targets/db_keys.h"

namespace morvelin::targets {

namespace {

// Whether the PEM certificate and the PEM key form a pair; why not.
Result<void> checkKeyPair(const std::string& certPem, const std::string& keyPem) {
  BIO* cb = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, [](char*, int, int, void*) { return -1; }, nullptr);
  BIO_free(kb);
  const char* why = cert == nullptr ? "tls: failed to find any PEM data in certificate input"
                    : key == nullptr ? "tls: failed to find any PEM data in key input"
                    : X509_check_private_key(cert, key) != 1 ? "tls: private key does not match public key"
                                                              : nullptr;
  X509_free(cert);
  EVP_PKEY_free(key);
  ERR_clear_error();
  if (why != nullptr) return Fail(Error(std::string("mysql: failed to parse client certificate or key: ") + why));
  return {};
}

Result<void> addMySQLClientCertificate(const types::DbTargetDetails& d, sqldb::MySqlTls& tls) {
  if (!d.EnableMTLS) return {};
  if (d.ClientCertificate.empty()) return Fail("mysql: client certificate is required for mtls connections");
  if (d.ClientPrivateKey.empty()) return Fail("mysql: client private key is required for mtls connections");
  auto cert = urlx::Base64StdDecode(d.ClientCertificate);
  if (!cert) return Fail(Wrapf(cert.error(), "mysql: failed to decode client certificate: {}"));
  MORVELIN_TRY(key, decodeClientPrivateKey(d.ClientPrivateKey, d.ClientKeyPassphrase, "mysql",
                                           "mysql: failed to decode client private key"));
  MORVELIN_TRY_VOID(checkKeyPair(*cert, key));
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

Result<std::shared_ptr<sqldb::DB>> MySqlDbConnectionFromTarget(const types::DbTargetDetails& d) {
  auto config = mysqlConfigFromTarget(d);
  if (!config) return Fail(Wrapf(config.error(), "mysql: could not get a connection: {}"));
  auto pool = sqldb::OpenMySQL(config->options, config->tls);
  return sqldb::getDBHandle(sqldb::DbTargetConfig(d), std::move(pool));
}

}  // namespace morvelin::targets
