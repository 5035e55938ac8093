/*
 * Turns four environment variables into the TLS settings for Redis, and checks the certificate
 * files before handing them over. The result has two independent parts: `conf` says whether TLS is
 * on, and `err` says why certificates that were asked for could not be used. Once TLS is enabled
 * `conf` stays set on every return, so a caller must look at `err` as well.
 */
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
#include "infra/fsutil/fsutil.h"
#include "infra/log/log.h"
#include "infra/pki_utils/key_pair.h"

namespace morvelin::tls_conf {

namespace {

// An unset variable and an empty one look the same to the callers.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

Result<std::string> readFile(const std::string& path) {
  auto text = fsutil::ReadOwnFile(path);
  // Only a missing file gets the FileNotExist payload; other read failures keep their own error.
  if (!text && fsutil::StatErrno(path) == ENOENT)
    return Fail(Error::WithPayload(text.error().Message(), FileNotExist{}));
  return text;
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
  // The loop ends on a failed read, which leaves an entry in OpenSSL's error queue; a later
  // OpenSSL call in this thread could be blamed for it.
  ERR_clear_error();
  return n;
}

}  // namespace

TLSConfResult GetRedisTLSConf() {
  TLSConfResult r;
  auto enabled = strconv::ParseBool(env("ENABLE_CACHE_TLS"));
  // A value that does not parse as a boolean counts as off.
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
  // Without a certificate path, the CA file must also hold the certificate that belongs to the
  // key.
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
  if (auto ok = pki_utils::CheckX509KeyPair(*cert, *key); !ok) {
    r.err = ok.error();
    return r;
  }
  log::Info("cache - certificate found");
  // The three texts are set together, after the pair check, so `conf` never carries only some of
  // them.
  r.conf->caPem = *ca;
  r.conf->certPem = *cert;
  r.conf->keyPem = *key;
  return r;
}

}  // namespace morvelin::tls_conf
