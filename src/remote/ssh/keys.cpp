/*
 * Turns private key text into a Signer, which pairs the OpenSSL key with its SSH public form, and
 * answers questions about keys and certificates. SignerFromPEM is the common entry: the
 * authorized-key and algorithm functions parse through it and then ask pki_utils about the
 * resulting key. Certificates take a separate path, where a CertPool collects roots and
 * CertificateExpirationValidation checks a certificate against them.
 */
#include "remote/ssh/keys.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "core/strconv.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/internal/std_engines.h"
#include "infra/pki_utils/ssh_keys.h"
#include "infra/pki_utils/ssh_public_key.h"

namespace morvelin::remote::ssh {
namespace {

using crypto_ex::internal::LastOpenSslError;

// Derives the public half from the private key itself, so the two parts of a Signer always belong
// together.
Result<Signer> SignerOf(std::shared_ptr<evp_pkey_st> key) {
  MORVELIN_TRY(wire, pki_utils::MarshalSshPublicKey(key.get()));
  return Signer{std::move(key), pki_utils::SshPublicKey{wire.first, wire.second}};
}

Result<std::shared_ptr<x509_st>> FirstCertificate(std::string_view pem) {
  auto block = crypto_ex::internal::DecodeFirstPem(crypto_ex::AsBytes(pem));
  if (!block) return Fail("Error while parsing certificate");
  // d2i_X509 moves the pointer it is given, so it gets a copy of the start of the buffer.
  const unsigned char* p = block->Der.data();
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(block->Der.size()));
  if (cert == nullptr) return Fail("Error while parsing certificate");
  return std::shared_ptr<x509_st>(cert, X509_free);
}

}  // namespace

Result<Signer> SignerFromPEM(std::string_view pem, std::string_view passphrase) {
  // With a passphrase there is a single attempt; the ECDSA fallback below is tried only without
  // one.
  if (!passphrase.empty()) {
    MORVELIN_TRY(key, crypto_ex::internal::ParseSshPrivateKeyWithPassphrase(crypto_ex::AsBytes(pem), passphrase));
    return SignerOf(std::move(key));
  }
  auto key = crypto_ex::internal::ParseSshPrivateKey(crypto_ex::AsBytes(pem));
  if (key) return SignerOf(*key);
  auto ec = crypto_ex::internal::NewECDSAEngine()->ConvertPrivateKeyFromPEM(crypto_ex::AsBytes(pem));
  if (!ec) {
    // The message names both failures, but the SSH parser's error stays the wrapped cause.
    return Fail(Error(fmt::format("{} (ecdsa fallback also failed: {})", key.error().Message(), ec.error().Message()),
                      key.error()));
  }
  // The deleter frees nothing: the key belongs to *ec, and the copy captured in keep holds on to
  // that for as long as a Signer uses the pointer.
  auto shared = std::shared_ptr<evp_pkey_st>(ec->pkey(), [keep = *ec](evp_pkey_st*) {});
  auto signer = SignerOf(shared);
  if (!signer) {
    return Fail(Error(
        fmt::format("{} (ecdsa fallback produced no signer: {})", key.error().Message(), signer.error().Message()),
        key.error()));
  }
  return signer;
}

Result<std::string> AuthorizedKeyFromPrivateKey(std::string_view pem, std::string_view passphrase) {
  auto signer = SignerFromPEM(pem, passphrase);
  if (!signer) return Fail(Wrapf(signer.error(), "failed to parse private key: {}"));
  return pki_utils::AuthorizedKeyOf(signer->Key.get());
}

Result<std::string> KeyAlgorithmFromPrivateKey(std::string_view pem, std::string_view passphrase) {
  auto signer = SignerFromPEM(pem, passphrase);
  if (!signer) return Fail(Wrapf(signer.error(), "failed to parse existing private key to detect algorithm: {}"));
  return pki_utils::KeyAlgorithmOf(signer->Key.get());
}

Result<std::string> rsaKeyAlgorithm(const pki_utils::SshPublicKey& key) {
  auto numbers = pki_utils::RsaNumbers(key);
  if (!numbers) return Fail("cannot read rsa modulus from key type {}", strconv::Quote(key.Type));
  const auto& n = numbers->N;
  // Leading zero bytes are sign padding and must not count. For 257 bytes starting 00 C0, i is 1,
  // the 255 lower bytes give 2040 bits and C0 adds 8, so 2048. A modulus of zero gives 0.
  size_t i = 0;
  while (i < n.size() && n[i] == 0) i++;
  int bits = 0;
  if (i < n.size()) {
    bits = static_cast<int>((n.size() - i - 1) * 8);
    for (uint8_t top = n[i]; top != 0; top >>= 1) bits++;
  }
  return pki_utils::RsaKeyAlgorithm(bits);
}

// Reads certificates until none can be read, and returns true if at least one was added. Those
// read before a bad one stay in the pool.
bool CertPool::AppendCertsFromPEM(std::string_view pem) {
  bool added = false;
  std::shared_ptr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  for (;;) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (cert == nullptr) break;
    certs_.emplace_back(cert, X509_free);
    added = true;
  }
  // The loop ends on a failed read, whose queued error would otherwise surface in a later,
  // unrelated OpenSSL call.
  ERR_clear_error();
  return added;
}

Result<void> CertificateExpirationValidation(const CertPool* roots, std::string_view pem) {
  MORVELIN_TRY(cert, FirstCertificate(pem));
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  // Null means the system's default roots, whereas an empty pool means no roots at all, so
  // verification then fails.
  if (roots != nullptr) {
    for (const auto& c : roots->certs()) X509_STORE_add_cert(store.get(), c.get());
  } else {
    X509_STORE_set_default_paths(store.get());
  }
  std::shared_ptr<X509_STORE_CTX> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  // No intermediates are passed and only the first certificate of pem is read, so its issuers must
  // be found in the store.
  X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr);
  X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  // This is the full chain check, so an unknown issuer or a certificate not meant for TLS servers
  // fails here just as an expired one does.
  if (X509_verify_cert(ctx.get()) != 1) {
    int code = X509_STORE_CTX_get_error(ctx.get());
    return Fail(Wrapf(Error(fmt::format("x509: {}", X509_verify_cert_error_string(code))),
                      "Error while verifying certificate: {}"));
  }
  return {};
}

}  // namespace morvelin::remote::ssh
