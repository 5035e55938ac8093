/*
 * Reads a certificate and a private key from PEM text with OpenSSL, reduces the outcome to one
 * reason or none, and releases the OpenSSL objects before returning.
 */
#include "infra/pki_utils/key_pair.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace morvelin::pki_utils {

Result<void> CheckX509KeyPair(const std::string& certPem, const std::string& keyPem) {
  BIO* cb = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  X509* cert = cb != nullptr ? PEM_read_bio_X509(cb, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(cb);
  BIO* kb = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  // A passphrase callback that refuses keeps OpenSSL from asking on the terminal.
  EVP_PKEY* key =
      kb != nullptr ? PEM_read_bio_PrivateKey(kb, nullptr, [](char*, int, int, void*) { return -1; }, nullptr)
                    : nullptr;
  BIO_free(kb);
  // The order matters: both null cases are ruled out before X509_check_private_key sees the
  // pointers. The reasons are string literals, so they outlive the frees below, which accept null.
  const char* why = cert == nullptr ? "tls: failed to find any PEM data in certificate input"
                    : key == nullptr ? "tls: failed to find any PEM data in key input"
                    : X509_check_private_key(cert, key) != 1 ? "tls: private key does not match public key"
                                                              : nullptr;
  X509_free(cert);
  EVP_PKEY_free(key);
  // Failed reads leave entries in the thread's OpenSSL error queue, where later calls could
  // mistake them for their own.
  ERR_clear_error();
  if (why != nullptr) return Fail(Error(why));
  return {};
}

}  // namespace morvelin::pki_utils
