// Test keys and certificates made with OpenSSL directly, independent of the
// builders under test. Header-only; included by tests alone.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/testing/scratch_dir.h"

namespace morvelin::pki_testing {

// Takes ownership of `bio`. The text is copied out before BIO_free because `p` points into the
// BIO's own buffer, which is released with it. The length comes from the BIO, so the data needs no
// closing NUL.
inline std::string BioText(BIO* bio) {
  char* p = nullptr;
  long n = BIO_get_mem_data(bio, &p);
  std::string out(p, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// Copies of a TestKey share one EVP_PKEY; the deleter given by the key-making functions below
// frees it with the last copy.
struct TestKey {
  std::shared_ptr<EVP_PKEY> pkey;

  // "RSA PRIVATE KEY" / "EC PRIVATE KEY" for those kinds, "PRIVATE KEY"
  // (PKCS#8) for others or when asked.
  std::string PrivatePem(bool pkcs8 = false) const {
    BIO* bio = BIO_new(BIO_s_mem());
    // A null cipher writes the block unencrypted, so no passphrase or callback is passed.
    if (pkcs8) PEM_write_bio_PKCS8PrivateKey(bio, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    else PEM_write_bio_PrivateKey_traditional(bio, pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return BioText(bio);
  }
  // An encrypted PKCS#8 block ("ENCRYPTED PRIVATE KEY", AES-256-CBC).
  std::string EncryptedPkcs8Pem(const std::string& passphrase) const {
    BIO* bio = BIO_new(BIO_s_mem());
    // The passphrase is handed over with its length, so OpenSSL does not ask a callback or prompt
    // for it.
    PEM_write_bio_PKCS8PrivateKey(bio, pkey.get(), EVP_aes_256_cbc(), const_cast<char*>(passphrase.c_str()),
                                  static_cast<int>(passphrase.size()), nullptr, nullptr);
    return BioText(bio);
  }
  // PKCS#1 / SEC 1 DER, or PKCS#8 DER when asked.
  std::string PrivateDer(bool pkcs8 = false) const {
    // A null pointer makes the i2d call allocate the buffer and store its address in `der`, so the
    // buffer must go back through OPENSSL_free once copied. PublicDer and TestCert::Der use the
    // same pattern.
    unsigned char* der = nullptr;
    int n = 0;
    if (pkcs8) {
      PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(pkey.get());
      n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
      PKCS8_PRIV_KEY_INFO_free(info);
    } else {
      // Ed25519 has no traditional form, so such a key comes out as PKCS#8 here even when `pkcs8`
      // is false.
      n = i2d_PrivateKey(pkey.get(), &der);
    }
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    return out;
  }
  // The DER SubjectPublicKeyInfo, the same structure that PublicPem wraps in a "PUBLIC KEY" block.
  std::string PublicDer() const {
    unsigned char* der = nullptr;
    int n = i2d_PUBKEY(pkey.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    return out;
  }
  std::string PublicPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, pkey.get());
    return BioText(bio);
  }
};

inline TestKey NewEcKey(const char* curve = "P-256") {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
  if (k == nullptr) throw std::runtime_error("EC key generation failed");
  return {std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free)};
}
inline TestKey NewRsaKey(unsigned bits = 2048) {
  // EVP_PKEY_Q_keygen is variadic and reads the RSA size as a size_t, so the cast has to stay: an
  // argument of another width would be misread.
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
  if (k == nullptr) throw std::runtime_error("RSA key generation failed");
  return {std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free)};
}
inline TestKey NewEd25519Key() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  return {std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free)};
}

struct TestCert {
  std::shared_ptr<X509> x509;
  std::string Der() const {
    unsigned char* der = nullptr;
    int n = i2d_X509(x509.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    return out;
  }
  std::string Pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x509.get());
    return BioText(bio);
  }
};

// The defaults describe an end-entity certificate valid from one hour ago until one day ahead. A
// negative notAfterOffset makes an expired one, a positive notBeforeOffset one that is not valid
// yet.
struct CertSpec {
  std::string commonName = "test";
  bool ca = false;
  long notBeforeOffset = -3600;  // seconds from now
  long notAfterOffset = 86400;
  long serial = 1;
  // subjectAltName extension text, e.g. "IP:127.0.0.1,DNS:localhost"; none when empty.
  std::string subjectAltName;
};

// A certificate for `key`, signed by `issuerKey` under `issuer`'s subject
// (self-signed when issuer is null).
inline TestCert MakeCert(const TestKey& key, const CertSpec& spec, const TestKey* issuerKey = nullptr,
                         const TestCert* issuer = nullptr) {
  X509* x = X509_new();
  // The version field counts from zero: 2 means v3, the version that carries extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), spec.serial);
  X509_gmtime_adj(X509_getm_notBefore(x), spec.notBeforeOffset);
  X509_gmtime_adj(X509_getm_notAfter(x), spec.notAfterOffset);
  X509_set_pubkey(x, key.pkey.get());
  X509_NAME* name = X509_get_subject_name(x);
  // The first -1 measures the name up to its NUL, the second appends the entry at the end, and 0
  // gives it an RDN of its own.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(spec.commonName.c_str()),
                             -1, -1, 0);
  // Must follow the CN entry: a self-signed certificate copies its own subject here, which would
  // still be empty earlier.
  X509_set_issuer_name(x, issuer != nullptr ? X509_get_subject_name(issuer->x509.get()) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer != nullptr ? issuer->x509.get() : x, x, nullptr, nullptr, 0);
  auto add = [&](int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so `ext` is still owned here and is freed next.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  };
  add(NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (spec.ca) add(NID_key_usage, "critical,keyCertSign,cRLSign,digitalSignature");
  if (!spec.subjectAltName.empty()) add(NID_subject_alt_name, spec.subjectAltName.c_str());
  // The signing key is chosen apart from the issuer name, so a chained certificate needs both
  // `issuerKey` and `issuer`.
  const TestKey& signer = issuerKey != nullptr ? *issuerKey : key;
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above.
  X509_sign(x, signer.pkey.get(), EVP_sha256());
  return {std::shared_ptr<X509>(x, X509_free)};
}

// A temporary folder of its own under TMPDIR, removed with everything in it.
class TempDir : public test_env::ScratchDir {
 public:
  TempDir() : ScratchDir("mv-pki") {}
};

// Output of a shell command, and its exit status.
inline std::pair<std::string, int> RunCommand(const std::string& cmd) {
  std::string out;
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  // Status -1 stands for a shell that could not be started, and below for one that did not exit
  // normally, such as one ended by a signal.
  if (f == nullptr) return {"", -1};
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) out.append(buf.data(), n);
  int status = pclose(f);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace morvelin::pki_testing
