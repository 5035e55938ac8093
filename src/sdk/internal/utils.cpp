// Small pieces the client's operations share.
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>
#include <memory>

#include "core/gotime.h"
#include "core/json.h"
#include "core/strconv.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/pki_utils/der.h"
#include "sdk/internal/client_impl.h"
#include "sdk/internal/static_secret.h"

namespace morvelin::sdk::internal {

Error newApiErr(const Error& cause, std::string_view description) {
  if (const auto* api = cause.As<common::ApiError>())
    return common::NewError(api->ErrorCode, description, cause);
  return Errorf("{}, error: {}", description, cause.Message());
}

Result<std::vector<int64_t>> getSortedKFMsIds(const std::map<std::string, std::string>& hosts) {
  std::vector<int64_t> ids;
  for (const auto& [k, _] : hosts) {
    MORVELIN_TRY(id, strconv::Atoi(k));
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

Result<Bytes> getAppendParentToCert(const std::string& parentB64, crypto_ex::ByteView cert) {
  auto parent = crypto_ex::Base64Decode(parentB64);
  if (!parent) return Fail("failed to decode parent certificate: {}", parent.error().Message());
  Bytes out(cert.begin(), cert.end());
  out.insert(out.end(), parent->begin(), parent->end());
  return out;
}

namespace {

struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// One DER certificate, nothing after it.
Result<X509Ptr> parseDER(crypto_ex::ByteView der) {
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return Fail("x509: malformed certificate");
  if (p != der.data() + der.size()) return Fail("x509: trailing data");
  return cert;
}

// The ASN.1 time as an RFC 3339 text in UTC.
std::string asn1TimeText(const ASN1_TIME* t) {
  struct tm tm {};
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return "";
  return Time::Unix(timegm(&tm)).FormatRFC3339();
}

// An extended key usage list that allows neither server authentication nor
// any usage rules the certificate out; no list allows everything.
bool allowsServerAuth(X509* cert) {
  const uint32_t flags = X509_get_extension_flags(cert);
  if ((flags & EXFLAG_XKUSAGE) == 0) return true;
  auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(cert, NID_ext_key_usage, nullptr, nullptr));
  if (eku == nullptr) return false;
  bool ok = false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(eku); i++) {
    const int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i));
    if (nid == NID_server_auth || nid == NID_anyExtendedKeyUsage) ok = true;
  }
  EXTENDED_KEY_USAGE_free(eku);
  return ok;
}

// The parent is the trust anchor whether or not it is self-signed, and the
// key-usage bits are not a verification matter here; only the extended key
// usage is checked, for server authentication, on the whole chain.
int verifyCallback(int ok, X509_STORE_CTX* ctx) {
  if (ok != 0) return ok;
  switch (X509_STORE_CTX_get_error(ctx)) {
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_INVALID_PURPOSE:
      return 1;
    default:
      return 0;
  }
}

std::string verifyErrorText(int code, X509* cert) {
  const std::string now = Time::Now().FormatRFC3339();
  switch (code) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return fmt::format("x509: certificate has expired or is not yet valid: current time {} is after {}",
                         now, asn1TimeText(X509_get0_notAfter(cert)));
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return fmt::format("x509: certificate has expired or is not yet valid: current time {} is before {}",
                         now, asn1TimeText(X509_get0_notBefore(cert)));
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "x509: certificate signed by unknown authority";
    default:
      return std::string("x509: ") + X509_verify_cert_error_string(code);
  }
}

}  // namespace

Result<Bytes> verifyPKI(crypto_ex::ByteView cert, crypto_ex::ByteView parent) {
  auto leaf = parseDER(cert);
  if (!leaf) return Fail("failed to parse certificate. error: {}", leaf.error().Message());
  std::unique_ptr<X509_STORE, StoreFree> roots(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (!roots || !ctx) return Fail("Failed to verify certificate: {}", "x509: out of memory");
  // A parent that does not parse leaves the pool empty: nothing vouches for
  // the certificate.
  if (auto p = parseDER(parent); p) X509_STORE_add_cert(roots.get(), p->get());
  X509_STORE_set_flags(roots.get(), X509_V_FLAG_PARTIAL_CHAIN);
  X509_STORE_set_verify_cb(roots.get(), verifyCallback);
  if (X509_STORE_CTX_init(ctx.get(), roots.get(), leaf->get(), nullptr) != 1)
    return Fail("Failed to verify certificate: {}", "x509: out of memory");
  // Validity is judged at the program's own time, the one its certificates
  // are issued at and its messages show (OpenSSL's own reading of the clock
  // can lag it into the previous second).
  X509_STORE_CTX_set_time(ctx.get(), 0, static_cast<time_t>(Time::Now().UnixSeconds()));
  if (X509_verify_cert(ctx.get()) != 1) {
    const int code = X509_STORE_CTX_get_error(ctx.get());
    X509* at = X509_STORE_CTX_get_current_cert(ctx.get());
    return Fail("Failed to verify certificate: {}", verifyErrorText(code, at != nullptr ? at : leaf->get()));
  }
  STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
  for (int i = 0; chain != nullptr && i < sk_X509_num(chain); i++) {
    if (!allowsServerAuth(sk_X509_value(chain, i)))
      return Fail("Failed to verify certificate: {}",
                  "x509: certificate specifies an incompatible key usage");
  }
  return Bytes(cert.begin(), cert.end());
}

namespace {

// The TBSCertificate, the signature algorithm and the signature bits of a
// DER certificate.
struct certParts {
  crypto_ex::ByteView tbs, algorithm, signature;
};
std::optional<certParts> splitCertificate(crypto_ex::ByteView der) {
  auto outer = pki_utils::der::Read(der);
  if (!outer) return std::nullopt;
  auto parts = pki_utils::der::ReadAll(outer->content);
  if (!parts || parts->size() != 3 || (*parts)[2].content.empty() || (*parts)[2].content[0] != 0)
    return std::nullopt;
  return certParts{(*parts)[0].whole, (*parts)[1].whole, (*parts)[2].content.subspan(1)};
}

}  // namespace

Result<Bytes> verifyPKIWithSignatureCheck(crypto_ex::ByteView cert, crypto_ex::ByteView parent,
                                          const CertSignatureCheck& checkSignature) {
  auto leaf = parseDER(cert);
  if (!leaf) return Fail("failed to parse certificate. error: {}", leaf.error().Message());
  auto fail = [](const std::string& why) { return Fail("Failed to verify certificate: {}", why); };
  const std::string unknownAuthority = "x509: certificate signed by unknown authority";
  auto anchor = parseDER(parent);
  if (!anchor) return fail(unknownAuthority);
  std::vector<X509*> chain{leaf->get()};
  const bool isAnchor = cert.size() == parent.size() && std::equal(cert.begin(), cert.end(), parent.begin());
  if (!isAnchor) {
    if (X509_NAME_cmp(X509_get_issuer_name(leaf->get()), X509_get_subject_name(anchor->get())) != 0)
      return fail(unknownAuthority);
    auto parts = splitCertificate(cert);
    if (!parts || !checkSignature(parts->tbs, parts->algorithm, parts->signature)) return fail(unknownAuthority);
    chain.push_back(anchor->get());
  }
  // The program's own time, as verifyPKI judges it.
  time_t now = static_cast<time_t>(Time::Now().UnixSeconds());
  for (X509* c : chain) {
    if (X509_cmp_time(X509_get0_notBefore(c), &now) > 0) return fail(verifyErrorText(X509_V_ERR_CERT_NOT_YET_VALID, c));
    if (X509_cmp_time(X509_get0_notAfter(c), &now) < 0) return fail(verifyErrorText(X509_V_ERR_CERT_HAS_EXPIRED, c));
  }
  for (X509* c : chain) {
    if (!allowsServerAuth(c)) return fail("x509: certificate specifies an incompatible key usage");
  }
  return Bytes(cert.begin(), cert.end());
}

std::string addUsernameToSecretValue(const std::string& value, const std::string& username) {
  // Re-encoded from the exact number texts: integers above 2^53 stay exact.
  return static_secret::AddUsername(value, username);
}

std::string formatErrorMap(const std::map<std::string, std::string>& errs) {
  auto out = json::Marshal(errs);
  if (out) return *out;
  std::string joined;
  for (const auto& [k, v] : errs) {
    if (!joined.empty()) joined += "; ";
    joined += k + ": " + v;
  }
  return joined;
}

}  // namespace morvelin::sdk::internal
