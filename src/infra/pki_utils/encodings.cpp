#include "infra/pki_utils/encodings.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <array>
#include <ctime>
#include <memory>

#include "core/gotime.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/pki_utils/openpgp_public.h"
#include "infra/pki_utils/ssh_public_key.h"

namespace morvelin::pki_utils {
namespace {

using crypto_ex::AsBytes;

enum class Family { Aes, Rsa, Ec, Gpg, MlDsa, MlKem, Unknown };

Family FamilyOf(std::string_view t) {
  static constexpr std::array<std::string_view, 6> kAes = {"AES128GCM", "AES256GCM", "AES128SIV",
                                                           "AES256SIV", "AES128CBC", "AES256CBC"};
  for (auto a : kAes)
    if (t == a) return Family::Aes;
  if (t == "RSA1024" || t == "RSA2048" || t == "RSA3072" || t == "RSA4096") return Family::Rsa;
  if (t == "EC224" || t == "EC256" || t == "EC384" || t == "EC521") return Family::Ec;
  if (t == "GPGRSA1024" || t == "GPGRSA2048" || t == "GPGRSA3072" || t == "GPGRSA4096" || t == "GPGEd25519" ||
      t == "GPG")
    return Family::Gpg;
  if (t == "MLDSA44" || t == "MLDSA65" || t == "MLDSA87") return Family::MlDsa;
  if (t == "MLKEM768" || t == "MLKEM1024" || t == "MLKEM768X25519") return Family::MlKem;
  return Family::Unknown;
}

std::string_view AsText(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

std::string PrivateText(const Bytes& value, std::string_view keyType) {
  switch (FamilyOf(keyType)) {
    case Family::Aes:
    case Family::MlKem:
      return urlx::Base64StdEncode(AsText(value));
    case Family::Rsa:
      return types::EncodePem("RSA PRIVATE KEY", AsText(value));
    case Family::Ec:
      return types::EncodePem("EC PRIVATE KEY", AsText(value));
    case Family::Gpg:
      return std::string(AsText(value));
    case Family::MlDsa:
      return types::EncodePem("PRIVATE KEY", AsText(value));
    case Family::Unknown:
      break;
  }
  return "";
}

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The SubjectPublicKeyInfo of the first PEM block of `pem`, when it is one.
PkeyPtr PublicKeyFromPem(std::string_view pem) {
  std::string_view rest;
  auto block = types::DecodePem(pem, &rest);
  if (!block) return {nullptr, EVP_PKEY_free};
  const auto* p = reinterpret_cast<const unsigned char*>(block->Bytes.data());
  EVP_PKEY* k = d2i_PUBKEY(nullptr, &p, static_cast<long>(block->Bytes.size()));
  ERR_clear_error();
  return {k, EVP_PKEY_free};
}

Result<Time> AsnTime(const ASN1_TIME* t) {
  struct tm tm {};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) {
    ERR_clear_error();
    return Fail("x509: malformed validity");
  }
  return Time::Unix(timegm(&tm));
}

std::string SerialDecimal(const X509* x) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
  if (bn == nullptr) return "";
  char* dec = BN_bn2dec(bn);
  std::string out = dec != nullptr ? dec : "";
  OPENSSL_free(dec);
  BN_free(bn);
  return out;
}

const X509* Raw(const types::X509Cert& c) { return static_cast<const X509*>(c.Handle()); }

}  // namespace

bool isValidDERCertificate(std::string_view text) {
  auto der = urlx::Base64StdDecode(text);
  return der && types::X509Cert::ParseDER(*der).has_value();
}

Result<std::string> getCertByFormat(std::string_view certificate, std::string_view format) {
  if (format == "der") {
    auto der = PemToDer(certificate);
    if (!der) return Fail("couldn't parse certificate as der format: {}", der.error().Message());
    return *der;
  }
  if (format == "pem") {
    auto pem = urlx::Base64StdDecode(certificate);
    if (!pem) return Fail("couldn't parse certificate as pem format: {}", pem.error().Message());
    return *pem;
  }
  return std::string();
}

Result<EncodedClassicKey> EncodeClassicKeyValue(const types::GetClassicKeyValueOutput& value, bool exportPublic) {
  EncodedClassicKey out;
  if (exportPublic && !value.Value.empty()) {
    out.Key = PemEncodePublicKey(AsText(value.Value), value.KeyType);
  } else {
    out.Key = PrivateText(value.Value, value.KeyType);
  }
  if (!value.KeyCertificate) return out;
  if (auto der = urlx::Base64StdDecode(value.Certificate)) {
    if (auto cert = types::X509Cert::ParseDER(*der)) {
      out.Certificate = types::EncodePem("CERTIFICATE", AsText(cert->Raw()));
      return out;
    }
  }
  MORVELIN_TRY(cert, getCertByFormat(value.Certificate, value.CertificateFormat));
  out.Certificate = std::move(cert);
  return out;
}

std::string PemEncodePublicKey(std::string_view publicKey, std::string_view keyType) {
  switch (FamilyOf(keyType)) {
    case Family::Rsa:
    case Family::Ec:
    case Family::MlDsa:
      return types::EncodePem("PUBLIC KEY", publicKey);
    case Family::Gpg:
      if (publicKey.find("PGP PUBLIC KEY BLOCK") != std::string_view::npos) return std::string(publicKey);
      return types::EncodePem("PGP PUBLIC KEY BLOCK", publicKey);
    case Family::MlKem:
      return urlx::Base64StdEncode(publicKey);
    case Family::Aes:
    case Family::Unknown:
      break;
  }
  return "";
}

Result<std::string> ConvertPublicKeyToSSH(std::string_view publicKey, std::string_view keyType) {
  switch (FamilyOf(keyType)) {
    case Family::Rsa: {
      MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Rsa()->ConvertPublicKeyFromPEM(AsBytes(publicKey)));
      return ConvertRawKeyToSshKey(key.pkey());
    }
    case Family::Ec: {
      // P-224 keys are read here too, so that they reach the SSH encoder
      // and fail there with its message; the engine knows only the curves
      // it signs with.
      if (PkeyPtr key = PublicKeyFromPem(publicKey); key && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_EC)
        return ConvertRawKeyToSshKey(key.get());
      MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Ecdsa()->ConvertPublicKeyFromPEM(AsBytes(publicKey)));
      return ConvertRawKeyToSshKey(key.pkey());
    }
    case Family::Gpg: {
      MORVELIN_TRY(key, ReadArmoredPrimaryPublicKey(publicKey));
      if (!key.Key) return Fail("failed to create SSH key: ssh: unsupported key type {}", key.GoTypeName);
      return ConvertRawKeyToSshKey(key.Key.get());
    }
    default:
      return std::string();
  }
}

Result<std::string> ConvertRawKeyToSshKey(const evp_pkey_st* publicKey) {
  auto blob = MarshalSshPublicKey(publicKey);
  if (!blob) return Fail(Wrapf(blob.error(), "failed to create SSH key: {}"));
  return blob->first + " " + urlx::Base64StdEncode(AsText(blob->second));
}

Result<Bytes> hashRsaPublicKey(const evp_pkey_st* publicKey) {
  unsigned char* der = nullptr;
  int n = publicKey != nullptr ? i2d_PUBKEY(const_cast<EVP_PKEY*>(publicKey), &der) : -1;
  if (n <= 0) {
    ERR_clear_error();
    return Fail("Unable to hash key: x509: unsupported public key type");
  }
  Bytes digest(SHA256_DIGEST_LENGTH);
  SHA256(der, static_cast<size_t>(n), digest.data());
  OPENSSL_free(der);
  return digest;
}

std::string SignerTypeName(const Signer* signer) {
  if (signer == nullptr) return "<nil>";
  const auto* held = dynamic_cast<const KeySigner*>(signer);
  if (held == nullptr) return "*pki_utils.Signer";
  const EVP_PKEY* k = held->PrivateKey().get();
  if (k == nullptr) return "<nil>";
  switch (EVP_PKEY_get_base_id(k)) {
    case EVP_PKEY_RSA:
      return "*rsa.PrivateKey";
    case EVP_PKEY_EC:
      return "*ecdsa.PrivateKey";
    case EVP_PKEY_ED25519:
      return "ed25519.PrivateKey";
    case EVP_PKEY_X25519:
      return "*ecdh.PrivateKey";
    default:
      return fmt::format("*{}", OBJ_nid2sn(EVP_PKEY_get_base_id(k)));
  }
}

Result<std::string> getPEMFromSigner(const Signer& signer) {
  const auto* held = dynamic_cast<const KeySigner*>(&signer);
  EVP_PKEY* k = held != nullptr ? held->PrivateKey().get() : nullptr;
  int id = k != nullptr ? EVP_PKEY_get_base_id(k) : 0;
  if (id != EVP_PKEY_RSA && id != EVP_PKEY_EC) return Fail("unsupported key type: {}", SignerTypeName(&signer));
  unsigned char* der = nullptr;
  int n = i2d_PrivateKey(k, &der);
  ERR_clear_error();
  if (n <= 0) {
    if (id == EVP_PKEY_RSA) return Fail("failed to marshal RSA private key");
    return Fail("failed to marshal ECDSA private key: x509: unknown elliptic curve");
  }
  std::string pem = types::EncodePem(id == EVP_PKEY_RSA ? "RSA PRIVATE KEY" : "EC PRIVATE KEY",
                                     std::string_view(reinterpret_cast<const char*>(der), static_cast<size_t>(n)));
  OPENSSL_clear_free(der, static_cast<size_t>(n));
  return pem;
}

Result<void> VerifyPemKeyPair(std::string_view privatePem, std::string_view publicPem) {
  const auto& adapter = crypto_ex::SharedCryptoAdapter();
  if (auto rsa = adapter.Rsa()->ConvertPrivateKeyFromPEM(AsBytes(privatePem))) {
    auto pub = adapter.Rsa()->ConvertPublicKeyFromPEM(AsBytes(publicPem));
    if (!pub) return Fail("failed to verify. unsupported algorithm");
    if (EVP_PKEY_eq(rsa->pkey(), pub->pkey()) != 1) {
      ERR_clear_error();
      return Fail("rsa public key is not derived from the provided private key");
    }
    return {};
  }
  auto ec = adapter.Ecdsa()->ConvertPrivateKeyFromPEM(AsBytes(privatePem));
  if (!ec) return Fail("failed to parse ec private key");
  auto pub = adapter.Ecdsa()->ConvertPublicKeyFromPEM(AsBytes(publicPem));
  if (!pub) return Fail("failed to parse ec public key");
  if (EVP_PKEY_eq(ec->pkey(), pub->pkey()) != 1) {
    ERR_clear_error();
    return Fail("ec public key is not derived from the provided private key");
  }
  return {};
}

Result<std::string> ExtractPrivateKeyBytes(std::string_view base64Pem) {
  auto pem = urlx::Base64StdDecode(base64Pem);
  if (!pem) return Fail("failed to decode pem");
  const auto& adapter = crypto_ex::SharedCryptoAdapter();
  if (adapter.Rsa()->ConvertPrivateKeyFromPEM(AsBytes(*pem)) ||
      adapter.Ecdsa()->ConvertPrivateKeyFromPEM(AsBytes(*pem)))
    return *pem;
  return Fail("failed to extract private key. unsupported alg");
}

Result<void> ValidateCertificateChain(std::string_view chain, bool anyUsage) {
  MORVELIN_TRY(certs, parseCertificateChain(chain));
  return verifyCertificateChain(certs, anyUsage);
}

Result<std::vector<types::X509Cert>> parseCertificateChain(std::string_view chain) {
  std::vector<types::X509Cert> certs;
  // Any PEM text is read block by block, so that a text of other blocks only
  // (a private key) reports that it holds no certificate.
  if (chain.find("-----BEGIN ") != std::string_view::npos) {
    std::string_view rest = chain;
    while (auto block = types::DecodePem(rest, &rest)) {
      if (block->Type != "CERTIFICATE") continue;
      auto cert = types::X509Cert::ParseDER(block->Bytes);
      if (!cert) return Fail("failed to parse certificate: {}", cert.error().Message());
      certs.push_back(std::move(*cert));
    }
  } else if (auto cert = types::X509Cert::ParseDER(chain)) {
    certs.push_back(std::move(*cert));
  } else {
    auto der = urlx::Base64StdDecode(chain);
    if (!der) return Fail("invalid certificate, failed to decode base64 string: {}", der.error().Message());
    auto decoded = types::X509Cert::ParseDER(*der);
    if (!decoded)
      return Fail("invalid certificate, failed to decode base64 string: {}", decoded.error().Message());
    certs.push_back(std::move(*decoded));
  }
  if (certs.empty()) return Fail("no certificates found");
  return certs;
}

// The first certificate must be within its validity period and must chain to
// the last one through the ones between: a signature that does not verify,
// an issuer that is missing or not allowed to sign, an intermediate or root
// outside its validity period, or a required usage that is absent fails the
// check. Critical extensions the library does not know are not held against
// the chain.
Result<void> verifyCertificateChain(const std::vector<types::X509Cert>& certs, bool anyUsage) {
  if (certs.empty()) return Fail("no certificates found");
  const X509* leaf = Raw(certs.front());
  // Validity is judged at the program's own time, the one its certificates
  // are issued at (OpenSSL's own reading of the clock can lag it into the
  // previous second).
  time_t now = static_cast<time_t>(Time::Now().UnixSeconds());
  if (X509_cmp_time(X509_get0_notBefore(leaf), &now) >= 0 || X509_cmp_time(X509_get0_notAfter(leaf), &now) <= 0) {
    ERR_clear_error();
    return Fail("certificate has expired");
  }
  // A lone certificate is its own trust anchor: with any usage allowed there
  // is nothing more to check (and no key to load, which matters for key
  // kinds the library does not know, such as ML-DSA).
  if (certs.size() == 1 && anyUsage) return {};

  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  auto freeStack = [](STACK_OF(X509) * s) { sk_X509_free(s); };
  std::unique_ptr<STACK_OF(X509), decltype(freeStack)> intermediates(sk_X509_new_null(), freeStack);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  if (!store || !intermediates || !ctx) return Fail("x509: out of memory");
  X509_STORE_add_cert(store.get(), const_cast<X509*>(Raw(certs.back())));
  for (size_t i = 1; i + 1 < certs.size(); ++i) sk_X509_push(intermediates.get(), const_cast<X509*>(Raw(certs[i])));
  if (X509_STORE_CTX_init(ctx.get(), store.get(), const_cast<X509*>(leaf), intermediates.get()) != 1) {
    ERR_clear_error();
    return Fail("x509: out of memory");
  }
  X509_STORE_CTX_set_flags(ctx.get(),
                           X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_IGNORE_CRITICAL);
  if (!anyUsage) X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
  X509_STORE_CTX_set_time(ctx.get(), 0, now);
  int ok = X509_verify_cert(ctx.get());
  int err = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  if (ok == 1) return {};
  switch (err) {
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return Fail("x509: certificate is not authorized to sign other certificates");
    case X509_V_ERR_INVALID_PURPOSE:
      return Fail("x509: certificate specifies an incompatible key usage");
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return Fail("x509: certificate has expired or is not yet valid");
    default:
      return Fail("x509: certificate signed by unknown authority");
  }
}

Result<std::string> DerToPem(std::string_view der) { return types::EncodePem("CERTIFICATE", der); }

Result<std::string> PemToDer(std::string_view base64Pem) {
  if (base64Pem.empty()) return std::string();
  auto pem = urlx::Base64StdDecode(base64Pem);
  if (!pem) return Fail("failed to decode base64 string: {}", pem.error().Message());
  std::string_view rest;
  auto block = types::DecodePem(*pem, &rest);
  if (!block || block->Type != "CERTIFICATE") return Fail("failed to decode PEM block containing certificate");
  return urlx::Base64StdEncode(block->Bytes);
}

std::string decodeBase64(std::string_view text) {
  auto once = urlx::Base64StdDecode(text);
  if (!once) return std::string(text);
  std::string_view rest;
  if (types::DecodePem(*once, &rest)) return *once;
  if (auto twice = urlx::Base64StdDecode(*once)) return *twice;
  return *once;
}

Result<NotAfterAndSerial> GetNotAfterAndSerialFromCertificate(std::string_view certificate) {
  if (certificate.empty()) return NotAfterAndSerial{};
  auto certs = parseCertificateChain(decodeBase64(certificate));
  if (!certs)
    return Fail("failed to parse certificate for not after and serial number with error: {}",
                certs.error().Message());
  const X509* x = Raw(certs->front());
  auto notAfter = AsnTime(X509_get0_notAfter(x));
  if (!notAfter)
    return Fail("failed to parse certificate for not after and serial number with error: {}",
                notAfter.error().Message());
  return NotAfterAndSerial{*notAfter, SerialDecimal(x)};
}

}  // namespace morvelin::pki_utils
