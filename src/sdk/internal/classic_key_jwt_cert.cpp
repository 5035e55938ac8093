/*
 * Signs and verifies JWTs and X.509 certificates with classic keys. The operations at the end
 * resolve the key reference, fetch the key through a ClassicKeyFetcher and pick an RSA, EC or
 * ML-DSA primitive by key type. The primitives parse the key material and pass it to shared
 * helpers, signToken and verifyToken for JWTs and createCertificate for RSA and EC certificates,
 * while ML-DSA signing does its own assembly around the same unsigned certificate. That
 * certificate is built in a fixed order, because its extensions depend on the subject key and
 * names already set.
 */
#include "sdk/internal/classic_key_jwt_cert.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/pq_engines.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/jwt/jwt.h"
#include "infra/pki_utils/der.h"
#include "sdk/internal/classic_key_material.h"
#include "sdk/internal/classic_key_value.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {

using crypto_ex::ByteView;
using types::ClassicKeyActionsInput;
using types::GetClassicKeyValueInput;
using types::GetClassicKeyValueOutput;

namespace {

// The free function is part of the type, so the pointers below carry no extra state and release
// their object on every return path.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using EcSigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// The first queued OpenSSL reason, else `fallback`; the queue is cleared.
Error sslReason(std::string_view fallback) {
  // The first entry is the oldest and usually closest to the cause; the text then reads "x509:
  // signing failed: <reason>". OpenSSL keeps this queue per thread, so an entry left behind would
  // show up as the reason of a later, unrelated failure.
  unsigned long code = ERR_get_error();
  std::string reason(fallback);
  if (code != 0) {
    if (const char* r = ERR_reason_error_string(code)) reason = std::string(fallback) + ": " + r;
  }
  ERR_clear_error();
  return Error(reason);
}

// ---- JWT ----

// The key function of classic-key verification: only methods of the key's
// own family (RS for RSA keys, ES for EC keys).
jwt::Keyfunc familyKey(jwt::Key key, jwt::Family family) {
  return [key = std::move(key), family](const jwt::Token& t) -> Result<jwt::Key> {
    // The method comes from the token's own header, so whoever made the token chose it. A token
    // that names HS256 gets an error here in place of the key, and an RSA public key can't end up
    // serving as an HMAC secret.
    if (t.Method->family() != family) return Fail("unexpected signing method: {}", t.Method->Alg());
    return key;
  };
}

Result<std::string> signToken(const types::UnsignedJWT& token, const jwt::Key& key, jwt::Family family) {
  const jwt::SigningMethod* m = jwt::GetSigningMethod(token.Method);
  // An unknown method name gives null and one of the wrong family is refused too, both with the
  // same error: "ES256" with an RSA key fails before anything is signed.
  if (m == nullptr || m->family() != family) return Fail("unexpected signing method: {}", token.Method);
  types::JwtClaimsData claims = token.Claims;
  jwt::Token t = jwt::NewWithClaims(m, claims);
  // The header is emptied and refilled so that it holds the caller's fields and nothing that
  // NewWithClaims may have put there. The caller's header must therefore bring what the token
  // needs, such as "alg".
  t.Header.clear();
  for (const auto& [k, v] : token.Header) t.Header[k] = Any::Of(v);
  return t.SignedString(key);
}

// Parses into a copy of the expected claims (the token fills the rest) and
// checks them at `nowUnix`.
Result<std::string> verifyToken(const std::string& token, const types::JwtClaimsData& expected,
                                const jwt::Keyfunc& keyFunc, int64_t nowUnix) {
  types::JwtClaimsData claims = expected;
  jwt::ClaimsRef ref = jwt::ClaimsRef::Of(claims);
  // The check captures the claims by reference, so it sees the values after parsing. The local
  // copy must live until ParseWithClaims returns, and the caller's expected claims stay unchanged.
  ref.SetValid([&claims, nowUnix]() { return claims.Valid(nowUnix); });
  auto r = jwt::Parser{}.ParseWithClaims(token, ref, keyFunc);
  if (!r) return Fail(Wrapf(r.error(), "failed to parse and validate JWT. {}"));
  // Success returns the same token text that came in, not its claims.
  return token;
}

// ---- certificates ----

bool printable(std::string_view s) {
  // Takes unsigned char because isalnum is undefined for negative values, which bytes above 127
  // would be where char is signed. An empty string counts as printable.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == ' ' || c == '\'' || c == '(' || c == ')' || c == '+' || c == ',' ||
           c == '-' || c == '.' || c == '/' || c == ':' || c == '=' || c == '?' || c == '*' || c == '&';
  });
}

// The subject in the usual attribute order; several values of one
// attribute share one RDN.
Result<void> fillName(X509_NAME* name, const types::X509Name& n) {
  auto add = [&](int nid, const std::vector<std::string>& values) -> bool {
    bool first = true;
    for (const std::string& v : values) {
      // Plain text such as "Example Org" is stored as PrintableString, and a value with any other
      // character, such as an accented letter, as UTF8String.
      int type = printable(v) ? V_ASN1_PRINTABLESTRING : V_ASN1_UTF8STRING;
      // The last argument places the entry: 0 starts a new RDN and -1 joins the one before.
      // Organizations "A" and "B" thus become one RDN with two values, and the next attribute
      // starts its own.
      if (X509_NAME_add_entry_by_NID(name, nid, type, reinterpret_cast<const unsigned char*>(v.data()),
                                     static_cast<int>(v.size()), -1, first ? 0 : -1) != 1) {
        return false;
      }
      first = false;
    }
    return true;
  };
  // An empty single value becomes an empty list, so the attribute is left out and not written as
  // an empty string.
  auto one = [](const std::string& v) { return v.empty() ? std::vector<std::string>{} : std::vector<std::string>{v}; };
  // The order of these calls is the order of the encoded subject. Changing it gives a different
  // name, as names are compared RDN by RDN. The chain stops at the first failure.
  bool ok = add(NID_countryName, n.Country) && add(NID_organizationName, n.Organization) &&
            add(NID_organizationalUnitName, n.OrganizationalUnit) && add(NID_localityName, n.Locality) &&
            add(NID_stateOrProvinceName, n.Province) && add(NID_streetAddress, n.StreetAddress) &&
            add(NID_postalCode, n.PostalCode) && add(NID_serialNumber, one(n.SerialNumber)) &&
            add(NID_commonName, one(n.CommonName));
  if (!ok) return Fail(sslReason("x509: invalid subject"));
  return {};
}

std::string uriText(const types::X509URL& u) {
  std::string s;
  if (!u.Scheme.empty()) s += u.Scheme + ":";
  if (!u.Opaque.empty()) {
    s += u.Opaque;
  } else {
    if (!u.Host.empty() || (!u.Scheme.empty() && !u.OmitHost)) s += "//" + u.Host;
    // RawPath wins because it keeps the path's original escaping, which Path may have lost.
    s += u.RawPath.empty() ? u.Path : u.RawPath;
  }
  // ForceQuery keeps a bare "?" at the end of a URI whose query is empty.
  if (!u.RawQuery.empty() || u.ForceQuery) s += "?" + u.RawQuery;
  if (!u.Fragment.empty()) s += "#" + u.Fragment;
  return s;
}

// Appends one subject alternative name. The names stack owns the entry after the push and frees it
// along with itself; until then each failure path has to free what was made.
bool addGeneralName(GENERAL_NAMES* names, int type, std::string_view value) {
  GENERAL_NAME* g = GENERAL_NAME_new();
  if (g == nullptr) return false;
  if (type == GEN_IPADD) {
    unsigned char buf[16];
    std::string text(value);
    int len = 0;
    if (inet_pton(AF_INET, text.c_str(), buf) == 1) {
      len = 4;
    } else if (inet_pton(AF_INET6, text.c_str(), buf) == 1) {
      len = 16;
    }
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    if (len == 0 || os == nullptr || ASN1_OCTET_STRING_set(os, buf, len) != 1) {
      ASN1_OCTET_STRING_free(os);
      GENERAL_NAME_free(g);
      return false;
    }
    // The set0 call hands the string over to the general name, so it must not be freed separately
    // from here on. The same holds for the other branch.
    GENERAL_NAME_set0_value(g, GEN_IPADD, os);
  } else {
    ASN1_IA5STRING* s = ASN1_IA5STRING_new();
    if (s == nullptr || ASN1_STRING_set(s, value.data(), static_cast<int>(value.size())) != 1) {
      ASN1_IA5STRING_free(s);
      GENERAL_NAME_free(g);
      return false;
    }
    GENERAL_NAME_set0_value(g, type, s);
  }
  sk_GENERAL_NAME_push(names, g);
  return true;
}

// Adds the extensions in a fixed order, each one only while the earlier ones succeeded. The
// certificate must already have its subject key and subject name, since the key identifier, the
// authority choice and the critical flag are derived from them.
Result<void> addExtensions(X509* cert, X509* parent, const types::X509Certificate& t) {
  bool ok = true;
  if (t.KeyUsage != 0) {
    ASN1_BIT_STRING* ku = ASN1_BIT_STRING_new();
    for (int bit = 0; bit < 9 && ku != nullptr; ++bit) {
      // Bit n of the mask becomes bit n of the ASN.1 bit string, and key usage has nine named
      // bits, 0 to 8. A mask of 96 is 32 + 64, so bits 5 and 6 are set: certificate signing and
      // CRL signing.
      if ((t.KeyUsage & (1 << bit)) != 0) ASN1_BIT_STRING_set_bit(ku, bit, 1);
    }
    ok = ku != nullptr && X509_add1_ext_i2d(cert, NID_key_usage, ku, 1, X509V3_ADD_DEFAULT) == 1;
    ASN1_BIT_STRING_free(ku);
  }
  if (ok && t.BasicConstraintsValid) {
    BASIC_CONSTRAINTS* bc = BASIC_CONSTRAINTS_new();
    ok = bc != nullptr;
    if (ok) {
      bc->ca = t.IsCA ? 0xFF : 0;
      // A path length of 0 is ambiguous, so a flag decides: 0 with MaxPathLenZero writes a limit
      // of 0, and 0 without it writes no limit. A negative length also means no limit.
      if (t.MaxPathLen > 0 || (t.MaxPathLen == 0 && t.MaxPathLenZero)) {
        bc->pathlen = ASN1_INTEGER_new();
        ok = bc->pathlen != nullptr && ASN1_INTEGER_set(bc->pathlen, t.MaxPathLen) == 1;
      }
      ok = ok && X509_add1_ext_i2d(cert, NID_basic_constraints, bc, 1, X509V3_ADD_DEFAULT) == 1;
    }
    BASIC_CONSTRAINTS_free(bc);
  }
  // An identifier given in the template is used unchanged, for CA and other certificates alike.
  // Without one, a certificate that is not a CA gets no such extension.
  Bytes ski = t.SubjectKeyId;
  if (ok && ski.empty() && t.IsCA) {
    // A CA certificate gets the SHA-1 of its public key as key identifier.
    ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(cert);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLen = 0;
    // The digest covers the key's bits alone, not the algorithm around them, and gives 20 bytes.
    // This is the usual way to derive the identifier, so the certificates issued below can refer
    // to it.
    ok = bits != nullptr && EVP_Digest(bits->data, static_cast<size_t>(bits->length), md, &mdLen, EVP_sha1(),
                                       nullptr) == 1;
    if (ok) ski.assign(md, md + mdLen);
  }
  if (ok && !ski.empty()) {
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    ok = os != nullptr && ASN1_OCTET_STRING_set(os, ski.data(), static_cast<int>(ski.size())) == 1 &&
         X509_add1_ext_i2d(cert, NID_subject_key_identifier, os, 0, X509V3_ADD_DEFAULT) == 1;
    ASN1_OCTET_STRING_free(os);
  }
  Bytes aki = t.AuthorityKeyId;
  // The parent's own key identifier replaces the template's, so that a verifier can find the
  // issuer's key. With equal names the certificate counts as self-issued and the template's value
  // stays, even when that is empty.
  if (const ASN1_OCTET_STRING* parentSki = X509_get0_subject_key_id(parent);
      parentSki != nullptr && parentSki->length > 0 &&
      X509_NAME_cmp(X509_get_subject_name(parent), X509_get_subject_name(cert)) != 0) {
    aki.assign(parentSki->data, parentSki->data + parentSki->length);
  }
  if (ok && !aki.empty()) {
    AUTHORITY_KEYID* ak = AUTHORITY_KEYID_new();
    ok = ak != nullptr && (ak->keyid = ASN1_OCTET_STRING_new()) != nullptr &&
         ASN1_OCTET_STRING_set(ak->keyid, aki.data(), static_cast<int>(aki.size())) == 1 &&
         X509_add1_ext_i2d(cert, NID_authority_key_identifier, ak, 0, X509V3_ADD_DEFAULT) == 1;
    AUTHORITY_KEYID_free(ak);
  }
  // No extension is written when all four lists are empty, since an empty list of names is not
  // valid there.
  if (ok && (!t.DNSNames.empty() || !t.EmailAddresses.empty() || !t.IPAddresses.empty() || !t.URIs.empty())) {
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    ok = names != nullptr;
    for (const auto& d : t.DNSNames) ok = ok && addGeneralName(names, GEN_DNS, d);
    for (const auto& e : t.EmailAddresses) ok = ok && addGeneralName(names, GEN_EMAIL, e);
    for (const auto& ip : t.IPAddresses) {
      // A bad address is reported by its text and not through the general error at the end, so
      // this early return has to free the names itself.
      if (ok && !addGeneralName(names, GEN_IPADD, ip)) {
        GENERAL_NAMES_free(names);
        return Fail("x509: invalid IP address {}", ip);
      }
    }
    for (const auto& u : t.URIs) {
      if (u) ok = ok && addGeneralName(names, GEN_URI, uriText(*u));
    }
    // With an empty subject the names are the certificate's identity.
    bool critical = X509_NAME_entry_count(X509_get_subject_name(cert)) == 0;
    ok = ok && X509_add1_ext_i2d(cert, NID_subject_alt_name, names, critical ? 1 : 0, X509V3_ADD_DEFAULT) == 1;
    GENERAL_NAMES_free(names);
  }
  // A failed step leaves ok false and the later ones are skipped, so the reason reported here
  // belongs to the step that failed.
  if (!ok) return Fail(sslReason("x509: failed to encode extensions"));
  return {};
}

Result<const EVP_MD*> signatureDigest(types::X509SignatureAlgorithm alg, bool ecKey) {
  switch (alg.value) {
    case 4:
    case 5:
    case 6:
      // The key kind must fit the algorithm. Value 5 with an RSA key gives SHA-384; with an EC key
      // it leaves the switch and is reported as a mismatch. A value outside the two groups gets
      // the hash error.
      if (ecKey) break;
      return alg.value == 4 ? EVP_sha256() : alg.value == 5 ? EVP_sha384() : EVP_sha512();
    case 10:
    case 11:
    case 12:
      if (!ecKey) break;
      return alg.value == 10 ? EVP_sha256() : alg.value == 11 ? EVP_sha384() : EVP_sha512();
    default:
      return Fail("x509: cannot sign with hash function requested");
  }
  return Fail("x509: requested SignatureAlgorithm does not match private key type");
}

X509Ptr parseDer(ByteView der) {
  // Decoding moves this pointer, so it works on a local copy. Bytes that don't parse give a null
  // pointer, which callers must test.
  const unsigned char* p = der.data();
  return X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// The certificate before its signature: the template's fields, the
// parent's subject as issuer, the subject key put in place by
// `setSubjectKey`.
Result<X509Ptr> unsignedCertificate(const types::X509Certificate& t, X509* parent,
                                    const std::function<bool(X509*)>& setSubjectKey) {
  if (!t.SerialNumber) return Fail("x509: no SerialNumber given");
  BIGNUM* bnRaw = nullptr;
  // With a null target the library allocates the number, and it is put under a smart pointer right
  // after. The serial is kept as decimal text because it may be larger than a 64-bit integer.
  if (BN_dec2bn(&bnRaw, t.SerialNumber->decimal.c_str()) == 0) return Fail("x509: invalid SerialNumber");
  BnPtr serial(bnRaw);
  if (BN_is_negative(serial.get())) return Fail("x509: serial number must be positive");

  X509Ptr cert(X509_new());
  // The chain stops at the first failing call, so the subject key is set only on a certificate
  // whose other fields are in place. The library picks the time format by date, UTCTime through
  // 2049 and GeneralizedTime after that.
  bool ok = cert != nullptr && X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
            BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) != nullptr &&
            X509_set_issuer_name(cert.get(), X509_get_subject_name(parent)) == 1 &&
            ASN1_TIME_set(X509_getm_notBefore(cert.get()), t.NotBefore.UnixSeconds()) != nullptr &&
            ASN1_TIME_set(X509_getm_notAfter(cert.get()), t.NotAfter.UnixSeconds()) != nullptr &&
            setSubjectKey(cert.get());
  if (!ok) return Fail(sslReason("x509: failed to build certificate"));
  // The subject must be filled in before the extensions. Otherwise the name would still be empty
  // when they are added: alternative names would be marked critical, and the comparison with the
  // parent's name would give the wrong answer.
  MORVELIN_TRY_VOID(fillName(X509_get_subject_name(cert.get()), t.Subject));
  MORVELIN_TRY_VOID(addExtensions(cert.get(), parent, t));
  return cert;
}

Result<Bytes> derOf(X509* cert) {
  // The first call only measures. The second writes into a buffer of that size through a copy of
  // its pointer, as encoding moves the pointer to the end.
  int len = i2d_X509(cert, nullptr);
  if (len <= 0) return Fail(sslReason("x509: encoding failed"));
  Bytes der(static_cast<size_t>(len));
  unsigned char* p = der.data();
  i2d_X509(cert, &p);
  return der;
}

// Creates the certificate: the template's fields, the parent's subject as
// issuer, the subject key, signed by `signer` (whose public key must be the
// parent's).
Result<Bytes> createCertificate(const types::X509Certificate& t, const types::X509Certificate& parentRec,
                                EVP_PKEY* subjectKey, EVP_PKEY* signer, bool ecKey) {
  X509Ptr parent = parseDer(parentRec.Raw);
  if (!parent) return Fail("x509: malformed parent certificate");
  // A signature made with another key would give a certificate that doesn't verify under its
  // issuer, so the keys are compared before anything is built. The queue is cleared because a
  // failed comparison may leave entries in it.
  if (EVP_PKEY_eq(X509_get0_pubkey(parent.get()), signer) != 1) {
    ERR_clear_error();
    return Fail("x509: provided PrivateKey doesn't match parent's PublicKey");
  }
  MORVELIN_TRY(md, signatureDigest(t.SignatureAlgorithm, ecKey));
  MORVELIN_TRY(cert, unsignedCertificate(t, parent.get(),
                                         [&](X509* c) { return X509_set_pubkey(c, subjectKey) == 1; }));
  // X509_sign also fills in both algorithm fields and encodes the part to be signed, so every
  // field and extension has to be set before it.
  if (X509_sign(cert.get(), signer, md) <= 0) return Fail(sslReason("x509: signing failed"));
  return derOf(cert.get());
}

using PubkeyPtr = std::unique_ptr<X509_PUBKEY, Deleter<X509_PUBKEY, X509_PUBKEY_free>>;
using AlgorPtr = std::unique_ptr<X509_ALGOR, Deleter<X509_ALGOR, X509_ALGOR_free>>;

// The DER SubjectPublicKeyInfo of a certificate.
Bytes spkiOf(X509* cert) {
  unsigned char* der = nullptr;
  // With a null target the library allocates the output, which must go back through OPENSSL_free.
  // A failure gives empty bytes, which don't match a real public key in the caller's comparison.
  int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  if (len <= 0) return {};
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// Puts a subject key in place: through the library when it knows the
// algorithm, else as the algorithm (without parameters) and key bits given.
bool setSubjectPublicKey(X509* cert, X509_PUBKEY* spki) {
  // The returned key is borrowed from spki and must not be freed here; X509_set_pubkey makes the
  // certificate's own entry from it.
  if (EVP_PKEY* known = X509_PUBKEY_get0(spki)) return X509_set_pubkey(cert, known) == 1;
  // The failed lookup leaves its error in the queue, though an unknown algorithm is an expected
  // case. Left there, it would be named as the reason of a later failure.
  ERR_clear_error();
  ASN1_OBJECT* alg = nullptr;
  const unsigned char* bits = nullptr;
  int bitsLen = 0;
  X509_ALGOR* algor = nullptr;
  if (X509_PUBKEY_get0_param(&alg, &bits, &bitsLen, &algor, spki) != 1 || bitsLen <= 0) return false;
  int ptype = V_ASN1_UNDEF;
  X509_ALGOR_get0(nullptr, &ptype, nullptr, algor);
  // Parameters can't be carried over by the call below, so a key that has them is refused and not
  // silently changed. An EC key on an unknown curve is such a case, since its parameters name the
  // curve.
  if (ptype != V_ASN1_UNDEF) return false;
  // The bits belong to spki, while the certificate takes over the buffer it is given. It therefore
  // needs its own copy, which is freed here only if the handover fails.
  auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(bits, static_cast<size_t>(bitsLen)));
  if (copy == nullptr) return false;
  if (X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(cert), OBJ_dup(alg), V_ASN1_UNDEF, nullptr, copy, bitsLen) != 1) {
    OPENSSL_free(copy);
    return false;
  }
  return true;
}

types::X509SignatureAlgorithm mlDsaSignatureAlgorithm(const types::ClassicKeyType& keyType) {
  if (keyType == "MLDSA44") return types::kMLDSA44;
  if (keyType == "MLDSA65") return types::kMLDSA65;
  if (keyType == "MLDSA87") return types::kMLDSA87;
  // A key type not listed maps to the unknown algorithm, so a template that asks for a specific
  // one does not match it.
  return types::kUnknownSignatureAlgorithm;
}

}  // namespace

// ---- JWT primitives ----

Result<std::string> signJWTTokenWithRSAKey(ByteView material, const types::UnsignedJWT& token) {
  // The key object stays in this scope until signToken has returned, because the JWT key is made
  // from its pkey.
  MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Rsa()->ParsePrivateKey(material));
  return signToken(token, jwt::Key::FromPkeyRef(key.pkey(), true), jwt::Family::RSA);
}

Result<std::string> signJWTTokenWithECKey(ByteView material, const types::UnsignedJWT& token) {
  MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Ecdsa()->ParsePrivateKey(material));
  return signToken(token, jwt::Key::FromPkeyRef(key.pkey(), true), jwt::Family::ECDSA);
}

Result<std::string> verifyJWTTokenWithRSAKey(ByteView material, const std::string& token,
                                             const types::JwtClaimsData& expected, int64_t nowUnix) {
  // The material is the private key, from which the public part is used to verify; the JWT key is
  // made with false here and with true for signing.
  MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Rsa()->ParsePrivateKey(material));
  return verifyToken(token, expected, familyKey(jwt::Key::FromPkeyRef(key.pkey(), false), jwt::Family::RSA),
                     nowUnix);
}

Result<std::string> verifyJWTTokenWithECKey(ByteView material, const std::string& token,
                                            const types::JwtClaimsData& expected, int64_t nowUnix) {
  MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Ecdsa()->ParsePrivateKey(material));
  return verifyToken(token, expected, familyKey(jwt::Key::FromPkeyRef(key.pkey(), false), jwt::Family::ECDSA),
                     nowUnix);
}

// ---- certificate primitives ----

Result<Bytes> signPKIWithRSAKey(ByteView material, ByteView publicKeyPem, const types::X509Certificate& parent,
                                const types::X509Certificate& tmpl) {
  const crypto_ex::RsaEngine* rsa = crypto_ex::SharedCryptoAdapter().Rsa();
  // The subject key is read before the signing key, so a bad public key is reported first. It also
  // goes through the RSA engine, as the EC variant uses the EC engine for its own.
  MORVELIN_TRY(subject, rsa->ConvertPublicKeyFromPEM(publicKeyPem));
  MORVELIN_TRY(key, rsa->ParsePrivateKey(material));
  return createCertificate(tmpl, parent, subject.pkey(), key.pkey(), false);
}

Result<Bytes> signPKIWithECKey(ByteView material, ByteView publicKeyPem, const types::X509Certificate& parent,
                               const types::X509Certificate& tmpl) {
  const crypto_ex::ECDSAEngine* ec = crypto_ex::SharedCryptoAdapter().Ecdsa();
  MORVELIN_TRY(subject, ec->ConvertPublicKeyFromPEM(publicKeyPem));
  MORVELIN_TRY(key, ec->ParsePrivateKey(material));
  return createCertificate(tmpl, parent, subject.pkey(), key.pkey(), true);
}

Result<Bytes> signPKIWithMlDsaKey(ByteView material, const types::ClassicKeyType& keyType, ByteView publicKeyPem,
                                  const types::X509Certificate& parentRec, const types::X509Certificate& t) {
  std::string_view rest;
  auto block = types::DecodePem(crypto_ex::AsString(publicKeyPem), &rest);
  if (!block) return Fail("failed to decode client public key PEM");
  const auto* p = reinterpret_cast<const unsigned char*>(block->Bytes.data());
  // The key is kept as a SubjectPublicKeyInfo and not turned into a usable key, because the
  // library may not know its algorithm; setSubjectPublicKey deals with both cases.
  PubkeyPtr spki(d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(block->Bytes.size())));
  if (!spki) return Fail(Wrapf(sslReason("x509: malformed public key"), "failed to parse client public key: {}"));
  auto signer = mlDsaSigner(material, keyType);
  if (!signer) return Fail(signer.error());
  X509Ptr parent = parseDer(parentRec.Raw);
  if (!parent) return Fail("x509: malformed parent certificate");
  // The comparison is on the encoded key, not through EVP_PKEY_eq as in createCertificate, since
  // the library may have no key object for ML-DSA.
  if (spkiOf(parent.get()) != (*signer)->Public())
    return Fail("x509: provided PrivateKey doesn't match parent's PublicKey");
  // An unset algorithm is accepted and follows from the key. A set one must be the key's own: a
  // template that asks for ML-DSA-65 is refused with an MLDSA44 key.
  if (t.SignatureAlgorithm != types::kUnknownSignatureAlgorithm && t.SignatureAlgorithm != mlDsaSignatureAlgorithm(keyType))
    return Fail("x509: requested SignatureAlgorithm does not match private key type");
  MORVELIN_TRY(cert, unsignedCertificate(t, parent.get(),
                                         [&](X509* c) { return setSubjectPublicKey(c, spki.get()); }));
  // The library cannot sign with ML-DSA: the TBSCertificate it encodes is
  // signed here and the signature put in place.
  const Bytes& algId = (*signer)->AlgorithmIdentifier();
  const unsigned char* a = algId.data();
  AlgorPtr outer(d2i_X509_ALGOR(nullptr, &a, static_cast<long>(algId.size())));
  // Decoding has moved the pointer past the identifier, so it is set back before the second copy
  // is read.
  a = algId.data();
  AlgorPtr inner(d2i_X509_ALGOR(nullptr, &a, static_cast<long>(algId.size())));
  const ASN1_BIT_STRING* sigConst = nullptr;
  const X509_ALGOR* outerConst = nullptr;
  X509_get0_signature(&sigConst, &outerConst, cert.get());
  // A certificate names its algorithm twice, inside the signed part and beside the signature, and
  // the two must be equal. The library returns const pointers into the certificate, and the casts
  // allow filling those fields in place.
  auto* tbsAlg = const_cast<X509_ALGOR*>(X509_get0_tbs_sigalg(cert.get()));
  auto* outerAlg = const_cast<X509_ALGOR*>(outerConst);
  auto* sig = const_cast<ASN1_BIT_STRING*>(sigConst);
  if (!outer || !inner || tbsAlg == nullptr || outerAlg == nullptr || sig == nullptr ||
      X509_ALGOR_copy(tbsAlg, inner.get()) != 1 || X509_ALGOR_copy(outerAlg, outer.get()) != 1)
    return Fail(sslReason("x509: failed to build certificate"));
  unsigned char* tbsRaw = nullptr;
  // The signed part is encoded afresh, after the inner algorithm was set. A change to any field in
  // it after this point would make the signature invalid.
  const int tbsLen = i2d_re_X509_tbs(cert.get(), &tbsRaw);
  if (tbsLen <= 0) return Fail(sslReason("x509: encoding failed"));
  Bytes tbs(tbsRaw, tbsRaw + tbsLen);
  OPENSSL_free(tbsRaw);
  auto signature = (*signer)->Sign(tbs);
  if (!signature) return Fail(mlDsaError(keyType, signature.error()));
  if (ASN1_BIT_STRING_set(sig, signature->data(), static_cast<int>(signature->size())) != 1)
    return Fail(sslReason("x509: signing failed"));
  // The low three flag bits count the unused bits, here 0, and the flag says that this count is to
  // be used. Without it the encoder drops trailing zero bits: a signature ending in byte 0x80
  // would be written with 7 unused bits, and one ending in 0x00 would lose that byte.
  sig->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
  sig->flags |= ASN1_STRING_FLAG_BITS_LEFT;
  return derOf(cert.get());
}

Result<Bytes> verifyPKIWithMlDsaKey(ByteView material, const types::ClassicKeyType& keyType, ByteView certDer,
                                    const types::X509Certificate& parent) {
  MORVELIN_TRY(publicKey, mlDsaPublicKey(material, keyType));
  const auto* engine = crypto_ex::SharedCryptoAdapter().MlDsa();
  // The engine may be absent, which is reported as post-quantum keys not being supported in FIPS
  // mode.
  if (engine == nullptr) return Fail(mlDsaError(keyType, crypto_ex::ErrPostQuantumNotSupportedInFips()));
  // An ML-DSA key's SubjectPublicKeyInfo names its algorithm exactly as its
  // signatures do.
  auto spki = pki_utils::der::Read(publicKey);
  // If the outer read failed, an empty list stands in, so the single check below covers both a
  // broken encoding and one without parts.
  auto spkiParts = spki ? pki_utils::der::ReadAll(spki->content) : Result<std::vector<pki_utils::der::Element>>();
  if (!spkiParts || spkiParts->empty()) return Fail("x509: malformed ML-DSA public key");
  // The first part of a SubjectPublicKeyInfo is the algorithm identifier. It is copied whole, tag
  // and length included, so that it can be compared byte by byte.
  const Bytes expectedAlg((*spkiParts)[0].whole.begin(), (*spkiParts)[0].whole.end());
  return verifyPKIWithSignatureCheck(certDer, parent.Raw, [&](ByteView tbs, ByteView alg, ByteView sig) -> Result<void> {
    // Checked before the signature, so a certificate that names another ML-DSA size or adds
    // parameters is refused with its own message.
    if (!std::equal(alg.begin(), alg.end(), expectedAlg.begin(), expectedAlg.end()))
      return Fail("x509: signature algorithm does not match the issuer's key");
    return engine->Verify(publicKey, tbs, sig);
  });
}

Result<Bytes> verifyPKIWithRSAKey(ByteView material, ByteView certDer, const types::X509Certificate& parent) {
  MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Rsa()->ParsePrivateKey(material));
  (void)key;
  // The key material only has to parse as an RSA key. The check itself gets the certificate and
  // the parent's encoding, not the parsed key.
  return verifyPKI(certDer, parent.Raw);
}

Result<Bytes> verifyPKIWithECKey(ByteView material, ByteView certDer, const types::X509Certificate& parent) {
  MORVELIN_TRY(key, crypto_ex::SharedCryptoAdapter().Ecdsa()->ParsePrivateKey(material));
  (void)key;
  return verifyPKI(certDer, parent.Raw);
}

// ---- operations ----

Result<Bytes> signJWTWithClassicKey(ClientImpl& c, ClassicKeyActionsInput in) {
  // The overloads that take a client wrap it in a fetcher for the length of the call, so the logic
  // below depends on the fetcher alone.
  ClientClassicKeyFetcher f(c);
  return signJWTWithClassicKey(f, std::move(in));
}
Result<Bytes> verifyJWTWithClassicKey(ClientImpl& c, ClassicKeyActionsInput in) {
  ClientClassicKeyFetcher f(c);
  return verifyJWTWithClassicKey(f, std::move(in));
}
Result<Bytes> signPKICertWithClassicKey(ClientImpl& c, ClassicKeyActionsInput in) {
  ClientClassicKeyFetcher f(c);
  return signPKICertWithClassicKey(f, std::move(in));
}
Result<Bytes> verifyPKICertWithClassicKey(ClientImpl& c, ClassicKeyActionsInput in) {
  ClientClassicKeyFetcher f(c);
  return verifyPKICertWithClassicKey(f, std::move(in));
}

Result<Bytes> signJWTWithClassicKey(ClassicKeyFetcher& fetcher, ClassicKeyActionsInput in) {
  MORVELIN_TRY(keyId, keyReferenceWithVersion(in));
  MORVELIN_TRY(key, fetcher.GetClassicKeyValueWithCache(keyFetchInput(in)));
  // The token is built after the fetch because its content depends on the key's type, which is
  // known only then.
  MORVELIN_TRY(unsignedToken, in.ProduceJWTToken(key.KeyType));
  // Any type that is not RSA goes to the EC engine, whose parser then decides whether the material
  // can be used.
  Result<std::string> token = key.KeyType.IsRsa() ? signJWTTokenWithRSAKey(key.Value, unsignedToken)
                                                  : signJWTTokenWithECKey(key.Value, unsignedToken);
  if (!token) return std::unexpected(std::move(token).error());
  return crypto_ex::ToBytes(*token);
}

Result<Bytes> verifyJWTWithClassicKey(ClassicKeyFetcher& fetcher, ClassicKeyActionsInput in) {
  MORVELIN_TRY(keyId, keyReferenceWithVersion(in));
  // Tested before the fetch, so a request that can't succeed causes no key lookup.
  if (!in.InputData) return Fail("Cannot perform verify with key {} - no input data is specified", keyId);
  MORVELIN_TRY(key, fetcher.GetClassicKeyValueWithCache(keyFetchInput(in)));
  std::string token = crypto_ex::ToString(in.Input());
  // The clock is read once and passed down, so that the claims are checked against one moment and
  // the primitives can be called with a fixed time.
  int64_t now = Time::Now().UnixSeconds();
  Result<std::string> r = key.KeyType.IsRsa()             ? verifyJWTTokenWithRSAKey(key.Value, token, in.JwtClaims, now)
                          : key.KeyType.IsEllipticCurve() ? verifyJWTTokenWithECKey(key.Value, token, in.JwtClaims, now)
                                                          : Fail("Key {} cannot be used for verify JWT operation", keyId);
  if (!r) return std::unexpected(std::move(r).error());
  return crypto_ex::ToBytes(*r);
}

Result<Bytes> signPKICertWithClassicKey(ClassicKeyFetcher& fetcher, ClassicKeyActionsInput in) {
  MORVELIN_TRY(keyId, keyReferenceWithVersion(in));
  // Two inputs are needed: the input data is the certificate template as JSON, and the PEM holds
  // the public key that is to be certified.
  if (!in.InputData || in.PublicKeyPem.empty()) {
    return Fail("Cannot perform sign PKI operation with key {} - no input data is specified", keyId);
  }
  MORVELIN_TRY(key, fetcher.GetClassicKeyValueWithCache(keyFetchInput(in)));
  // The key's own certificate acts as the issuer: it supplies the issuer name, the authority key
  // identifier and the public key that must match.
  if (!key.KeyCertificate) {
    return Fail("Cannot perform sign PKI operation with key {} - the key has no certificate", keyId);
  }
  types::X509Certificate tmpl;
  if (!json::Unmarshal(crypto_ex::AsString(in.Input()), tmpl)) {
    return Fail("Cannot perform sign PKI operation with key {} - invalid cert template is specified", keyId);
  }
  // An algorithm in the template is kept and checked later against the key; only a missing one is
  // derived from the input and the key type.
  if (tmpl.SignatureAlgorithm == types::kUnknownSignatureAlgorithm) {
    tmpl.SignatureAlgorithm = in.DefinePKISignatureAlgorithm(key.KeyType);
  }
  if (key.KeyType.IsRsa()) return signPKIWithRSAKey(key.Value, in.PublicKeyPem, *key.KeyCertificate, tmpl);
  if (key.KeyType.IsEllipticCurve()) return signPKIWithECKey(key.Value, in.PublicKeyPem, *key.KeyCertificate, tmpl);
  if (key.KeyType.IsMlDsa())
    return signPKIWithMlDsaKey(key.Value, key.KeyType, in.PublicKeyPem, *key.KeyCertificate, tmpl);
  return Fail("Key {} cannot be used for signing PKI cert operation", keyId);
}

Result<Bytes> verifyPKICertWithClassicKey(ClassicKeyFetcher& fetcher, ClassicKeyActionsInput in) {
  MORVELIN_TRY(keyId, keyReferenceWithVersion(in));
  if (!in.InputData) {
    return Fail("Cannot verify PKI certificate with key {} - no input data is specified", keyId);
  }
  MORVELIN_TRY(key, fetcher.GetClassicKeyValueWithCache(keyFetchInput(in)));
  // Without the key's certificate there is no issuer to check against, so the operation stops here
  // for every key type.
  if (!key.KeyCertificate) {
    return Fail("Cannot verify PKI certificate since root certificate of key {} doesn't exist", keyId);
  }
  if (key.KeyType.IsRsa()) return verifyPKIWithRSAKey(key.Value, in.Input(), *key.KeyCertificate);
  if (key.KeyType.IsEllipticCurve()) return verifyPKIWithECKey(key.Value, in.Input(), *key.KeyCertificate);
  if (key.KeyType.IsMlDsa()) return verifyPKIWithMlDsaKey(key.Value, key.KeyType, in.Input(), *key.KeyCertificate);
  return Fail("Key {} cannot be used for verify PKI cert operation", keyId);
}

}  // namespace morvelin::sdk::internal
