/*
 * Finds the first PEM block and tries to decode it as an X.509 certificate, with a separate error
 * for each failure.
 */
#include "infra/pki_utils/pem_certificate.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/internal/keys.h"

namespace morvelin::pki_utils {

const Error ErrNotPEMCertificate("certificate is not a valid PEM certificate");

Result<void> ValidatePEMCertificate(std::string_view data) {
  auto block = crypto_ex::internal::DecodeFirstPem(crypto_ex::AsBytes(data));
  if (!block) return Fail(ErrNotPEMCertificate);
  const unsigned char* p = block->Der.data();
  // Old queue entries are dropped so that LastOpenSslError describes this decode.
  ERR_clear_error();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(block->Der.size()));
  if (cert == nullptr) {
    return Fail("certificate is not a valid PEM certificate, Error: x509: {}",
                crypto_ex::internal::LastOpenSslError("malformed certificate"));
  }
  // Only the fact that it parsed matters; the certificate is not kept.
  X509_free(cert);
  return {};
}

}  // namespace morvelin::pki_utils
