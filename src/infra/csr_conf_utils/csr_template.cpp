/*
 * Builds certificate-request templates from configuration text or from a request record, and picks
 * signature algorithms and parses private keys for them. For text, ParseConfFile reads the
 * sections, fills the subject, and then adds extensions and alt names; the first error ends the
 * call, and the partly filled template is dropped. GetCertificateRequestTemplate fills the same
 * template from a record. The algorithm can be found by key type name or, through
 * getSignatureAlgorithm, from the key that a signer holds.
 */
#include "infra/csr_conf_utils/csr_template.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "core/gofmt.h"
#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/ecdsa.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/csr_conf_utils/cnf.h"
#include "infra/pki_utils/encodings.h"
#include "infra/pki_utils/key_usage.h"

namespace morvelin::csr_conf_utils {
namespace {

using pki_utils::CertificateRequestTemplate;

std::string Lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Key types are matched exactly, so "rsa2048" belongs to neither family.
bool IsRsaType(std::string_view t) { return t == "RSA1024" || t == "RSA2048" || t == "RSA3072" || t == "RSA4096"; }
bool IsEcType(std::string_view t) { return t == "EC224" || t == "EC256" || t == "EC384" || t == "EC521"; }

// By hash name: SHA-256, SHA-384, SHA-512 with the RSA or the ECDSA row.
int AlgorithmFor(std::string_view hash, bool rsa) {
  if (hash == "sha256") return rsa ? pki_utils::kSHA256WithRSA : pki_utils::kECDSAWithSHA256;
  if (hash == "sha384") return rsa ? pki_utils::kSHA384WithRSA : pki_utils::kECDSAWithSHA384;
  if (hash == "sha512") return rsa ? pki_utils::kSHA512WithRSA : pki_utils::kECDSAWithSHA512;
  return pki_utils::kUnknownSignatureAlgorithm;
}

const std::vector<std::string>* Values(const CnfSection& section, const char* key) {
  // The result points into the section and is valid only while that entry exists; null means that
  // the key is absent.
  auto it = section.find(key);
  return it == section.end() ? nullptr : &it->second;
}
std::vector<std::string> All(const CnfSection& section, const char* key) {
  const auto* v = Values(section, key);
  return v != nullptr ? *v : std::vector<std::string>{};
}
const std::string* First(const CnfSection& section, const char* key) {
  const auto* v = Values(section, key);
  // Later values are ignored: two keyUsage lines numbered .1 and .2 yield only the first in file
  // order.
  return v != nullptr && !v->empty() ? &v->front() : nullptr;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The URL checks of the reader the stored templates were made with: percent
// escapes must be complete and control characters are refused.
Result<void> CheckURL(std::string_view uri) {
  for (size_t i = 0; i < uri.size(); ++i) {
    auto c = static_cast<unsigned char>(uri[i]);
    if (c < 0x20 || c == 0x7f) return Fail("parse {}: net/url: invalid control character in URL", Q(uri));
    // Both hex digits must lie within the text, so "%4" at the end is refused as well as "%zz".
    // Bytes from 0x80 up pass.
    if (c == '%' && (i + 2 >= uri.size() || !IsHex(uri[i + 1]) || !IsHex(uri[i + 2]))) {
      std::string_view esc = uri.substr(i, 3);
      return Fail("parse {}: invalid URL escape {}", Q(uri), Q(esc));
    }
  }
  return {};
}

Result<void> AddRequestExtensions(const Cnf& cnf, CertificateRequestTemplate& tmpl) {
  // The extensions are added in a fixed order, whatever the order in the file: basic constraints,
  // key usage, extended key usage, then OID keys. The tests depend on this order.
  const CnfSection* ext = cnf.Find(cnf.RequestExtensionsSectionName());
  if (ext == nullptr || ext->empty()) return {};
  if (const std::string* v = First(*ext, "basicConstraints")) {
    auto e = pki_utils::parseBasicConstraints(*v);
    if (!e) return Fail(Wrapf(e.error(), "failed to parse basic constraints: {}"));
    tmpl.ExtraExtensions.push_back(std::move(*e));
  }
  if (const std::string* v = First(*ext, "keyUsage")) {
    auto e = pki_utils::parseKeyUsage(*v);
    if (!e) return Fail(Wrapf(e.error(), "failed to parse key usage: {}"));
    tmpl.ExtraExtensions.push_back(std::move(*e));
  }
  if (const std::string* v = First(*ext, "extendedKeyUsage")) {
    auto e = pki_utils::ParseExtendedKeyUsage(*v);
    if (!e) return Fail(Wrapf(e.error(), "failed to parse extended key usage: {}"));
    // An empty extendedKeyUsage parses to an extension without an identifier, which must not reach
    // the template.
    if (!e->Id.empty()) tmpl.ExtraExtensions.push_back(std::move(*e));
  }
  // The map is sorted as text, so 1.2.10 comes before 1.2.9.
  for (const auto& [key, values] : *ext) {
    if (!IsDottedOid(key) || values.empty()) continue;
    auto e = pki_utils::parseExtraExt(key, values.front());
    if (!e) return Fail(Wrapf(e.error(), "failed to parse extra extension: {}"));
    tmpl.ExtraExtensions.push_back(std::move(*e));
  }
  return {};
}

Result<void> AddAltNames(const Cnf& cnf, CertificateRequestTemplate& tmpl) {
  auto alt = cnf.GetAltNamesSection();
  if (!alt || alt->empty()) return {};
  // This list is replaced, while the e-mail addresses below are appended, because the subject step
  // may already have put some there.
  tmpl.DNSNames = All(*alt, "DNS");
  for (const std::string& uri : All(*alt, "URI")) {
    // URIs are checked before IP addresses, so with one bad entry of each the URI is the one
    // reported.
    auto ok = CheckURL(uri);
    if (!ok) return Fail(Wrapf(ok.error(), "cannot parse url {}: {}", uri));
    tmpl.URIs.push_back(uri);
  }
  for (const std::string& ip : All(*alt, "IP")) {
    auto bytes = pki_utils::ParseIP(ip);
    if (!bytes) return Fail("invalid IP address {}", ip);
    tmpl.IPAddresses.push_back(std::move(*bytes));
  }
  for (const std::string& email : All(*alt, "EMAIL")) tmpl.EmailAddresses.push_back(email);
  return {};
}

std::string TrimSpace(std::string_view s) {
  // The range from '\t' to '\r' also covers newline, vertical tab and form feed.
  auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Trimmed entries, empty ones dropped.
std::vector<std::string> TrimmedNonEmpty(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  for (const auto& item : list)
    if (std::string t = TrimSpace(item); !t.empty()) out.push_back(std::move(t));
  return out;
}

std::vector<std::string> OneValue(std::string_view text) {
  std::string t = TrimSpace(text);
  // A blank text gives an empty list rather than a list with one empty value, so the subject field
  // stays unset.
  if (t.empty()) return {};
  return {t};
}

}  // namespace

Result<CertificateRequestTemplate> ParseConfFile(std::string_view text) {
  auto cnf = ParseCnfText(text);
  if (!cnf) return Fail(Wrapf(cnf.error(), "failed to parse cnf: {}"));
  CertificateRequestTemplate tmpl;

  // The key distinguished_name in DEFAULT may name the section; otherwise a section of that very
  // name is tried.
  std::string dn = cnf->SectionNameFromDefault("distinguished_name", "distinguished_name");
  const CnfSection* subject = cnf->Find(dn);
  // This also applies when DEFAULT names a section that does not exist: "distinguished_name = dn"
  // without [dn] takes the subject from the top-level keys.
  if (subject == nullptr) subject = cnf->Find("DEFAULT");
  if (subject != nullptr) {
    if (const std::string* cn = First(*subject, "commonName")) tmpl.Subject.CommonName = *cn;
    tmpl.Subject.Country = All(*subject, "countryName");
    tmpl.Subject.Organization = All(*subject, "organizationName");
    tmpl.Subject.OrganizationalUnit = All(*subject, "organizationalUnitName");
    tmpl.Subject.Locality = All(*subject, "localityName");
    tmpl.Subject.Province = All(*subject, "stateOrProvinceName");
    tmpl.Subject.StreetAddress = All(*subject, "streetAddress");
    tmpl.Subject.PostalCode = All(*subject, "postalCode");
    for (const std::string& e : All(*subject, "emailAddress")) tmpl.EmailAddresses.push_back(e);
  }
  // Runs after the subject, and before the alt names, so a bad extension is reported ahead of a
  // bad address.
  MORVELIN_TRY_VOID(AddRequestExtensions(*cnf, tmpl));
  MORVELIN_TRY_VOID(AddAltNames(*cnf, tmpl));
  return tmpl;
}

int toSignatureAlgorithm(std::string_view hashName, std::string_view keyType) {
  std::string hash = Lower(hashName);
  if (IsRsaType(keyType)) return AlgorithmFor(hash, true);
  if (IsEcType(keyType)) return AlgorithmFor(hash, false);
  return pki_utils::kUnknownSignatureAlgorithm;
}

Result<CertificateRequestTemplate> GetCertificateRequestTemplate(const types::CreateCsrInfo& info) {
  CertificateRequestTemplate tmpl;
  // Taken as written, while the other subject fields are trimmed and left out when blank.
  tmpl.Subject.CommonName = info.CommonName;
  tmpl.Subject.Organization = OneValue(info.Organization);
  tmpl.Subject.OrganizationalUnit = OneValue(info.Department);
  tmpl.Subject.Locality = OneValue(info.City);
  tmpl.Subject.Province = OneValue(info.State);
  tmpl.Subject.Country = OneValue(info.Country);
  tmpl.DNSNames = TrimmedNonEmpty(info.DNSNames);
  tmpl.EmailAddresses = TrimmedNonEmpty(info.EmailAddresses);
  for (const std::string& ip : info.IpAddresses) {
    auto bytes = pki_utils::ParseIP(ip);
    if (!bytes) return Fail("invalid IP address {}", ip);
    tmpl.IPAddresses.push_back(std::move(*bytes));
  }
  for (const auto& uri : info.URISANs) {
    // Null entries are skipped, not reported.
    if (!uri) continue;
    std::string text = uri->Scheme.empty() ? "" : uri->Scheme + ":";
    // An opaque URI has its text straight after the scheme; otherwise host and path are joined.
    // Scheme spiffe, host example and path /a give "spiffe:" + "//example" + "/a".
    if (!uri->Opaque.empty()) {
      text += uri->Opaque;
    } else {
      if (!uri->Host.empty() || uri->User) text += "//" + uri->Host;
      text += uri->Path;
    }
    if (!uri->RawQuery.empty()) text += "?" + uri->RawQuery;
    if (!uri->Fragment.empty()) text += "#" + uri->Fragment;
    tmpl.URIs.push_back(std::move(text));
  }
  // An unsupported pair of hash and key type is not an error here; the template then holds the
  // unknown algorithm.
  tmpl.SignatureAlgorithm = toSignatureAlgorithm(info.HashAlgorithm, info.KeyType);

  // Added even when no usage bit is set, unlike the extended key usage below, which needs a
  // non-empty text.
  MORVELIN_TRY(keyUsage, pki_utils::MarshalKeyUsage(info.KeyUsage, info.Critical));
  tmpl.ExtraExtensions.push_back(std::move(keyUsage));
  if (!info.ExtKeyUsage.empty()) {
    MORVELIN_TRY(eku, pki_utils::ParseExtendedKeyUsage(pki_utils::PrepareCSRExtKeyUsage(info.ExtKeyUsage, info.Critical)));
    if (!eku.Id.empty()) tmpl.ExtraExtensions.push_back(std::move(eku));
  }
  return tmpl;
}

Result<pki_utils::KeyHandle> parseKeyValueByType(const types::ClassicKeyType& keyType, pki_utils::ByteView value) {
  const auto& adapter = crypto_ex::SharedCryptoAdapter();
  if (IsRsaType(keyType)) {
    MORVELIN_TRY(key, adapter.Rsa()->ParsePrivateKey(value));
    // The local key goes out of scope on return, so the caller gets the handle that ShareKey
    // makes.
    return pki_utils::ShareKey(key.pkey());
  }
  if (IsEcType(keyType)) {
    MORVELIN_TRY(key, adapter.Ecdsa()->ParsePrivateKey(value));
    return pki_utils::ShareKey(key.pkey());
  }
  return Fail("unsupported algorithm type {} for generating CSR", std::string_view(keyType));
}

Result<int> getSignatureAlgorithm(const pki_utils::Signer& signer, std::string_view hashName) {
  std::string hash = Lower(hashName);
  const auto* held = dynamic_cast<const pki_utils::KeySigner*>(&signer);
  // The key itself is asked, not a type name. A signer of another class, or one holding no key,
  // leaves 0, which matches neither branch and ends in the error at the bottom.
  int id = held != nullptr && held->PrivateKey() ? EVP_PKEY_get_base_id(held->PrivateKey().get()) : 0;
  if (id == EVP_PKEY_RSA) {
    int alg = AlgorithmFor(hash, true);
    // The message quotes the hash name as the caller spelled it, not in lower case.
    if (alg == pki_utils::kUnknownSignatureAlgorithm)
      return Fail("unsupported hash algorithm {} for RSA key", Q(hashName));
    return alg;
  }
  if (id == EVP_PKEY_EC) {
    int alg = AlgorithmFor(hash, false);
    if (alg == pki_utils::kUnknownSignatureAlgorithm)
      return Fail("unsupported hash algorithm {} for ECDSA key", Q(hashName));
    return alg;
  }
  return Fail("private key must be an RSA, ECDSA or ML-DSA key, but got: {}", pki_utils::SignerTypeName(&signer));
}

}  // namespace morvelin::csr_conf_utils
