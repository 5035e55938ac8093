/*
 * Carries keys, addresses and issuer data between OpenSSL or socket-library forms and the plain
 * records of the X.509 builders. Keys travel as shared handles with a reference of their own, and
 * KeySigner signs with such a handle. DigestFor prepares the input that Sign expects, so both must
 * be given the same optional hash. ParentFromDER reduces an issuer certificate to the fields a
 * child needs. OpenSSL failures come back as failed Results.
 */
#include "infra/pki_utils/x509_types.h"

#include <arpa/inet.h>

#include <algorithm>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/rsa.h"

namespace morvelin::pki_utils {

namespace {

// Null marks a hash that Sign does not support; Sign checks for it before using the result.
const EVP_MD* MdOf(crypto_ex::Hash h) {
  switch (h) {
    case crypto_ex::Hash::MD5: return EVP_md5();
    case crypto_ex::Hash::SHA1: return EVP_sha1();
    case crypto_ex::Hash::SHA224: return EVP_sha224();
    case crypto_ex::Hash::SHA256: return EVP_sha256();
    case crypto_ex::Hash::SHA384: return EVP_sha384();
    case crypto_ex::Hash::SHA512: return EVP_sha512();
    default: return nullptr;
  }
}

struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// OpenSSL's key-usage bits in the numbering of templates.
int KeyUsageFromOpenSSL(uint32_t ku) {
  // The two numberings order their bits differently, so each is mapped singly. Certificate signing
  // (0x04) with CRL signing (0x02) gives 32 | 64 = 96.
  static const std::pair<uint32_t, int> map[] = {
      {KU_DIGITAL_SIGNATURE, 1}, {KU_NON_REPUDIATION, 2}, {KU_KEY_ENCIPHERMENT, 4},
      {KU_DATA_ENCIPHERMENT, 8}, {KU_KEY_AGREEMENT, 16},  {KU_KEY_CERT_SIGN, 32},
      {KU_CRL_SIGN, 64},         {KU_ENCIPHER_ONLY, 128}, {KU_DECIPHER_ONLY, 256},
  };
  int bits = 0;
  for (const auto& [ossl, ours] : map) {
    if (ku & ossl) bits |= ours;
  }
  return bits;
}

}  // namespace

std::optional<Bytes> ParseIP(std::string_view text) {
  const std::string s(text);
  Bytes out(16);
  if (inet_pton(AF_INET, s.c_str(), out.data()) == 1) {
    out.resize(4);
    return out;
  }
  if (inet_pton(AF_INET6, s.c_str(), out.data()) == 1) return out;
  return std::nullopt;
}

// The result is a view into the same bytes as `ip`, so it is valid only as long as they are.
ByteView UnmapIPv4(ByteView ip) {
  static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (ip.size() == 16 && std::equal(ip.begin(), ip.begin() + 12, kMappedPrefix)) return ip.subspan(12);
  return ip;
}

std::string IPString(ByteView ip) {
  char buf[INET6_ADDRSTRLEN] = {};
  ip = UnmapIPv4(ip);
  if (ip.size() == 4) {
    inet_ntop(AF_INET, ip.data(), buf, sizeof buf);
    return buf;
  }
  if (ip.size() == 16) {
    inet_ntop(AF_INET6, ip.data(), buf, sizeof buf);
    return buf;
  }
  // Other lengths are shown rather than refused: bytes 01 02 03 give "?010203", and an empty
  // address gives "?" before the encoding of no bytes.
  return "?" + crypto_ex::HexEncode(ip);
}

KeyHandle ShareKey(evp_pkey_st* pkey) {
  if (pkey == nullptr) return nullptr;
  // The handle's deleter drops one reference, so one is added first; the caller's own reference
  // stays untouched. KeyOf relies on this to let a handle outlive the key object it came from.
  EVP_PKEY_up_ref(pkey);
  return KeyHandle(pkey, EVP_PKEY_free);
}

KeyHandle KeyOf(const crypto_ex::RsaPublicKey& key) { return ShareKey(key.pkey()); }
KeyHandle KeyOf(const crypto_ex::EcdsaPublicKey& key) { return ShareKey(key.pkey()); }

Result<KeyHandle> ParsePKIXPublicKey(ByteView der) {
  auto key = crypto_ex::internal::ParseSpki(der);
  if (!key) return Fail("x509: malformed public key");
  return key;
}

Result<Bytes> MarshalPKIXPublicKey(const KeyHandle& key) {
  if (!key) return Fail("x509: no public key");
  return crypto_ex::internal::EncodeSpki(key.get());
}

Bytes DigestFor(const std::optional<crypto_ex::Hash>& hash, ByteView data) {
  // Without a hash the message passes through whole, which is what the Ed25519 branch of Sign
  // takes.
  if (!hash) return Bytes(data.begin(), data.end());
  return crypto_ex::HashData(*hash, data);
}

Result<Bytes> KeySigner::Sign(ByteView digest, const SignerOpts& opts) const {
  if (!key_) return Fail("x509: signer has no private key");
  const int type = EVP_PKEY_get_base_id(key_.get());
  if (type == EVP_PKEY_ED25519) {
    if (opts.HashFunc) return Fail("ed25519: expected opts.HashFunc() zero (unhashed message)");
    std::unique_ptr<EVP_MD_CTX, CtxFree> md(EVP_MD_CTX_new());
    size_t len = 64;
    Bytes sig(len);
    // The null digest type is required: Ed25519 hashes internally and signs the message in a
    // single call. Its signatures are 64 bytes long.
    if (!md || EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(md.get(), sig.data(), &len, digest.data(), digest.size()) != 1) {
      return Fail(crypto_ex::internal::SslError("ed25519: signing failed"));
    }
    sig.resize(len);
    return sig;
  }
  if (!opts.HashFunc) return Fail("x509: a digest is required for this key");
  const EVP_MD* mdType = MdOf(*opts.HashFunc);
  if (mdType == nullptr) return Fail("x509: unsupported hash function");
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
  // Naming the hash lets OpenSSL check the digest's length and, for PKCS #1 v1.5, put the hash
  // identifier into the signed block. The data is not hashed again.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_signature_md(ctx.get(), mdType) != 1) {
    return Fail(crypto_ex::internal::SslError("x509: signing failed"));
  }
  if (type == EVP_PKEY_RSA) {
    const int pad = opts.PSS ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING;
    // The padding mode is set before the salt length, which applies to PSS alone. With SHA-256 the
    // salt is 32 bytes.
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), pad) != 1 ||
        (opts.PSS && EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_DIGEST) != 1)) {
      return Fail(crypto_ex::internal::SslError("x509: signing failed"));
    }
  } else if (type != EVP_PKEY_EC) {
    return Fail("x509: only RSA, ECDSA and Ed25519 keys supported");
  }
  size_t len = 0;
  // The call without a buffer asks only for the largest possible size. A DER ECDSA signature
  // varies in length, for P-256 up to 72 bytes and often 70 or 71, so the buffer is cut to the
  // written length after the second call.
  if (EVP_PKEY_sign(ctx.get(), nullptr, &len, digest.data(), digest.size()) != 1) {
    return Fail(crypto_ex::internal::SslError("x509: signing failed"));
  }
  Bytes sig(len);
  if (EVP_PKEY_sign(ctx.get(), sig.data(), &len, digest.data(), digest.size()) != 1) {
    return Fail(crypto_ex::internal::SslError("x509: signing failed"));
  }
  sig.resize(len);
  return sig;
}

Result<CertificateTemplate> ParentFromDER(ByteView der) {
  // d2i_X509 moves the pointer it is given past the parsed bytes, hence the separate variable.
  const unsigned char* p = der.data();
  std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())),
                                                   X509_free);
  if (!cert) return Fail(crypto_ex::internal::SslError("x509: malformed certificate"));
  CertificateTemplate out;
  unsigned char* name = nullptr;
  const int n = i2d_X509_NAME(X509_get_subject_name(cert.get()), &name);
  if (n < 0) return Fail(crypto_ex::internal::SslError("x509: malformed subject"));
  out.RawSubject.assign(name, name + n);
  OPENSSL_free(name);
  // The returned string still belongs to the certificate, so its bytes are copied. Without the
  // extension SubjectKeyId stays empty.
  if (const ASN1_OCTET_STRING* ski = X509_get0_subject_key_id(cert.get())) {
    out.SubjectKeyId.assign(ski->data, ski->data + ski->length);
  }
  // For a certificate without the extension X509_get_key_usage returns all bits set, which would
  // map to 511, every usage. The flag check leaves KeyUsage at 0 instead.
  if (X509_get_extension_flags(cert.get()) & EXFLAG_KUSAGE) {
    out.KeyUsage = KeyUsageFromOpenSSL(X509_get_key_usage(cert.get()));
  }
  return out;
}

}  // namespace morvelin::pki_utils
