// Certificate helpers of the client: appending a parent, verifying against a
// parent as the only trust anchor.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "core/gotime.h"
#include "sdk/internal/client_impl.h"

namespace morvelin::sdk::internal {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

struct CertSpec {
  const char* cn = "leaf";
  bool ca = false;
  const char* eku = nullptr;  // extended key usage, none when null
  long notBefore = -3600;     // seconds from now
  long notAfter = 3600;
  int64_t validFrom = 0;  // when set: the start of validity, in Unix seconds
};

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for key, signed by issuer (self-signed when null).
CertPtr makeCert(EVP_PKEY* key, const CertSpec& spec, X509* issuer = nullptr, EVP_PKEY* issuerKey = nullptr) {
  CertPtr cert(X509_new());
  X509_set_version(cert.get(), 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  if (spec.validFrom != 0) {
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), static_cast<time_t>(spec.validFrom));
  } else {
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.notBefore);
  }
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.notAfter);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.cn), -1, -1, 0);
  X509* iss = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
  addExt(cert.get(), iss, NID_basic_constraints, spec.ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  if (spec.ca) addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (spec.eku != nullptr) addExt(cert.get(), iss, NID_ext_key_usage, spec.eku);
  X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return cert;
}

Bytes der(X509* cert) {
  unsigned char* buf = nullptr;
  int n = i2d_X509(cert, &buf);
  Bytes out(buf, buf + n);
  OPENSSL_free(buf);
  return out;
}

TEST(VerifyPKI, AgainstTheParentForServerAuthentication) {
  KeyPtr rootKey(EVP_EC_gen("P-256")), interKey(EVP_EC_gen("P-256")), otherKey(EVP_EC_gen("P-256")),
      leafKey(EVP_EC_gen("P-256"));
  auto root = makeCert(rootKey.get(), {.cn = "root", .ca = true});
  auto other = makeCert(otherKey.get(), {.cn = "other", .ca = true});
  // An intermediate as the parent: it is the anchor though not self-signed.
  auto inter = makeCert(interKey.get(), {.cn = "inter", .ca = true}, root.get(), rootKey.get());
  auto sign = [&](CertSpec spec, X509* issuer = nullptr, EVP_PKEY* key = nullptr) {
    return der(makeCert(leafKey.get(), spec, issuer ? issuer : root.get(), key ? key : rootKey.get()).get());
  };
  const std::string fail = "Failed to verify certificate: ";

  struct Case {
    const char* name;
    Bytes cert;
    Bytes parent;
    std::string err;  // "" for success; a prefix otherwise
  };
  const Case cases[] = {
      {"server auth", sign({.eku = "serverAuth"}), der(root.get()), ""},
      {"no extended usage", sign({}), der(root.get()), ""},
      {"any usage", sign({.eku = "anyExtendedKeyUsage"}), der(root.get()), ""},
      {"intermediate parent", sign({.eku = "serverAuth"}, inter.get(), interKey.get()), der(inter.get()), ""},
      {"client auth only", sign({.eku = "clientAuth,codeSigning"}), der(root.get()),
       fail + "x509: certificate specifies an incompatible key usage"},
      {"another authority", sign({.eku = "serverAuth"}), der(other.get()),
       fail + "x509: certificate signed by unknown authority"},
      {"parent that does not parse", sign({}), Bytes{1, 2, 3},
       fail + "x509: certificate signed by unknown authority"},
      {"expired", sign({.notBefore = -7200, .notAfter = -3600}), der(root.get()),
       fail + "x509: certificate has expired or is not yet valid: current time "},
      {"not yet valid", sign({.notBefore = 3600, .notAfter = 7200}), der(root.get()),
       fail + "x509: certificate has expired or is not yet valid: current time "},
      {"not a certificate", Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, der(root.get()),
       "failed to parse certificate. error: "},
  };
  for (const auto& c : cases) {
    auto r = verifyPKI(c.cert, c.parent);
    if (c.err.empty()) {
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().Message();
      EXPECT_EQ(*r, c.cert) << c.name;
    } else {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().Message().substr(0, c.err.size()), c.err) << c.name << ": " << r.error().Message();
    }
  }

  // The expiry text names the certificate's end in RFC 3339.
  auto expired = verifyPKI(sign({.notBefore = -7200, .notAfter = -3600}), der(root.get()));
  ASSERT_FALSE(expired.has_value());
  EXPECT_NE(expired.error().Message().find(" is after "), std::string::npos) << expired.error().Message();
  EXPECT_EQ(expired.error().Message().back(), 'Z');
}

TEST(VerifyPKI, ACertificateValidFromTheCurrentSecondVerifiesAtOnce) {
  // Certificates are issued from the program's clock (validity from "now").
  // Just after a second begins, the C library's coarse clock can still read
  // the second before; verification must not judge by it.
  KeyPtr key(EVP_EC_gen("P-256"));
  for (int i = 0; i < 3; ++i) {
    const int64_t second = Time::Now().UnixSeconds();
    while (Time::Now().UnixSeconds() == second) {
    }
    auto cert = makeCert(key.get(), {.cn = "fresh", .ca = true, .validFrom = Time::Now().UnixSeconds()});
    auto r = verifyPKI(der(cert.get()), der(cert.get()));
    ASSERT_TRUE(r.has_value()) << r.error().Message();
  }
}

TEST(Utils, AppendParentToCert) {
  const Bytes cert{1, 2, 3};
  EXPECT_EQ(getAppendParentToCert("", cert).value(), cert);
  EXPECT_EQ(getAppendParentToCert("BAU=", cert).value(), (Bytes{1, 2, 3, 4, 5}));
  auto bad = getAppendParentToCert("not base64!", cert);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().Message().rfind("failed to decode parent certificate: ", 0), 0u)
      << bad.error().Message();
}

}  // namespace
}  // namespace morvelin::sdk::internal
