/*
 * Reads and writes PKCS#12 containers through OpenSSL. DecodeChain checks the MAC, opens each
 * safe, sorts its bags into keys and certificates and insists on one key and at least one
 * certificate; both Parser methods build on it. Encode goes the other way: it has TrustStore or
 * PKCS12_create assemble the container, then sets the MAC and serializes. OpenSSL objects are
 * owned partly by smart pointers and partly by hand, so early returns need care, and the thread's
 * OpenSSL error queue is emptied on the way out of decoding.
 */
#include "infra/encoding_ex/certificate/pkcs12/pkcs12.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>

namespace morvelin::encoding_ex::certificate::pkcs12 {
namespace {

constexpr int kPbe = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
constexpr int kIterations = 2048;
constexpr int kSaltLength = 8;
constexpr const char* kTrustedKeyUsageOid = "2.16.840.1.113894.746875.1.1";
constexpr const char* kAnyExtendedKeyUsageOid = "2.5.29.37.0";

// Carries the free function as a template argument, so the smart pointer needs no stored function
// pointer and is built from the raw pointer alone.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using P12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;

// pop_free releases the elements along with the stack, so a bag or safe must not be freed
// separately once it has been pushed.
void FreeBags(STACK_OF(PKCS12_SAFEBAG) * s) { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }
void FreeSafes(STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); }
using BagsPtr = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), decltype(&FreeBags)>;
using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), decltype(&FreeSafes)>;

// Reports the oldest queued OpenSSL error and drops the others, so that they don't surface in a
// later, unrelated call. With an empty queue the fallback text stands alone.
Error SslFail(std::string_view fallback) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return Error(std::string(fallback));
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return Error(fmt::format("{}: {}", fallback, buf));
}

// The password as OpenSSL reads it; an empty password is also tried as
// none, as writers differ on it.
bool MacMatches(PKCS12* p12, std::string_view password, const char** pass, int* len) {
  std::string pw(password);
  if (PKCS12_verify_mac(p12, pw.c_str(), static_cast<int>(pw.size())) == 1) return true;
  // PKCS#12 key derivation treats an empty password (two zero bytes) and no password (no bytes)
  // differently. The form that matched is passed back through pass and len, since the safes and
  // keys must be decrypted with the same one.
  if (password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1) {
    *pass = nullptr;
    *len = 0;
    return true;
  }
  return false;
}

// Takes over the caller's reference to x and frees it; the result is built from a fresh DER
// encoding, whose buffer is OpenSSL's to free.
types::X509Cert Adopt(X509* x) {
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  X509_free(x);
  auto cert = types::X509Cert::ParseDER(std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(n)));
  OPENSSL_free(der);
  return std::move(*cert);
}

}  // namespace

Result<Decoded> DecodeChain(std::string_view data, std::string_view password) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  P12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(data.size())));
  ERR_clear_error();
  if (!p12) return Fail("pkcs12: invalid data");
  std::string pw(password);
  // Points into pw, which therefore has to stay alive and unchanged until the last bag is
  // decrypted.
  const char* pass = pw.c_str();
  int passLen = static_cast<int>(pw.size());
  // Checked before any safe is opened, so a wrong password gets its own error instead of showing
  // up as invalid data.
  if (!MacMatches(p12.get(), password, &pass, &passLen)) {
    ERR_clear_error();
    return Fail("pkcs12: decryption password incorrect");
  }
  SafesPtr safes(PKCS12_unpack_authsafes(p12.get()), FreeSafes);
  if (!safes) return Fail("pkcs12: invalid data");

  std::vector<EVP_PKEY*> keys;
  std::vector<types::X509Cert> certs;
  // The collected keys are raw pointers, so each return from here on must run this first, unless
  // no key has been collected.
  auto cleanup = [&] {
    for (EVP_PKEY* k : keys) EVP_PKEY_free(k);
  };
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
    int nid = OBJ_obj2nid(p7->type);
    // Plain safes are unpacked directly and encrypted ones with the password. Another content type
    // gives null and ends in the same error as a failed unpack.
    BagsPtr bags(nid == NID_pkcs7_data        ? PKCS12_unpack_p7data(p7)
                 : nid == NID_pkcs7_encrypted ? PKCS12_unpack_p7encdata(p7, pass, passLen)
                                              : nullptr,
                 FreeBags);
    if (!bags) {
      cleanup();
      ERR_clear_error();
      return Fail("pkcs12: invalid data");
    }
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
      switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
        case NID_pkcs8ShroudedKeyBag: {
          EVP_PKEY* k = nullptr;
          if (PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag) {
            // get0 lends the key info, which stays with the bag; the decrypted one in the other
            // branch is owned here and freed after conversion.
            k = EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag));
          } else {
            PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(bag, pass, passLen);
            k = info != nullptr ? EVP_PKCS82PKEY(info) : nullptr;
            PKCS8_PRIV_KEY_INFO_free(info);
          }
          if (k == nullptr) {
            cleanup();
            ERR_clear_error();
            return Fail("pkcs12: invalid data");
          }
          keys.push_back(k);
          break;
        }
        case NID_certBag:
          // get1 returns a reference of our own, which Adopt releases. A bag that gives no X.509
          // certificate is skipped, and any error it queued is cleared after the loops.
          if (X509* x = PKCS12_SAFEBAG_get1_cert(bag)) certs.push_back(Adopt(x));
          break;
        default:
          break;
      }
    }
  }
  ERR_clear_error();
  // Needs no cleanup, as there is no key to free.
  if (keys.empty()) return Fail("pkcs12: private key missing");
  if (keys.size() > 1) {
    cleanup();
    return Fail("pkcs12: expected exactly one key bag");
  }
  if (certs.empty()) {
    cleanup();
    return Fail("pkcs12: certificate missing");
  }
  // The key travels as PKCS#8 DER into the shared key record.
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(keys.front());
  unsigned char* der = nullptr;
  // n stays 0 when the conversion failed, so the one check below covers both that and a failed
  // encoding.
  int n = info != nullptr ? i2d_PKCS8_PRIV_KEY_INFO(info, &der) : 0;
  PKCS8_PRIV_KEY_INFO_free(info);
  cleanup();
  if (n <= 0) {
    ERR_clear_error();
    return Fail("pkcs12: invalid data");
  }
  auto key = types::ParsePrivateKeyDER(std::string_view(reinterpret_cast<char*>(der), static_cast<size_t>(n)));
  // Wipes the buffer before freeing it, because it holds the unencrypted private key.
  OPENSSL_clear_free(der, static_cast<size_t>(n));
  if (!key) return Fail(key.error());
  Decoded out{std::move(*key), std::move(certs.front()), {}};
  // certs is known not to be empty here, so begin() + 1 is valid; a single certificate leaves
  // CaCerts empty.
  out.CaCerts.assign(std::make_move_iterator(certs.begin() + 1), std::make_move_iterator(certs.end()));
  return out;
}

Result<void> Parser::Verify(std::string_view data, std::optional<std::string_view>) const {
  auto decoded = DecodeChain(data, password_);
  if (!decoded) return Fail(Wrapf(decoded.error(), "failed to parse pkcs12: {}"));
  std::string kind = decoded->Key.Kind();
  // Other key kinds are refused before the comparison, with a type name in the message: X25519
  // reads *ecdh.PrivateKey, the others get a star before their kind.
  if (kind != "RSA" && kind != "ECDSA" && kind != "Ed25519") {
    std::string name = kind == "X25519" ? "*ecdh.PrivateKey" : "*" + kind;
    return Fail("unknown private key type {}", name);
  }
  const auto* k = static_cast<const EVP_PKEY*>(decoded->Key.Handle());
  const EVP_PKEY* pub = X509_get0_pubkey(static_cast<const X509*>(decoded->Leaf.Handle()));
  // EVP_PKEY_eq gives 1 for a match, 0 for different keys and a negative value for differing types
  // or unsupported comparisons, hence the test against 1 rather than for non-zero.
  int eq = pub != nullptr ? EVP_PKEY_eq(k, pub) : 0;
  ERR_clear_error();
  if (eq != 1) return Fail("private key does not match certificate");
  return {};
}

Result<std::vector<types::CertificateInfo>> Parser::ParseChain(std::string_view data) const {
  MORVELIN_TRY(decoded, DecodeChain(data, password_));
  std::vector<types::X509Cert> chain;
  // The leaf goes first, so the resulting infos start with it and the CA certificates follow in
  // container order.
  chain.push_back(std::move(decoded.Leaf));
  for (auto& c : decoded.CaCerts) chain.push_back(std::move(c));
  return InfosOf(chain);
}

namespace {

// Prints the subject in RFC 2253 form, but with ESC_MSB removed, so non-ASCII letters stay UTF-8
// instead of becoming backslash escapes. The text is copied out before BIO_free, as p points into
// the BIO's own memory.
std::string SubjectText(X509* x) {
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, X509_get_subject_name(x), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* p = nullptr;
  long n = BIO_get_mem_data(bio, &p);
  std::string out(p, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// Casts const away for OpenSSL calls that take a plain pointer. Ownership stays with the X509Cert,
// so the result must not be freed.
X509* Raw(const types::X509Cert& c) { return static_cast<X509*>(const_cast<void*>(c.Handle())); }

// A trust store: every certificate in its own bag, marked as trusted for any
// usage, all in one encrypted safe.
Result<PKCS12*> TrustStore(const std::vector<types::X509Cert>& certs, const char* pass) {
  STACK_OF(PKCS12_SAFEBAG)* raw = nullptr;
  BagsPtr bags(nullptr, FreeBags);
  std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>> anyUsage(OBJ_txt2obj(kAnyExtendedKeyUsageOid, 1));
  for (const auto& cert : certs) {
    // The first call creates the stack and stores it in raw; later calls push onto the same one.
    // bags has to let go before it is reset, because resetting it to the pointer it already holds
    // would free the live stack.
    PKCS12_SAFEBAG* bag = PKCS12_add_cert(&raw, Raw(cert));
    (void)bags.release();
    bags.reset(raw);
    if (bag == nullptr) return Fail(SslFail("pkcs12: failed to add certificate"));
    std::string name = SubjectText(Raw(cert));
    // With length -1 the value is taken as an ASN1_OBJECT rather than as raw bytes, and the
    // attribute gets its own copy.
    if (PKCS12_add_friendlyname_utf8(bag, name.c_str(), static_cast<int>(name.size())) != 1 ||
        PKCS12_add1_attr_by_txt(bag, kTrustedKeyUsageOid, V_ASN1_OBJECT,
                                reinterpret_cast<const unsigned char*>(anyUsage.get()), -1) != 1)
      return Fail(SslFail("pkcs12: failed to add certificate attributes"));
  }
  SafesPtr safes(sk_PKCS7_new_null(), FreeSafes);
  // Length -1 has OpenSSL measure the password itself, and the null salt has it generate a random
  // one of the given length.
  PKCS7* p7 = PKCS12_pack_p7encdata(kPbe, pass, -1, nullptr, kSaltLength, kIterations, bags.get());
  if (p7 == nullptr || sk_PKCS7_push(safes.get(), p7) <= 0) return Fail(SslFail("pkcs12: failed to encrypt certificates"));
  PKCS12* p12 = PKCS12_add_safes(safes.get(), 0);
  if (p12 == nullptr) return Fail(SslFail("pkcs12: failed to assemble"));
  return p12;
}

}  // namespace

Result<std::string> Encode(const std::vector<types::X509Cert>& certs, const types::PrivateKey* key,
                           std::string_view password) {
  if (certs.empty()) return Fail("no certificates provided to encode");
  std::string pw(password);
  PKCS12* made = nullptr;
  if (key == nullptr) {
    MORVELIN_TRY(p12, TrustStore(certs, pw.c_str()));
    made = p12;
  } else {
    // Frees the stack but not its elements, unlike FreeBags: these certificates still belong to
    // the caller's vector.
    auto freeStack = [](STACK_OF(X509) * s) { sk_X509_free(s); };
    std::unique_ptr<STACK_OF(X509), decltype(freeStack)> ca(sk_X509_new_null(), freeStack);
    // Starts at 1 because the first certificate is passed to PKCS12_create separately, as the one
    // belonging to the key.
    for (size_t i = 1; i < certs.size(); ++i) sk_X509_push(ca.get(), Raw(certs[i]));
    auto* pkey = static_cast<EVP_PKEY*>(const_cast<void*>(key->Handle()));
    // No MAC here: it is set below with SHA-1, which OpenSSL 3 no longer
    // picks by default.
    made = PKCS12_create(pw.c_str(), nullptr, pkey, Raw(certs.front()), ca.get(), kPbe, kPbe, kIterations, -1, 0);
    if (made == nullptr) return Fail(SslFail("pkcs12: failed to encode"));
  }
  P12Ptr p12(made);
  // Has to follow assembly, since the MAC is computed over the finished contents; both branches
  // arrive here without one.
  if (PKCS12_set_mac(p12.get(), pw.c_str(), -1, nullptr, kSaltLength, 1, EVP_sha1()) != 1)
    return Fail(SslFail("pkcs12: failed to set MAC"));
  unsigned char* der = nullptr;
  int n = i2d_PKCS12(p12.get(), &der);
  if (n <= 0) return Fail(SslFail("pkcs12: failed to encode"));
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  return out;
}

}  // namespace morvelin::encoding_ex::certificate::pkcs12
