#include "infra/pki_utils/cert_builder.h"

#include <algorithm>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "core/gofmt.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/pki_utils/key_usage.h"
#include "infra/pki_utils/text.h"

namespace morvelin::pki_utils {

namespace {

using crypto_ex::Hash;

enum class KeyKind { RSA, DSA, ECDSA, Ed25519 };

struct AlgorithmRow {
  int value;
  Oid oid;
  KeyKind key;
  std::optional<Hash> hash;
};

// Looked up by value, first row wins.
const std::vector<AlgorithmRow>& AlgorithmTable() {
  static const std::vector<AlgorithmRow> rows{
      {kMD2WithRSA, {1, 2, 840, 113549, 1, 1, 2}, KeyKind::RSA, std::nullopt},
      {kMD5WithRSA, {1, 2, 840, 113549, 1, 1, 4}, KeyKind::RSA, Hash::MD5},
      {kSHA1WithRSA, {1, 2, 840, 113549, 1, 1, 5}, KeyKind::RSA, Hash::SHA1},
      {kSHA1WithRSA, {1, 3, 14, 3, 2, 29}, KeyKind::RSA, Hash::SHA1},
      {kSHA256WithRSA, {1, 2, 840, 113549, 1, 1, 11}, KeyKind::RSA, Hash::SHA256},
      {kSHA384WithRSA, {1, 2, 840, 113549, 1, 1, 12}, KeyKind::RSA, Hash::SHA384},
      {kSHA512WithRSA, {1, 2, 840, 113549, 1, 1, 13}, KeyKind::RSA, Hash::SHA512},
      {kSHA256WithRSAPSS, {1, 2, 840, 113549, 1, 1, 10}, KeyKind::RSA, Hash::SHA256},
      {kSHA384WithRSAPSS, {1, 2, 840, 113549, 1, 1, 10}, KeyKind::RSA, Hash::SHA384},
      {kSHA512WithRSAPSS, {1, 2, 840, 113549, 1, 1, 10}, KeyKind::RSA, Hash::SHA512},
      {kDSAWithSHA1, {1, 2, 840, 10040, 4, 3}, KeyKind::DSA, Hash::SHA1},
      {kDSAWithSHA256, {2, 16, 840, 1, 101, 3, 4, 3, 2}, KeyKind::DSA, Hash::SHA256},
      {kECDSAWithSHA1, {1, 2, 840, 10045, 4, 1}, KeyKind::ECDSA, Hash::SHA1},
      {kECDSAWithSHA256, {1, 2, 840, 10045, 4, 3, 2}, KeyKind::ECDSA, Hash::SHA256},
      {kECDSAWithSHA384, {1, 2, 840, 10045, 4, 3, 3}, KeyKind::ECDSA, Hash::SHA384},
      {kECDSAWithSHA512, {1, 2, 840, 10045, 4, 3, 4}, KeyKind::ECDSA, Hash::SHA512},
      {kPureEd25519, {1, 3, 101, 112}, KeyKind::Ed25519, std::nullopt},
  };
  return rows;
}

const Oid kOidRSAEncryption{1, 2, 840, 113549, 1, 1, 1};
const Oid kOidECPublicKey{1, 2, 840, 10045, 2, 1};
const Oid kOidEd25519{1, 3, 101, 112};
const Oid kOidMGF1{1, 2, 840, 113549, 1, 1, 8};

const Oid kOidSubjectKeyId{2, 5, 29, 14};
const Oid kOidAuthorityKeyId{2, 5, 29, 35};
const Oid kOidSubjectAltName{2, 5, 29, 17};
const Oid kOidCertificatePolicies{2, 5, 29, 32};
const Oid kOidNameConstraints{2, 5, 29, 30};
const Oid kOidCRLDistributionPoints{2, 5, 29, 31};
const Oid kOidAuthorityInfoAccess{1, 3, 6, 1, 5, 5, 7, 1, 1};
const Oid kOidOCSP{1, 3, 6, 1, 5, 5, 7, 48, 1};
const Oid kOidCAIssuers{1, 3, 6, 1, 5, 5, 7, 48, 2};

// General-name tags (context-specific, primitive).
constexpr uint8_t kTagRFC822 = 0x81, kTagDNS = 0x82, kTagURI = 0x86, kTagIP = 0x87;

int CurveNid(evp_pkey_st* key) {
  char name[64] = {};
  size_t len = 0;
  if (EVP_PKEY_get_group_name(key, name, sizeof name, &len) != 1) return NID_undef;
  int nid = OBJ_sn2nid(name);
  if (nid == NID_undef) nid = EC_curve_nist2nid(name);
  return nid;
}

std::optional<KeyKind> KindOf(const KeyHandle& key) {
  if (!key) return std::nullopt;
  switch (EVP_PKEY_get_base_id(key.get())) {
    case EVP_PKEY_RSA: return KeyKind::RSA;
    case EVP_PKEY_EC: return KeyKind::ECDSA;
    case EVP_PKEY_ED25519: return KeyKind::Ed25519;
    default: return std::nullopt;
  }
}

Result<Bytes> BnParam(evp_pkey_st* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return Fail("x509: failed to read the public key");
  crypto_ex::BigInt v = crypto_ex::BigInt::Adopt(bn);
  return v.ToBytes();
}

const Oid& HashOid(Hash h) {
  static const Oid sha256{2, 16, 840, 1, 101, 3, 4, 2, 1}, sha384{2, 16, 840, 1, 101, 3, 4, 2, 2},
      sha512{2, 16, 840, 1, 101, 3, 4, 2, 3};
  return h == Hash::SHA384 ? sha384 : h == Hash::SHA512 ? sha512 : sha256;
}

bool IsPrintableStringChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) != std::string_view::npos;
}

// A name attribute value: PrintableString when every character allows it,
// else UTF8String.
Result<Bytes> DirectoryString(std::string_view s) {
  bool printable = true;
  for (unsigned char c : s) {
    if (!IsPrintableStringChar(c)) {
      printable = false;
      break;
    }
  }
  if (printable) return der::TLV(der::kPrintableString, s);
  if (!text::ValidUTF8(s)) return Fail("asn1: string not valid UTF-8");
  return der::TLV(der::kUTF8String, s);
}

Result<Bytes> AttributeValue(const Any& value) {
  if (const auto* s = value.As<std::string>()) return DirectoryString(*s);
  if (const auto* b = value.As<bool>()) return der::Boolean(*b);
  return Fail("asn1: structure error: unknown Go type: {}", gofmt::TypeName(value));
}

bool AmongExtraNames(const Oid& oid, const std::vector<types::X509AttributeTypeAndValue>& extra) {
  for (const auto& atv : extra) {
    if (atv.Type == oid) return true;
  }
  return false;
}

Bytes ExtensionDER(const Extension& ext) {
  Bytes content = der::ObjectIdentifier(ext.Id);
  if (ext.Critical) der::Append(content, der::Boolean(true));
  der::Append(content, der::OctetString(ext.Value));
  return der::TLV(der::kSequence, content);
}

bool HasExtension(const std::vector<Extension>& list, const Oid& oid) {
  for (const Extension& e : list) {
    if (e.Id == oid) return true;
  }
  return false;
}

// The iPAddress of a name constraint: the address masked by the mask, then
// the mask.
Bytes IPAndMask(const IPNet& net) {
  ByteView ip = net.IP, mask = net.Mask;
  if (mask.size() == 16 && ip.size() == 4 &&
      std::all_of(mask.begin(), mask.begin() + 12, [](uint8_t b) { return b == 0xff; })) {
    mask = mask.subspan(12);
  }
  if (mask.size() == 4) ip = UnmapIPv4(ip);
  Bytes out;
  if (ip.size() == mask.size()) {
    for (size_t i = 0; i < ip.size(); ++i) out.push_back(ip[i] & mask[i]);
  }
  out.insert(out.end(), net.Mask.begin(), net.Mask.end());
  return out;
}

Result<Bytes> GeneralSubtrees(const std::vector<std::string>& dns, const std::vector<IPNet>& ips,
                              const std::vector<std::string>& emails, const std::vector<std::string>& uris) {
  Bytes run;
  for (const auto& d : dns) {
    MORVELIN_TRY_VOID(isIA5String(d));
    der::Append(run, der::Sequence({der::TLV(kTagDNS, d)}));
  }
  for (const auto& ip : ips) der::Append(run, der::Sequence({der::TLV(kTagIP, IPAndMask(ip))}));
  for (const auto& e : emails) {
    MORVELIN_TRY_VOID(isIA5String(e));
    der::Append(run, der::Sequence({der::TLV(kTagRFC822, e)}));
  }
  for (const auto& u : uris) {
    MORVELIN_TRY_VOID(isIA5String(u));
    der::Append(run, der::Sequence({der::TLV(kTagURI, u)}));
  }
  return run;
}

Bytes SerialDER(const CertificateTemplate& tmpl) {
  return der::IntegerFromMagnitude(*tmpl.SerialNumber, tmpl.SerialNegative);
}

// The TBSCertificate of the template, or the first error in the order of
// the checks.
Result<Bytes> BuildTBSCertificateSpki(const CertificateTemplate& tmpl, const CertificateTemplate& parent,
                                      ByteView subjectSpki, ByteView algorithmIdentifier, bool keyUsageCritical) {
  MORVELIN_TRY(issuer, subjectBytes(parent));
  MORVELIN_TRY(subject, subjectBytes(tmpl));
  ByteView aki = tmpl.AuthorityKeyId;
  if (issuer != subject && !parent.SubjectKeyId.empty()) aki = parent.SubjectKeyId;
  const bool subjectIsEmpty = subject == Bytes{0x30, 0x00};
  MORVELIN_TRY(extensions, buildExtensions(tmpl, subjectIsEmpty, keyUsageCritical, aki));

  Bytes tbs;
  der::Append(tbs, der::TLV(der::kContext | der::kConstructed | 0, der::Integer(2)));
  der::Append(tbs, SerialDER(tmpl));
  der::Append(tbs, algorithmIdentifier);
  der::Append(tbs, issuer);
  der::Append(tbs, der::Sequence({der::Timestamp(tmpl.NotBefore), der::Timestamp(tmpl.NotAfter)}));
  der::Append(tbs, subject);
  der::Append(tbs, subjectSpki);
  if (!extensions.empty()) {
    der::Append(tbs, der::TLV(der::kContext | der::kConstructed | 3, MarshalExtensions(extensions)));
  }
  return der::TLV(der::kSequence, tbs);
}

Result<Bytes> BuildTBSCertificate(const CertificateTemplate& tmpl, const CertificateTemplate& parent,
                                  const KeyHandle& subjectPublicKey, ByteView algorithmIdentifier,
                                  bool keyUsageCritical) {
  MORVELIN_TRY(pub, marshalPublicKey(subjectPublicKey));
  return BuildTBSCertificateSpki(tmpl, parent, SubjectPublicKeyInfo(pub), algorithmIdentifier, keyUsageCritical);
}

Result<void> CheckSignature(ByteView certDer, const KeyHandle& key) {
  const unsigned char* p = certDer.data();
  std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, static_cast<long>(certDer.size())),
                                                   X509_free);
  if (!cert || X509_verify(cert.get(), key.get()) != 1) {
    return Fail(crypto_ex::internal::SslError("x509: signature over certificate returned by signer is invalid"));
  }
  return {};
}

}  // namespace

Result<void> isIA5String(std::string_view text) {
  for (unsigned char c : text) {
    if (c > 127) return Fail("x509: {} cannot be encoded as an IA5String", Q(text));
  }
  return {};
}

std::optional<Oid> oidFromNamedCurve(int curveNid) {
  switch (curveNid) {
    case NID_secp224r1: return Oid{1, 3, 132, 0, 33};
    case NID_X9_62_prime256v1: return Oid{1, 2, 840, 10045, 3, 1, 7};
    case NID_secp384r1: return Oid{1, 3, 132, 0, 34};
    case NID_secp521r1: return Oid{1, 3, 132, 0, 35};
    default: return std::nullopt;
  }
}

Bytes rsaPSSParameters(Hash hash) {
  const Bytes hashAlg = der::AlgorithmIdentifier(HashOid(hash), der::Null());
  const int saltLen = hash == Hash::SHA384 ? 48 : hash == Hash::SHA512 ? 64 : 32;
  return der::Sequence({
      der::TLV(der::kContext | der::kConstructed | 0, hashAlg),
      der::TLV(der::kContext | der::kConstructed | 1, der::AlgorithmIdentifier(kOidMGF1, hashAlg)),
      der::TLV(der::kContext | der::kConstructed | 2, der::Integer(saltLen)),
  });
}

Result<SigningParams> signingParamsForPublicKey(const KeyHandle& key, int requested) {
  const auto kind = KindOf(key);
  if (!kind) return Fail("x509: only RSA, ECDSA and Ed25519 keys supported");
  SigningParams out;
  Oid oid;
  Bytes params;
  switch (*kind) {
    case KeyKind::RSA:
      out.HashFunc = Hash::SHA256;
      oid = {1, 2, 840, 113549, 1, 1, 11};
      params = der::Null();
      break;
    case KeyKind::ECDSA:
      switch (CurveNid(key.get())) {
        case NID_secp224r1:
        case NID_X9_62_prime256v1:
          out.HashFunc = Hash::SHA256;
          oid = {1, 2, 840, 10045, 4, 3, 2};
          break;
        case NID_secp384r1:
          out.HashFunc = Hash::SHA384;
          oid = {1, 2, 840, 10045, 4, 3, 3};
          break;
        case NID_secp521r1:
          out.HashFunc = Hash::SHA512;
          oid = {1, 2, 840, 10045, 4, 3, 4};
          break;
        default:
          return Fail("x509: unknown elliptic curve");
      }
      break;
    default:
      oid = kOidEd25519;
      break;
  }
  if (requested != kUnknownSignatureAlgorithm) {
    const AlgorithmRow* row = nullptr;
    for (const auto& r : AlgorithmTable()) {
      if (r.value == requested) {
        row = &r;
        break;
      }
    }
    if (row == nullptr) return Fail("x509: unknown SignatureAlgorithm");
    if (row->key != *kind) return Fail("x509: requested SignatureAlgorithm does not match private key type");
    oid = row->oid;
    out.HashFunc = row->hash;
    if (!row->hash && *kind != KeyKind::Ed25519) return Fail("x509: cannot sign with hash function requested");
    if (requested == kSHA256WithRSAPSS || requested == kSHA384WithRSAPSS || requested == kSHA512WithRSAPSS) {
      out.PSS = true;
      params = rsaPSSParameters(*row->hash);
    }
  }
  out.AlgorithmIdentifier = der::AlgorithmIdentifier(oid, params);
  return out;
}

Result<MarshaledPublicKey> marshalPublicKey(const KeyHandle& key) {
  const auto kind = KindOf(key);
  MarshaledPublicKey out;
  if (kind == KeyKind::RSA) {
    MORVELIN_TRY(n, BnParam(key.get(), OSSL_PKEY_PARAM_RSA_N));
    MORVELIN_TRY(e, BnParam(key.get(), OSSL_PKEY_PARAM_RSA_E));
    out.KeyBytes = der::Sequence({der::IntegerFromMagnitude(n), der::IntegerFromMagnitude(e)});
    out.AlgorithmIdentifier = der::AlgorithmIdentifier(kOidRSAEncryption, der::Null());
    return out;
  }
  if (kind == KeyKind::ECDSA) {
    const auto curve = oidFromNamedCurve(CurveNid(key.get()));
    if (!curve) return Fail("x509: unsupported elliptic curve");
    MORVELIN_TRY(x, BnParam(key.get(), OSSL_PKEY_PARAM_EC_PUB_X));
    MORVELIN_TRY(y, BnParam(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y));
    const size_t byteLen = static_cast<size_t>((EVP_PKEY_get_bits(key.get()) + 7) / 8);
    out.KeyBytes.push_back(0x04);
    out.KeyBytes.insert(out.KeyBytes.end(), byteLen - std::min(byteLen, x.size()), 0);
    der::Append(out.KeyBytes, x);
    out.KeyBytes.insert(out.KeyBytes.end(), byteLen - std::min(byteLen, y.size()), 0);
    der::Append(out.KeyBytes, y);
    out.AlgorithmIdentifier = der::AlgorithmIdentifier(kOidECPublicKey, der::ObjectIdentifier(*curve));
    return out;
  }
  if (kind == KeyKind::Ed25519) {
    out.KeyBytes.resize(32);
    size_t len = out.KeyBytes.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), out.KeyBytes.data(), &len) != 1) {
      return Fail("x509: failed to read the public key");
    }
    out.KeyBytes.resize(len);
    out.AlgorithmIdentifier = der::AlgorithmIdentifier(kOidEd25519);
    return out;
  }
  return Fail("x509: only RSA and ECDSA public keys supported");
}

Bytes SubjectPublicKeyInfo(const MarshaledPublicKey& key) {
  return der::Sequence({key.AlgorithmIdentifier, der::BitString(key.KeyBytes)});
}

Result<Bytes> MarshalName(const types::X509Name& name) {
  std::vector<Bytes> rdns;
  auto appendRDN = [&](const std::vector<std::string>& values, const Oid& oid) -> Result<void> {
    if (values.empty() || AmongExtraNames(oid, name.ExtraNames)) return {};
    std::vector<Bytes> atvs;
    for (const auto& v : values) {
      MORVELIN_TRY(value, DirectoryString(v));
      atvs.push_back(der::Sequence({der::ObjectIdentifier(oid), value}));
    }
    rdns.push_back(der::SetOf(std::move(atvs)));
    return {};
  };
  MORVELIN_TRY_VOID(appendRDN(name.Country, {2, 5, 4, 6}));
  MORVELIN_TRY_VOID(appendRDN(name.Province, {2, 5, 4, 8}));
  MORVELIN_TRY_VOID(appendRDN(name.Locality, {2, 5, 4, 7}));
  MORVELIN_TRY_VOID(appendRDN(name.StreetAddress, {2, 5, 4, 9}));
  MORVELIN_TRY_VOID(appendRDN(name.PostalCode, {2, 5, 4, 17}));
  MORVELIN_TRY_VOID(appendRDN(name.Organization, {2, 5, 4, 10}));
  MORVELIN_TRY_VOID(appendRDN(name.OrganizationalUnit, {2, 5, 4, 11}));
  if (!name.CommonName.empty()) MORVELIN_TRY_VOID(appendRDN({name.CommonName}, {2, 5, 4, 3}));
  if (!name.SerialNumber.empty()) MORVELIN_TRY_VOID(appendRDN({name.SerialNumber}, {2, 5, 4, 5}));
  for (const auto& atv : name.ExtraNames) {
    MORVELIN_TRY(value, AttributeValue(atv.Value));
    rdns.push_back(der::SetOf({der::Sequence({der::ObjectIdentifier(atv.Type), value})}));
  }
  return der::Sequence(rdns);
}

Result<Bytes> subjectBytes(const CertificateTemplate& cert) {
  if (!cert.RawSubject.empty()) return cert.RawSubject;
  return MarshalName(cert.Subject);
}

Result<Bytes> marshalSANs(const std::vector<std::string>& dnsNames, const std::vector<std::string>& emailAddresses,
                          const std::vector<Bytes>& ipAddresses, const std::vector<std::string>& uris) {
  Bytes names;
  for (const auto& d : dnsNames) der::Append(names, der::TLV(kTagDNS, d));
  for (const auto& e : emailAddresses) der::Append(names, der::TLV(kTagRFC822, e));
  for (const auto& ip : ipAddresses) der::Append(names, der::TLV(kTagIP, UnmapIPv4(ip)));
  for (const auto& u : uris) der::Append(names, der::TLV(kTagURI, u));
  return der::TLV(der::kSequence, names);
}

Result<std::vector<Extension>> buildExtensions(const CertificateTemplate& tmpl, bool subjectIsEmpty,
                                               bool keyUsageCritical, ByteView authorityKeyId) {
  std::vector<Extension> out;
  const auto& extra = tmpl.ExtraExtensions;

  if (tmpl.KeyUsage != 0 && !HasExtension(extra, OidExtensionKeyUsage())) {
    MORVELIN_TRY(ext, MarshalKeyUsage(tmpl.KeyUsage, keyUsageCritical));
    out.push_back(std::move(ext));
  }
  if ((!tmpl.ExtKeyUsage.empty() || !tmpl.UnknownExtKeyUsage.empty()) &&
      !HasExtension(extra, OidExtensionExtendedKeyUsage())) {
    std::vector<Oid> oids;
    for (int u : tmpl.ExtKeyUsage) {
      const Oid* oid = ExtKeyUsageOid(u);
      if (oid == nullptr) return Fail("x509: unknown extended key usage");
      oids.push_back(*oid);
    }
    oids.insert(oids.end(), tmpl.UnknownExtKeyUsage.begin(), tmpl.UnknownExtKeyUsage.end());
    MORVELIN_TRY(ext, MarshalExtKeyUsage(oids, false));
    out.push_back(std::move(ext));
  }
  if (tmpl.BasicConstraintsValid && !HasExtension(extra, OidExtensionBasicConstraints())) {
    int pathLen = tmpl.MaxPathLen;
    if (pathLen == 0 && !tmpl.MaxPathLenZero) pathLen = -1;
    Bytes content;
    if (tmpl.IsCA) der::Append(content, der::Boolean(true));
    if (pathLen != -1) der::Append(content, der::Integer(pathLen));
    out.push_back({OidExtensionBasicConstraints(), true, der::TLV(der::kSequence, content)});
  }
  if (!tmpl.SubjectKeyId.empty() && !HasExtension(extra, kOidSubjectKeyId)) {
    out.push_back({kOidSubjectKeyId, false, der::OctetString(tmpl.SubjectKeyId)});
  }
  if (!authorityKeyId.empty() && !HasExtension(extra, kOidAuthorityKeyId)) {
    out.push_back({kOidAuthorityKeyId, false, der::Sequence({der::TLV(der::kContext | 0, authorityKeyId)})});
  }
  if ((!tmpl.OCSPServer.empty() || !tmpl.IssuingCertificateURL.empty()) &&
      !HasExtension(extra, kOidAuthorityInfoAccess)) {
    std::vector<Bytes> descriptions;
    for (const auto& url : tmpl.OCSPServer) {
      descriptions.push_back(der::Sequence({der::ObjectIdentifier(kOidOCSP), der::TLV(kTagURI, url)}));
    }
    for (const auto& url : tmpl.IssuingCertificateURL) {
      descriptions.push_back(der::Sequence({der::ObjectIdentifier(kOidCAIssuers), der::TLV(kTagURI, url)}));
    }
    out.push_back({kOidAuthorityInfoAccess, false, der::Sequence(descriptions)});
  }
  if ((!tmpl.DNSNames.empty() || !tmpl.EmailAddresses.empty() || !tmpl.IPAddresses.empty() ||
       !tmpl.URIs.empty()) &&
      !HasExtension(extra, kOidSubjectAltName)) {
    MORVELIN_TRY(value, marshalSANs(tmpl.DNSNames, tmpl.EmailAddresses, tmpl.IPAddresses, tmpl.URIs));
    out.push_back({kOidSubjectAltName, subjectIsEmpty, std::move(value)});
  }
  if (!tmpl.PolicyIdentifiers.empty() && !HasExtension(extra, kOidCertificatePolicies)) {
    std::vector<Bytes> policies;
    for (const Oid& oid : tmpl.PolicyIdentifiers) policies.push_back(der::Sequence({der::ObjectIdentifier(oid)}));
    out.push_back({kOidCertificatePolicies, false, der::Sequence(policies)});
  }
  const bool anyConstraint = !tmpl.PermittedDNSDomains.empty() || !tmpl.ExcludedDNSDomains.empty() ||
                             !tmpl.PermittedIPRanges.empty() || !tmpl.ExcludedIPRanges.empty() ||
                             !tmpl.PermittedEmailAddresses.empty() || !tmpl.ExcludedEmailAddresses.empty() ||
                             !tmpl.PermittedURIDomains.empty() || !tmpl.ExcludedURIDomains.empty();
  if (anyConstraint && !HasExtension(extra, kOidNameConstraints)) {
    MORVELIN_TRY(permitted, GeneralSubtrees(tmpl.PermittedDNSDomains, tmpl.PermittedIPRanges,
                                            tmpl.PermittedEmailAddresses, tmpl.PermittedURIDomains));
    MORVELIN_TRY(excluded, GeneralSubtrees(tmpl.ExcludedDNSDomains, tmpl.ExcludedIPRanges,
                                           tmpl.ExcludedEmailAddresses, tmpl.ExcludedURIDomains));
    Bytes content;
    if (!permitted.empty()) der::Append(content, der::TLV(der::kContext | der::kConstructed | 0, permitted));
    if (!excluded.empty()) der::Append(content, der::TLV(der::kContext | der::kConstructed | 1, excluded));
    out.push_back({kOidNameConstraints, tmpl.PermittedDNSDomainsCritical, der::TLV(der::kSequence, content)});
  }
  if (!tmpl.CRLDistributionPoints.empty() && !HasExtension(extra, kOidCRLDistributionPoints)) {
    std::vector<Bytes> points;
    for (const auto& url : tmpl.CRLDistributionPoints) {
      const Bytes fullName = der::TLV(der::kContext | der::kConstructed | 0, der::TLV(kTagURI, url));
      points.push_back(der::Sequence({der::TLV(der::kContext | der::kConstructed | 0, fullName)}));
    }
    out.push_back({kOidCRLDistributionPoints, false, der::Sequence(points)});
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

Bytes MarshalExtensions(const std::vector<Extension>& extensions) {
  std::vector<Bytes> parts;
  parts.reserve(extensions.size());
  for (const Extension& e : extensions) parts.push_back(ExtensionDER(e));
  return der::Sequence(parts);
}

Bytes SignedEnvelope(ByteView tbs, ByteView algorithmIdentifier, ByteView signature) {
  return der::Sequence({tbs, algorithmIdentifier, der::BitString(signature)});
}

Result<Bytes> SignTBS(ByteView tbs, const SigningParams& params, const Signer& signer) {
  return signer.Sign(DigestFor(params.HashFunc, tbs), SignerOpts{params.HashFunc, params.PSS});
}

Result<Bytes> CreateCertificateBySignature(ByteView signature, const CertificateTemplate& tmpl,
                                           const CertificateTemplate& parent, const KeyHandle& subjectPublicKey,
                                           const KeyHandle& signerPublicKey, bool keyUsageCritical) {
  if (!tmpl.SerialNumber) return Fail("x509: no SerialNumber given");
  MORVELIN_TRY(params, signingParamsForPublicKey(signerPublicKey, tmpl.SignatureAlgorithm));
  MORVELIN_TRY(tbs, BuildTBSCertificate(tmpl, parent, subjectPublicKey, params.AlgorithmIdentifier,
                                        keyUsageCritical));
  return SignedEnvelope(tbs, params.AlgorithmIdentifier, signature);
}

Result<Bytes> CreateCertificate(const CertificateTemplate& tmpl, const CertificateTemplate& parent,
                                const KeyHandle& subjectPublicKey, const Signer& signer, bool keyUsageCritical) {
  if (!tmpl.SerialNumber) return Fail("x509: no SerialNumber given");
  const KeyHandle signerKey = signer.Public();
  MORVELIN_TRY(params, signingParamsForPublicKey(signerKey, tmpl.SignatureAlgorithm));
  MORVELIN_TRY(tbs, BuildTBSCertificate(tmpl, parent, subjectPublicKey, params.AlgorithmIdentifier,
                                        keyUsageCritical));
  MORVELIN_TRY(signature, SignTBS(tbs, params, signer));
  Bytes cert = SignedEnvelope(tbs, params.AlgorithmIdentifier, signature);
  MORVELIN_TRY_VOID(CheckSignature(cert, signerKey));
  return cert;
}

Result<Bytes> CreateCertificateWithSpki(const CertificateTemplate& tmpl, const CertificateTemplate& parent,
                                        ByteView subjectSpki, ByteView algorithmIdentifier,
                                        const std::function<Result<Bytes>(ByteView)>& sign, bool keyUsageCritical) {
  if (!tmpl.SerialNumber) return Fail("x509: no SerialNumber given");
  MORVELIN_TRY(tbs, BuildTBSCertificateSpki(tmpl, parent, subjectSpki, algorithmIdentifier, keyUsageCritical));
  MORVELIN_TRY(signature, sign(tbs));
  return SignedEnvelope(tbs, algorithmIdentifier, signature);
}

}  // namespace morvelin::pki_utils
