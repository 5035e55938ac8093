#include "infra/redis_utils/tls_conf.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/strconv.h"
#include "infra/log/log.h"

namespace morvelin::tls_conf {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Result<std::string> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    int e = errno;
    std::string msg = fmt::format("open {}: {}", path, std::strerror(e));
    if (e == ENOENT) return Fail(Error::WithPayload(msg, FileNotExist{}));
    return Fail(Errorf(msg));
  }
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The PEM certificates of text that parse; their count.
int countCertificates(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  int n = 0;
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    ++n;
    X509_free(x);
  }
  BIO_free(bio);
  ERR_clear_error();
  return n;
}

// Checks that the first certificate of certPem matches the key of keyPem.
Result<void> checkKeyPair(const std::string& certPem, const std::string& keyPem) {
  BIO* cb = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  BIO_free(kb);
  ERR_clear_error();
  Result<void> out;
  if (!cert) out = Fail("tls: failed to find any PEM data in certificate input");
  else if (!key) out = Fail("tls: failed to find any PEM data in key input");
  else if (X509_check_private_key(cert, key) != 1) out = Fail("tls: private key does not match public key");
  if (cert) X509_free(cert);
  if (key) EVP_PKEY_free(key);
  ERR_clear_error();
  return out;
}

}  // namespace

TLSConfResult GetRedisTLSConf() {
  TLSConfResult r;
  auto enabled = strconv::ParseBool(env("ENABLE_CACHE_TLS"));
  if (!enabled || !*enabled) {
    log::Warn("cache - no tls");
    return r;
  }
  log::Warn("cache - tls used with minimum version 1.2");
  r.conf = redis_utils::TLSConfig{};
  std::string caPath = env("CACHE_REDIS_CA_PATH");
  std::string keyPath = env("CACHE_REDIS_KEY_PATH");
  std::string certPath = env("CACHE_REDIS_CERT_PATH");
  if (caPath.empty()) {
    log::Warn("cache - certificate ca not found tls will be used without certificates");
    return r;
  }
  if (keyPath.empty()) {
    log::Warn("cache - certificate key not found tls will be used without certificates");
    return r;
  }
  log::Info("cache - trying to use a certificate");
  auto ca = readFile(caPath);
  if (!ca) {
    log::Warn("cache - certificate ca not found tls will be used without certificates");
    r.err = ca.error();
    return r;
  }
  if (countCertificates(*ca) == 0) return r;
  auto cert = readFile(certPath.empty() ? caPath : certPath);
  if (!cert) {
    r.err = cert.error();
    return r;
  }
  auto key = readFile(keyPath);
  if (!key) {
    r.err = key.error();
    return r;
  }
  if (auto ok = checkKeyPair(*cert, *key); !ok) {
    r.err = ok.error();
    return r;
  }
  log::Info("cache - certificate found");
  r.conf->caPem = *ca;
  r.conf->certPem = *cert;
  r.conf->keyPem = *key;
  return r;
}

}  // namespace morvelin::tls_conf
