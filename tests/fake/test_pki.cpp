// A throw-away certificate authority for TLS tests, made with the OpenSSL C API.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/testing/scratch_dir.h"
#include "fake/fake_server.h"

namespace morvelin::fake {
namespace {

// Makes a small certificate authority in memory, then a server and a client certificate signed by
// it, and hands all three out as PEM text with their keys. TestPki::Create drives the work: keys
// first, then the CA, whose name and key the two leaves need, then the PEM text and a scratch
// folder. The owning pointers release the OpenSSL objects on every early return.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

KeyPtr NewKey() { return KeyPtr(EVP_EC_gen("P-256")); }

// X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

CertPtr MakeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, bool ca,
                 const std::string& san) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the serial never needs a leading zero byte in DER and stays within 16
  // bytes: 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Starting an hour back tolerates a peer whose clock runs slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24L * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // Without an issuer the certificate names itself, so its subject must be filled in before the
  // issuer name is copied.
  X509* iss = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
  bool ok = true;
  if (ca) {
    ok &= AddExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
    ok &= AddExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok &= AddExt(cert.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
    ok &= AddExt(cert.get(), iss, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ok &= AddExt(cert.get(), iss, NID_ext_key_usage, "serverAuth,clientAuth");
    ok &= AddExt(cert.get(), iss, NID_subject_alt_name, san.c_str());
  }
  // "hash" is computed from the certificate's public key, which must be set by now.
  ok &= AddExt(cert.get(), iss, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers all the fields and extensions above.
  if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
  return cert;
}

std::string CertPem(X509* cert) {
  BIO* mem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(mem, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(mem, &data);
  // The bytes still belong to the BIO, so they are copied before it is freed.
  std::string out(data, static_cast<size_t>(len));
  BIO_free(mem);
  return out;
}

std::string KeyPem(EVP_PKEY* key) {
  BIO* mem = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  PEM_write_bio_PrivateKey(mem, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long len = BIO_get_mem_data(mem, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(mem);
  return out;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

Result<TestPki> TestPki::Create(const std::vector<std::string>& dnsNames, bool loopbackNames) {
  KeyPtr caKey = NewKey();
  KeyPtr srvKey = NewKey();
  if (!caKey || !srvKey) return Fail("test pki: key generation failed");
  CertPtr ca = MakeCert(caKey.get(), "morvelin test CA", nullptr, caKey.get(), true, "");
  if (!ca) return Fail("test pki: CA certificate failed");
  std::string san = loopbackNames ? "IP:127.0.0.1,IP:::1,DNS:localhost" : "";
  // Names "a.test" and "b.test" without the loopback ones give "DNS:a.test,DNS:b.test".
  for (const auto& n : dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + n;
  // The first DNS name is read only when the list has one.
  CertPtr srv = MakeCert(srvKey.get(), loopbackNames || dnsNames.empty() ? "127.0.0.1" : dnsNames[0].c_str(), ca.get(), caKey.get(), false, san);
  if (!srv) return Fail("test pki: server certificate failed");
  KeyPtr clientKey = NewKey();
  CertPtr client = clientKey ? MakeCert(clientKey.get(), "morvelin test client", ca.get(), caKey.get(), false,
                                        "DNS:client.test")
                             : nullptr;
  if (!client) return Fail("test pki: client certificate failed");

  TestPki pki;
  pki.dir = test_env::NewScratchFolder("mv_pki");
  if (pki.dir.empty()) return Fail("test pki: no temporary folder");
  // A shared_ptr runs its deleter even for a null pointer, so the folder goes when the last copy
  // of the TestPki does. Setting this before the writes also clears the folder when one fails. The
  // error_code overload reports a failed removal without throwing from the deleter.
  pki.cleanup_ = std::shared_ptr<void>(nullptr, [dir = pki.dir](void*) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  pki.caCertPem = CertPem(ca.get());
  pki.caKeyPem = KeyPem(caKey.get());
  pki.serverCertPem = CertPem(srv.get());
  pki.serverKeyPem = KeyPem(srvKey.get());
  pki.clientCertPem = CertPem(client.get());
  pki.clientKeyPem = KeyPem(clientKey.get());
  pki.caCertPath = pki.dir + "/ca.pem";
  pki.serverCertPath = pki.dir + "/server.pem";
  pki.serverKeyPath = pki.dir + "/server-key.pem";
  if (!WriteFile(pki.caCertPath, pki.caCertPem) || !WriteFile(pki.serverCertPath, pki.serverCertPem) ||
      !WriteFile(pki.serverKeyPath, pki.serverKeyPem)) {
    return Fail("test pki: cannot write files in {}", pki.dir);
  }
  return pki;
}

}  // namespace morvelin::fake
