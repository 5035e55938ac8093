// Test helpers of the X.509 builders: real OpenSSL keys and certificates.
#pragma once

#include <openssl/conf.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "infra/pki_utils/x509_types.h"

namespace morvelin::pki_utils::testing {

// The handle takes over the key and releases it with EVP_PKEY_free, so callers must not free it
// themselves.
inline KeyHandle Adopt(EVP_PKEY* k) { return KeyHandle(k, EVP_PKEY_free); }
inline KeyHandle GenRsa(int bits = 2048) {
  return Adopt(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}
inline KeyHandle GenEc(const char* curve) { return Adopt(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve)); }
inline KeyHandle GenEd25519() { return Adopt(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")); }

// The public half alone, as a verifier would hold it.
inline KeyHandle PublicOnly(const KeyHandle& key) {
  // A null pointer makes i2d_PUBKEY allocate the buffer, which is why OPENSSL_free follows.
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(key.get(), &der);
  // d2i_PUBKEY moves the pointer it is given; working on a copy keeps der at the start of the
  // buffer for the free.
  const unsigned char* p = der;
  KeyHandle out = Adopt(d2i_PUBKEY(nullptr, &p, n));
  OPENSSL_free(der);
  return out;
}

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;
// Holds null when the bytes do not decode, so tests should check the result.
inline X509Ptr ParseCert(ByteView der) {
  const unsigned char* p = der.data();
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())), X509_free);
}
// Encodes into an OpenSSL buffer and copies it out, so the result does not depend on x afterwards.
inline Bytes CertDER(X509* x) {
  unsigned char* der = nullptr;
  const int n = i2d_X509(x, &der);
  Bytes out(der, der + n);
  OPENSSL_free(der);
  return out;
}

// Adds an extension written in OpenSSL's configuration syntax.
inline bool AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Some syntaxes (certificate policies) need a configuration database,
  // even an empty one.
  std::unique_ptr<CONF, decltype(&NCONF_free)> conf(NCONF_new(nullptr), NCONF_free);
  // Values such as "hash" are computed from the certificate in this context, so its public key
  // must be set beforehand.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509V3_set_nconf(&ctx, conf.get());
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  // Null means the value text did not parse for this extension.
  if (ext == nullptr) return false;
  // X509_add_ext stores a copy at the end of the list, so ext is freed here whether or not it
  // succeeded.
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// The -1 and 0 append the entry as a name component of its own, so call order is name order.
inline void AddName(X509_NAME* name, int nid, const std::string& value, int type = V_ASN1_PRINTABLESTRING) {
  X509_NAME_add_entry_by_NID(name, nid, type, reinterpret_cast<const unsigned char*>(value.data()),
                             static_cast<int>(value.size()), -1, 0);
}

// A self-signed CA certificate (RSA key), with a subject key identifier and
// key usage keyCertSign and cRLSign unless `keyUsage` says otherwise.
inline X509Ptr MakeCA(const KeyHandle& key, const char* keyUsage = "critical,keyCertSign,cRLSign",
                      bool withSKI = true) {
  X509Ptr ca(X509_new(), X509_free);
  // The field counts from zero: 2 means version 3, which extensions require.
  X509_set_version(ca.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(ca.get()), 1);
  X509_NAME* name = X509_get_subject_name(ca.get());
  AddName(name, NID_organizationName, "Example");
  AddName(name, NID_commonName, "Test Root");
  // Issuer equal to subject is what makes the certificate self-issued; the name must be complete
  // by now because it is copied.
  X509_set_issuer_name(ca.get(), name);
  // Valid from now for one hour.
  X509_gmtime_adj(X509_getm_notBefore(ca.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(ca.get()), 3600);
  // Must come before the subject key identifier, which hashes this key.
  X509_set_pubkey(ca.get(), key.get());
  AddExt(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  if (keyUsage != nullptr) AddExt(ca.get(), ca.get(), NID_key_usage, keyUsage);
  if (withSKI) AddExt(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  // The signature covers the fields above, so it comes last.
  X509_sign(ca.get(), key.get(), EVP_sha256());
  return ca;
}

// The text must contain a BEGIN line. The marker has 11 characters: in "-----BEGIN
// CERTIFICATE-----" the dashes resume at 22, leaving 22 - 11 = 11 characters.
inline std::string PemBlockType(const std::string& pem) {
  const auto start = pem.find("-----BEGIN ");
  const auto end = pem.find("-----", start + 11);
  return pem.substr(start + 11, end - start - 11);
}

}  // namespace morvelin::pki_utils::testing
