#include "infra/types/classic_keys.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/json.h"

namespace morvelin::types {
namespace {

enum : uint32_t {
  kAes = 1u << 0,
  kGcm = 1u << 1,
  kSiv = 1u << 2,
  kCbc = 1u << 3,
  kRsa = 1u << 4,
  kEc = 1u << 5,
  kGpg = 1u << 6,
  kGpgRsa = 1u << 7,
  kMlDsa = 1u << 8,
  kMlKem = 1u << 9,
};

struct Row {
  std::string_view value;
  uint32_t traits;
};

constexpr Row kKeyTypes[] = {
    {"AES128GCM", kAes | kGcm},
    {"AES256GCM", kAes | kGcm},
    {"AES128SIV", kAes | kSiv},
    {"AES256SIV", kAes | kSiv},
    {"AES128CBC", kAes | kCbc},
    {"AES256CBC", kAes | kCbc},
    {"RSA1024", kRsa},
    {"RSA2048", kRsa},
    {"RSA3072", kRsa},
    {"RSA4096", kRsa},
    {"EC224", kEc},
    {"EC256", kEc},
    {"EC384", kEc},
    {"EC521", kEc},
    {"GPG", kGpg},
    {"GPGRSA1024", kGpg | kGpgRsa},
    {"GPGRSA2048", kGpg | kGpgRsa},
    {"GPGRSA3072", kGpg | kGpgRsa},
    {"GPGRSA4096", kGpg | kGpgRsa},
    {"GPGEd25519", kGpg},
    {"MLDSA44", kMlDsa},
    {"MLDSA65", kMlDsa},
    {"MLDSA87", kMlDsa},
    {"MLKEM768", kMlKem},
    {"MLKEM1024", kMlKem},
    {"MLKEM768X25519", kMlKem},
};

bool Has(std::string_view v, uint32_t bits) {
  for (const Row& r : kKeyTypes) {
    if (r.value == v) return (r.traits & bits) != 0;
  }
  return false;
}

}  // namespace

bool ClassicKeyType::IsAes() const { return Has(*this, kAes); }
bool ClassicKeyType::IsAesGCM() const { return Has(*this, kGcm); }
bool ClassicKeyType::IsAesSIV() const { return Has(*this, kSiv); }
bool ClassicKeyType::IsAesCBC() const { return Has(*this, kCbc); }
bool ClassicKeyType::IsRsa() const { return Has(*this, kRsa); }
bool ClassicKeyType::IsEllipticCurve() const { return Has(*this, kEc); }
bool ClassicKeyType::IsGPG() const { return Has(*this, kGpg); }
bool ClassicKeyType::IsGPGRSA() const { return Has(*this, kGpgRsa); }
bool ClassicKeyType::IsMlDsa() const { return Has(*this, kMlDsa); }
bool ClassicKeyType::IsMlKem() const { return Has(*this, kMlKem); }
bool ClassicKeyType::IsPostQuantum() const { return Has(*this, kMlDsa | kMlKem); }

Result<CryptoHash> HashFunction::ToHash() const {
  if (*this == "sha-256") return kHashSHA256;
  if (*this == "sha-384") return kHashSHA384;
  if (*this == "sha-512") return kHashSHA512;
  return Fail("unknown hash algorithm {}", str());
}

std::string HashFunction::ToSignMethod() const {
  if (*this == "sha-256") return "SHA256";
  if (*this == "sha-384") return "SHA384";
  if (*this == "sha-512") return "SHA512";
  return str();
}

Result<void> JwtClaimsData::Valid(int64_t nowUnix) const {
  MORVELIN_TRY_VOID(StandardClaims.Valid(nowUnix));
  auto equal = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
  };
  if (!ExpectedAudience.empty() &&
      (StandardClaims.Audience.empty() || !equal(StandardClaims.Audience, ExpectedAudience))) {
    return Fail("Failed to verify Audience: Expected {} is different from {}", ExpectedAudience,
                StandardClaims.Audience);
  }
  if (!ExpectedIssuer.empty() &&
      (StandardClaims.Issuer.empty() || !equal(StandardClaims.Issuer, ExpectedIssuer))) {
    return Fail("Failed to verify Issuer: Expected {} is different from {}", ExpectedIssuer,
                StandardClaims.Issuer);
  }
  if (!ExpectedSubject.empty() && StandardClaims.Subject != ExpectedSubject) {
    return Fail("Failed to verify Subject: Expected {} is different from {}", ExpectedSubject,
                StandardClaims.Subject);
  }
  return {};
}

Result<void> JwtClaimsData::Valid() const { return Valid(Time::Now().UnixSeconds()); }

Result<void> JwtClaimsData::SetJWTBody(const Any& body) {
  MORVELIN_TRY(text, json::Marshal(body));
  JWTBody.assign(text.begin(), text.end());
  return {};
}

Result<void> BigInt::UnmarshalJSON(std::string_view data) {
  if (data == "null") return {};
  std::string_view digits = data;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Fail("math/big: cannot unmarshal {} into a *big.Int", std::string(data));
  }
  decimal = std::string(data);
  return {};
}

X509URL X509URL::Parse(std::string_view uri) {
  X509URL u;
  std::string_view rest = uri;
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    u.Fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  size_t colon = rest.find(':');
  size_t slash = rest.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    u.Scheme = std::string(rest.substr(0, colon));
    std::transform(u.Scheme.begin(), u.Scheme.end(), u.Scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    rest = rest.substr(colon + 1);
    if (!rest.starts_with("/")) {
      u.Opaque = std::string(rest);
      return u;
    }
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      u.User = std::map<std::string, std::string>{};
      authority = authority.substr(at + 1);
    }
    u.Host = std::string(authority);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  u.Path = std::string(rest);
  return u;
}

namespace {

struct KeyUsageName {
  std::string_view name;
  int bit;
};
constexpr KeyUsageName kKeyUsages[] = {
    {"digitalsignature", 1}, {"contentcommitment", 2}, {"keyencipherment", 4},
    {"dataencipherment", 8}, {"keyagreement", 16},     {"certsign", 32},
    {"crlsign", 64},         {"encipheronly", 128},    {"decipheronly", 256},
};

std::string TrimLower(std::string_view s) {
  auto isSpace = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The canonical text of an IP address, or "" when it does not parse.
std::string CanonicalIP(const std::string& ip) {
  unsigned char buf[16];
  char text[INET6_ADDRSTRLEN];
  if (inet_pton(AF_INET, ip.c_str(), buf) == 1) {
    return inet_ntop(AF_INET, buf, text, sizeof text) ? text : "";
  }
  if (inet_pton(AF_INET6, ip.c_str(), buf) == 1) {
    return inet_ntop(AF_INET6, buf, text, sizeof text) ? text : "";
  }
  return "";
}

}  // namespace

int KeyUsageBits(const std::vector<std::string>& names) {
  int bits = 0;
  for (const std::string& n : names) {
    std::string key = TrimLower(n);
    for (const KeyUsageName& k : kKeyUsages) {
      if (k.name == key) bits |= k.bit;
    }
  }
  return bits;
}

Result<std::string> GenerateSerialNumber() {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_new(), BN_free);
  // 159 random bits: a number below 2^159, any top bit allowed.
  if (!bn || BN_rand(bn.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1) {
    return Fail("failed to generate serial number. error: {}", "random source failure");
  }
  char* dec = BN_bn2dec(bn.get());
  if (dec == nullptr) return Fail("failed to generate serial number. error: {}", "out of memory");
  std::string out(dec);
  OPENSSL_free(dec);
  return out;
}

Result<void> CertTemplateInput::Validate() {
  if (!NotAfter) return Fail("NotAfter must be specified for template");
  if (!NotBefore) NotBefore = Time::Now();
  if (!Serial) {
    MORVELIN_TRY(serial, GenerateSerialNumber());
    Serial = std::move(serial);
  }
  return {};
}

namespace {

enum class HashChoice { Default, SHA384, SHA512 };
HashChoice ChooseHash(std::string_view signingMethod) {
  if (signingMethod == "SHA384") return HashChoice::SHA384;
  if (signingMethod == "SHA512") return HashChoice::SHA512;
  return HashChoice::Default;
}

// The JWT signing method of a key type, or "" when it has none.
std::string JWTMethod(const ClassicKeyType& keyType, std::string_view signingMethod) {
  const char* suffix[] = {"256", "384", "512"};
  const char* s = suffix[static_cast<int>(ChooseHash(signingMethod))];
  if (keyType.IsRsa()) return std::string("RS") + s;
  if (keyType.IsEllipticCurve()) return std::string("ES") + s;
  return "";
}

Result<void> FillTemplate(std::vector<uint8_t>& out, CertTemplateInput tmpl,
                          std::optional<X509SignatureAlgorithm> alg) {
  MORVELIN_TRY_VOID(tmpl.Validate());
  X509Certificate cert;
  cert.SerialNumber = BigInt{*tmpl.Serial};
  cert.Subject = tmpl.Subject;
  cert.NotBefore = *tmpl.NotBefore;
  cert.NotAfter = *tmpl.NotAfter;
  cert.DNSNames = tmpl.DnsNames;
  cert.EmailAddresses = tmpl.EmailAddresses;
  for (const std::string& ip : tmpl.IpAddresses) cert.IPAddresses.push_back(CanonicalIP(ip));
  for (const std::string& uri : tmpl.URIs) cert.URIs.emplace_back(X509URL::Parse(uri));
  cert.IsCA = tmpl.IsCA;
  cert.BasicConstraintsValid = tmpl.BasicConstraintsValid;
  cert.SubjectKeyId = tmpl.SubjKeyID;
  cert.AuthorityKeyId = tmpl.AuthorityKeyId;
  cert.KeyUsage = KeyUsageBits(tmpl.KeyUsage);
  if (alg) cert.SignatureAlgorithm = *alg;
  MORVELIN_TRY(text, json::Marshal(cert));
  out.assign(text.begin(), text.end());
  return {};
}

}  // namespace

Result<UnsignedJWT> ClassicKeyActionsInput::ProduceJWTToken(const ClassicKeyType& keyType, int64_t nowUnix) {
  std::string method = JWTMethod(keyType, SigningMethod);
  if (method.empty()) return Fail("Key type {} cannot be used to JWT sign operation", keyType.str());
  if (JwtClaims.StandardClaims.ExpiresAt == 0) JwtClaims.StandardClaims.ExpiresAt = nowUnix + 3600;
  if (JwtClaims.StandardClaims.IssuedAt == 0) JwtClaims.StandardClaims.IssuedAt = nowUnix - 1;
  if (keyType.IsEllipticCurve()) {
    bool ok = (keyType == "EC256" && method == "ES256") || (keyType == "EC384" && method == "ES384");
    if (!ok) return Fail("Classic key type {} cannot be used with sign method {}", keyType.str(), method);
  }
  UnsignedJWT jwt;
  jwt.Method = method;
  jwt.Header = {{"typ", "JWT"}, {"alg", method}};
  jwt.Claims = JwtClaims;
  return jwt;
}

Result<UnsignedJWT> ClassicKeyActionsInput::ProduceJWTToken(const ClassicKeyType& keyType) {
  return ProduceJWTToken(keyType, Time::Now().UnixSeconds());
}

X509SignatureAlgorithm ClassicKeyActionsInput::DefinePKISignatureAlgorithm(
    const ClassicKeyType& keyType) const {
  HashChoice h = ChooseHash(SigningMethod);
  if (keyType.IsRsa()) {
    return h == HashChoice::SHA384   ? kSHA384WithRSA
           : h == HashChoice::SHA512 ? kSHA512WithRSA
                                     : kSHA256WithRSA;
  }
  if (keyType.IsEllipticCurve()) {
    return h == HashChoice::SHA384   ? kECDSAWithSHA384
           : h == HashChoice::SHA512 ? kECDSAWithSHA512
                                     : kECDSAWithSHA256;
  }
  if (keyType == "MLDSA44") return kMLDSA44;
  if (keyType == "MLDSA65") return kMLDSA65;
  if (keyType == "MLDSA87") return kMLDSA87;
  return kUnknownSignatureAlgorithm;
}

Result<void> ClassicKeyActionsInput::SetCertificateTemplateInput(const ClassicKeyType& keyType,
                                                                 const CertTemplateInput& tmpl) {
  MORVELIN_TRY_VOID(FillTemplate(InputData.emplace(), tmpl, DefinePKISignatureAlgorithm(keyType)));
  return {};
}

Result<void> ClassicKeyActionsInput::SetCertificateTemplateInputWithoutSignatureAlgorithm(
    const CertTemplateInput& tmpl) {
  MORVELIN_TRY_VOID(FillTemplate(InputData.emplace(), tmpl, std::nullopt));
  return {};
}

Result<void> ClassicKeyActionsInput::SetCertificateTemplateInputBasic(const ClassicKeyType& keyType,
                                                                      std::string_view commonName,
                                                                      std::string_view organization,
                                                                      const Time& notAfter) {
  if (commonName.empty()) return Fail("Common name must be specified for certificate template");
  CertTemplateInput tmpl;
  tmpl.Subject.CommonName = std::string(commonName);
  tmpl.Subject.Organization = {std::string(organization)};
  tmpl.NotAfter = notAfter;
  return SetCertificateTemplateInput(keyType, tmpl);
}

ClassicKeyTargetInfo* ClassicKeyDetailsInfo::FindTargetInfo(std::string_view assocId) {
  for (ClassicKeyTargetInfo& t : Targets) {
    if (t.TargetAssociationID == assocId) return &t;
  }
  return nullptr;
}

void ClassicKeyDetailsInfo::CleanTargetStatuses(std::string_view assocId) {
  if (ClassicKeyTargetInfo* t = FindTargetInfo(assocId)) t->StatusInfo.reset();
}

void ClassicKeyDetailsInfo::UpdateExternalKMSIdForTarget(std::string_view assocId,
                                                         const std::optional<ExternalKMSKeyId>& id) {
  if (ClassicKeyTargetInfo* t = FindTargetInfo(assocId)) t->ExternalKMSId = id;
}

void ClassicKeyDetailsInfo::RemoveTarget(std::string_view assocId) {
  std::erase_if(Targets, [&](const ClassicKeyTargetInfo& t) { return t.TargetAssociationID == assocId; });
}

bool ClassicKeyDetailsInfo::AddStatusToTarget(std::string_view assocId, int64_t version,
                                              std::string_view status, const Error* err) {
  std::string message = err != nullptr ? err->Message() : "";
  ClassicKeyTargetInfo* t = FindTargetInfo(assocId);
  if (t == nullptr) return false;
  if (status.empty()) {
    if (!t->StatusInfo) return false;
    t->StatusInfo.reset();
    return true;
  }
  ClassicKeyStatusInfo s;
  s.ErrorDate = Time::Now();
  s.Version = version;
  s.LastStatus = ClassicKeyTargetStatus(status);
  s.LastError = std::move(message);
  t->StatusInfo = std::move(s);
  return true;
}

std::map<std::string, std::string> ClassicKeyTarget::Attributes() const {
  std::string regions;
  for (size_t i = 0; i < Regions.size(); ++i) {
    if (i > 0) regions += ",";
    regions += Regions[i];
  }
  return {{"multi_region", MultiRegion ? "true" : "false"}, {"regions", regions}};
}

std::string PostQuantumProtectionKeyError::Message() const {
  return KeyType.str() + " keys cannot be used as a protection key";
}

Error PostQuantumProtectionKeyError::ToError() const { return Error::WithPayload(Message(), *this); }

void X509Certificate::Reflect(reflect::Fields& f) {
  MV_FIELD(Raw, "");
  MV_FIELD(RawTBSCertificate, "");
  MV_FIELD(RawSubjectPublicKeyInfo, "");
  MV_FIELD(RawSubject, "");
  MV_FIELD(RawIssuer, "");
  MV_FIELD(Signature, "");
  MV_FIELD(SignatureAlgorithm, "");
  MV_FIELD(PublicKeyAlgorithm, "");
  MV_FIELD(PublicKey, "");
  MV_FIELD(Version, "");
  MV_FIELD(SerialNumber, "");
  MV_FIELD(Issuer, "");
  MV_FIELD(Subject, "");
  MV_FIELD(NotBefore, "");
  MV_FIELD(NotAfter, "");
  MV_FIELD(KeyUsage, "");
  MV_FIELD(Extensions, "");
  MV_FIELD(ExtraExtensions, "");
  MV_FIELD(UnhandledCriticalExtensions, "");
  MV_FIELD(ExtKeyUsage, "");
  MV_FIELD(UnknownExtKeyUsage, "");
  MV_FIELD(BasicConstraintsValid, "");
  MV_FIELD(IsCA, "");
  MV_FIELD(MaxPathLen, "");
  MV_FIELD(MaxPathLenZero, "");
  MV_FIELD(SubjectKeyId, "");
  MV_FIELD(AuthorityKeyId, "");
  MV_FIELD(OCSPServer, "");
  MV_FIELD(IssuingCertificateURL, "");
  MV_FIELD(DNSNames, "");
  MV_FIELD(EmailAddresses, "");
  MV_FIELD(IPAddresses, "");
  MV_FIELD(URIs, "");
  MV_FIELD(PermittedDNSDomainsCritical, "");
  MV_FIELD(PermittedDNSDomains, "");
  MV_FIELD(ExcludedDNSDomains, "");
  MV_FIELD(PermittedIPRanges, "");
  MV_FIELD(ExcludedIPRanges, "");
  MV_FIELD(PermittedEmailAddresses, "");
  MV_FIELD(ExcludedEmailAddresses, "");
  MV_FIELD(PermittedURIDomains, "");
  MV_FIELD(ExcludedURIDomains, "");
  MV_FIELD(CRLDistributionPoints, "");
  MV_FIELD(PolicyIdentifiers, "");
  MV_FIELD(Policies, "");
}

}  // namespace morvelin::types

MORVELIN_TYPES_CLASSIC_KEYS_RECORDS(MORVELIN_REFLECT_INSTANTIATE)
