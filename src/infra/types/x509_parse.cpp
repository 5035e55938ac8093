// Reading certificates, private keys and PEM text with OpenSSL, into the
// forms the rest of the program uses (CertificateInfo, X509Name, hex texts).
#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/types/certificates.h"

namespace morvelin::types {
namespace {

// ---- PEM, read the way the signing side's reader reads it ----

struct PemBlock {
  // The label between BEGIN and the closing dashes, for example CERTIFICATE. The bytes next to it
  // are already decoded from base64.
  std::string type;
  std::string bytes;
};

// One line without its line ending and trailing blanks, and the rest.
std::pair<std::string_view, std::string_view> GetLine(std::string_view data) {
  // i becomes the end of the line and j the start of the rest, so the line ending belongs to
  // neither. For "abc \r\nxyz" the results are "abc" and "xyz"; with no newline the line is the
  // whole input and the rest is empty.
  size_t i = data.find('\n');
  size_t j;
  if (i == std::string_view::npos) {
    i = data.size();
    j = i;
  } else {
    j = i + 1;
    if (i > 0 && data[i - 1] == '\r') --i;
  }
  std::string_view line = data.substr(0, i);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return {line, data.substr(j)};
}

// The next PEM block of `data`; `*rest` is what follows it. Malformed blocks
// are skipped.
std::optional<PemBlock> PemDecode(std::string_view data, std::string_view* rest) {
  // The leading newline forces the marker to stand at the start of a line. At the very start of
  // the data there is no newline to match, so that case is tested with the first character cut
  // off.
  constexpr std::string_view kStart = "\n-----BEGIN ";
  constexpr std::string_view kEnd = "\n-----END ";
  constexpr std::string_view kEndOfLine = "-----";
  // Work goes on in a copy, as a search that finds nothing has to hand back the input whole in
  // *rest. Each pass cuts at least one BEGIN marker from r, so a continue on a malformed block
  // cannot loop forever.
  std::string_view r = data;
  for (;;) {
    if (r.starts_with(kStart.substr(1))) {
      r.remove_prefix(kStart.size() - 1);
    } else if (size_t at = r.find(kStart); at != std::string_view::npos) {
      r.remove_prefix(at + kStart.size());
    } else {
      *rest = data;
      return std::nullopt;
    }
    auto [typeLine, afterType] = GetLine(r);
    r = afterType;
    if (!typeLine.ends_with(kEndOfLine)) continue;
    typeLine.remove_suffix(kEndOfLine.size());

    bool headers = false;
    bool truncated = false;
    // Lines with a colon right after the BEGIN line are headers and are skipped, not returned.
    // Base64 has no colon, so the first line without one starts the body.
    for (;;) {
      if (r.empty()) {
        truncated = true;
        break;
      }
      auto [line, next] = GetLine(r);
      if (line.find(':') == std::string_view::npos) break;
      headers = true;
      r = next;
    }
    if (truncated) {
      *rest = data;
      return std::nullopt;
    }

    size_t endIndex, endTrailerIndex;
    // A block with an empty body has its END line directly after the BEGIN line. The newline
    // before END was consumed with the type line, so the search for kEnd below would miss it.
    if (!headers && r.starts_with(kEnd.substr(1))) {
      endIndex = 0;
      endTrailerIndex = kEnd.size() - 1;
    } else {
      endIndex = r.find(kEnd);
      if (endIndex == std::string_view::npos) continue;
      endTrailerIndex = endIndex + kEnd.size();
    }
    // The END line must repeat the label and the closing dashes exactly, with nothing but blanks
    // after them. BEGIN A closed by END B is dropped and the search resumes after the BEGIN line.
    std::string_view endTrailer = r.substr(endTrailerIndex);
    size_t endTrailerLen = typeLine.size() + kEndOfLine.size();
    if (endTrailer.size() < endTrailerLen) continue;
    std::string_view restOfEndLine = endTrailer.substr(endTrailerLen);
    endTrailer = endTrailer.substr(0, endTrailerLen);
    if (!endTrailer.starts_with(typeLine) || !endTrailer.ends_with(kEndOfLine)) continue;
    if (!GetLine(restOfEndLine).first.empty()) continue;

    std::string b64;
    for (char c : r.substr(0, endIndex)) {
      // Blanks and tabs are removed here; line breaks stay in the text and are left to the
      // decoder.
      if (c != ' ' && c != '\t') b64.push_back(c);
    }
    auto decoded = urlx::Base64StdDecode(b64);
    if (!decoded) continue;
    *rest = GetLine(r.substr(endIndex + kEnd.size() - 1)).second;
    return PemBlock{std::string(typeLine), std::move(*decoded)};
  }
}

// ---- small helpers ----

std::string Hex(const unsigned char* p, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first, two lowercase digits per byte, so leading zeros survive: the byte 10 gives
    // "0a".
    out.push_back(kHex[p[i] >> 4]);
    out.push_back(kHex[p[i] & 0xF]);
  }
  return out;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

std::string OidText(const ASN1_OBJECT* obj) {
  char buf[256];
  // The last argument asks for the dotted number even where OpenSSL knows a name. The result is
  // the full length needed, so a value of sizeof buf or more means the text was cut and is read
  // again into a buffer of the right size.
  int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
  if (n <= 0) return "";
  if (static_cast<size_t>(n) >= sizeof buf) {
    // One byte more than the text, for the terminating zero, which the resize then removes.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    OBJ_obj2txt(big.data(), n + 1, obj, 1);
    big.resize(static_cast<size_t>(n));
    return big;
  }
  return std::string(buf, static_cast<size_t>(n));
}

std::vector<int> OidInts(const ASN1_OBJECT* obj) {
  std::vector<int> out;
  std::string text = OidText(obj);
  int v = 0;
  bool any = false;
  for (char c : text) {
    if (c == '.') {
      out.push_back(v);
      v = 0;
      any = false;
    } else {
      v = v * 10 + (c - '0');
      any = true;
    }
  }
  if (any) out.push_back(v);
  return out;
}

std::string AsnText(const ASN1_STRING* s) {
  unsigned char* utf8 = nullptr;
  int n = ASN1_STRING_to_UTF8(&utf8, s);
  // A value that cannot be converted is returned as its raw bytes instead of failing the whole
  // certificate, and the error it left in OpenSSL's queue is cleared.
  if (n < 0) {
    ERR_clear_error();
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                       static_cast<size_t>(ASN1_STRING_length(s)));
  }
  std::string out(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
  // The conversion allocates its own buffer, which belongs to the caller and must go back through
  // OpenSSL's free.
  OPENSSL_free(utf8);
  return out;
}

std::string IA5Text(const ASN1_IA5STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

// IP addresses in their usual text form: dotted IPv4 (also for an
// IPv4-mapped IPv6 address), IPv6 with the longest run of zero groups as "::".
std::optional<std::string> IPText(const unsigned char* p, int n) {
  if (n == 16) {
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // Moving p past the 12-byte prefix leaves the four IPv4 bytes, so a mapped address takes the
    // dotted path below.
    if (std::memcmp(p, kMapped, 12) == 0) {
      p += 12;
      n = 4;
    }
  }
  if (n == 4) return fmt::format("{}.{}.{}.{}", p[0], p[1], p[2], p[3]);
  // Lengths other than 4 and 16 are not addresses. Name constraints, for instance, store address
  // and mask together, which gives 8 or 32 bytes.
  if (n != 16) return std::nullopt;
  std::array<unsigned, 8> g{};
  for (int i = 0; i < 8; ++i) g[i] = static_cast<unsigned>(p[2 * i] << 8 | p[2 * i + 1]);
  int bestStart = -1, bestLen = 0;
  for (int i = 0; i < 8;) {
    if (g[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && g[j] == 0) ++j;
    // A single zero group stays "0", and of two equally long runs the first wins because the
    // comparison is strict. The groups 2001 db8 0 0 1 0 0 1 give "2001:db8::1:0:0:1".
    if (j - i >= 2 && j - i > bestLen) {
      bestStart = i;
      bestLen = j - i;
    }
    i = j;
  }
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      out += "::";
      // Moves to the last group of the run; the loop's own step then leaves it. The group after it
      // adds no colon, since the text already ends in one.
      i += bestLen - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", g[i]);
  }
  return out;
}

// ---- ASN.1 text values of extensions ----

bool PrintableByte(unsigned char b) {
  // The ranges are easy to misread: the first punctuation range covers the apostrophe and both
  // parentheses, the second covers + , - . and /. The characters * and & are accepted although the
  // PrintableString alphabet lacks them.
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
         (b >= '\'' && b <= ')') || (b >= '+' && b <= '/') || b == ' ' || b == ':' || b == '=' || b == '?' ||
         b == '*' || b == '&';
}

// The value of a DER-encoded ASN.1 string of any string type; nothing for
// other values or malformed encodings. Bytes after the value are ignored.
std::optional<std::string> DecodeASN1Text(const unsigned char* d, size_t n) {
  if (n < 2) return std::nullopt;
  unsigned char tag = d[0];
  // Refuses tags outside the universal class, constructed values, and tag numbers that run over
  // several bytes. A SEQUENCE, tag 0x30, has the constructed bit and ends here.
  if ((tag & 0xC0) != 0 || (tag & 0x20) != 0 || (tag & 0x1F) == 0x1F) return std::nullopt;
  size_t pos = 2;
  size_t len = d[1];
  if (len & 0x80) {
    size_t numBytes = len & 0x7F;
    // The length comes in numBytes further bytes. Zero of them means an indefinite length, which
    // DER forbids, and a leading zero byte is not the shortest form. The size test precedes the
    // read of d[2], so the order matters.
    if (numBytes == 0 || numBytes > 4 || n < 2 + numBytes || d[2] == 0) return std::nullopt;
    len = 0;
    for (size_t i = 0; i < numBytes; ++i) len = len << 8 | d[2 + i];
    // DER requires the one-byte form for lengths below 128. The header 0C 82 01 00 passes: two
    // length bytes give 256, and the body starts at offset 4.
    if (len < 0x80) return std::nullopt;
    pos += numBytes;
  }
  // Written as a subtraction so that a large len cannot overflow a sum; pos is at most n by the
  // checks above.
  if (len > n - pos) return std::nullopt;
  std::string_view body(reinterpret_cast<const char*>(d + pos), len);
  switch (tag) {
    case V_ASN1_PRINTABLESTRING:
      for (char c : body) {
        if (!PrintableByte(static_cast<unsigned char>(c))) return std::nullopt;
      }
      return std::string(body);
    case V_ASN1_IA5STRING:
      for (char c : body) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      }
      return std::string(body);
    case V_ASN1_NUMERICSTRING:
      for (char c : body) {
        if (!(c >= '0' && c <= '9') && c != ' ') return std::nullopt;
      }
      return std::string(body);
    case V_ASN1_UTF8STRING:
      if (!strconv::ValidUTF8(body)) return std::nullopt;
      return std::string(body);
    case V_ASN1_T61STRING:
    case V_ASN1_GENERALSTRING:
      // Taken byte for byte, with no check of the character set, so the result need not be UTF-8.
      return std::string(body);
    case V_ASN1_BMPSTRING: {
      if (body.size() % 2 != 0) return std::nullopt;
      // One trailing zero character is treated as a terminator and removed. Further ones stay in
      // the text.
      if (body.size() >= 2 && body[body.size() - 1] == 0 && body[body.size() - 2] == 0) {
        body.remove_suffix(2);
      }
      std::string out;
      for (size_t i = 0; i < body.size(); i += 2) {
        char32_t u = static_cast<char32_t>(static_cast<unsigned char>(body[i]) << 8 |
                                           static_cast<unsigned char>(body[i + 1]));
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < body.size()) {
          char32_t lo = static_cast<char32_t>(static_cast<unsigned char>(body[i + 2]) << 8 |
                                              static_cast<unsigned char>(body[i + 3]));
          if (lo >= 0xDC00 && lo < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is
            // 0x1F600. The extra step of 2 skips the second half.
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
          } else {
            // A high half without its partner becomes the replacement character. The index is not
            // moved further, so the next unit is still decoded by itself.
            u = 0xFFFD;
          }
        } else if (u >= 0xD800 && u < 0xE000) {
          u = 0xFFFD;
        }
        strconv::AppendRune(out, u);
      }
      return out;
    }
    default:
      return std::nullopt;
  }
}

// ---- certificate fields ----

const char* SignatureAlgorithmText(const X509* x) {
  int nid = X509_get_signature_nid(x);
  switch (nid) {
    case NID_md2WithRSAEncryption:
      return "MD2-RSA";
    case NID_md5WithRSAEncryption:
      return "MD5-RSA";
    case NID_sha1WithRSAEncryption:
    case NID_sha1WithRSA:
      return "SHA1-RSA";
    case NID_sha256WithRSAEncryption:
      return "SHA256-RSA";
    case NID_sha384WithRSAEncryption:
      return "SHA384-RSA";
    case NID_sha512WithRSAEncryption:
      return "SHA512-RSA";
    case NID_dsaWithSHA1:
      return "DSA-SHA1";
    case NID_dsa_with_SHA256:
      return "DSA-SHA256";
    case NID_ecdsa_with_SHA1:
      return "ECDSA-SHA1";
    case NID_ecdsa_with_SHA256:
      return "ECDSA-SHA256";
    case NID_ecdsa_with_SHA384:
      return "ECDSA-SHA384";
    case NID_ecdsa_with_SHA512:
      return "ECDSA-SHA512";
    case NID_ED25519:
      return "Ed25519";
    case NID_rsassaPss: {
      int mdnid = NID_undef;
      // RSA-PSS has one identifier for all digests; the digest is in the signature parameters and
      // has to be asked for. The call takes a non-const certificate, hence the cast.
      if (X509_get_signature_info(const_cast<X509*>(x), &mdnid, nullptr, nullptr, nullptr) != 1) {
        ERR_clear_error();
        return "0";
      }
      switch (mdnid) {
        case NID_sha256:
          return "SHA256-RSAPSS";
        case NID_sha384:
          return "SHA384-RSAPSS";
        case NID_sha512:
          return "SHA512-RSAPSS";
        default:
          return "0";
      }
    }
    default:
      return "0";  // the unknown algorithm, by its number
  }
}

// The text "0" marks a missing or unlisted key kind, and PrivateKey::Kind tests for exactly that
// text, so the two must change together.
std::string KeyKindName(const EVP_PKEY* key) {
  if (key == nullptr) return "0";
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      return "RSA";
    case EVP_PKEY_DSA:
      return "DSA";
    case EVP_PKEY_EC:
      return "ECDSA";
    case EVP_PKEY_ED25519:
      return "Ed25519";
    default:
      return "0";
  }
}

Time TimeOf(const ASN1_TIME* t) {
  struct tm tm {};
  // The null test is needed: OpenSSL takes a null time to mean the current time, which would turn
  // a missing date into now. Failure gives the zero Time.
  if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return Time{};
  // The broken-down time is in UTC, so timegm is used; mktime would shift it by the local time
  // zone.
  return Time::Unix(timegm(&tm));
}

void FillName(const X509_NAME* name, X509Name& out) {
  // Starts from an empty name, so filling the same object twice does not mix two names.
  out = X509Name{};
  int count = X509_NAME_entry_count(name);
  for (int i = 0; i < count; ++i) {
    const X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
    const ASN1_OBJECT* obj = X509_NAME_ENTRY_get_object(e);
    std::string value = AsnText(X509_NAME_ENTRY_get_data(e));
    // Each attribute is kept here in certificate order, including those the switch below has no
    // field for.
    out.Names.push_back(X509AttributeTypeAndValue{OidInts(obj), Any::Of(value)});
    switch (OBJ_obj2nid(obj)) {
      case NID_commonName:
        // Common name and serial number hold one value, so the last occurrence wins. The other
        // fields collect each occurrence.
        out.CommonName = value;
        break;
      case NID_serialNumber:
        out.SerialNumber = value;
        break;
      case NID_countryName:
        out.Country.push_back(value);
        break;
      case NID_localityName:
        out.Locality.push_back(value);
        break;
      case NID_stateOrProvinceName:
        out.Province.push_back(value);
        break;
      case NID_streetAddress:
        out.StreetAddress.push_back(value);
        break;
      case NID_organizationName:
        out.Organization.push_back(value);
        break;
      case NID_organizationalUnitName:
        out.OrganizationalUnit.push_back(value);
        break;
      case NID_postalCode:
        out.PostalCode.push_back(value);
        break;
      default:
        break;
    }
  }
}

// Compares dotted texts instead of OpenSSL's identifiers. An unlisted usage gives -1, which
// FillExtKeyUsage leaves out.
int ExtKeyUsageCodeOf(const ASN1_OBJECT* obj) {
  static const std::pair<std::string_view, int> kCodes[] = {
      {"2.5.29.37.0", kExtKeyUsageAny},
      {"1.3.6.1.5.5.7.3.1", kExtKeyUsageServerAuth},
      {"1.3.6.1.5.5.7.3.2", kExtKeyUsageClientAuth},
      {"1.3.6.1.5.5.7.3.3", kExtKeyUsageCodeSigning},
      {"1.3.6.1.5.5.7.3.4", kExtKeyUsageEmailProtection},
      {"1.3.6.1.5.5.7.3.5", kExtKeyUsageIPSECEndSystem},
      {"1.3.6.1.5.5.7.3.6", kExtKeyUsageIPSECTunnel},
      {"1.3.6.1.5.5.7.3.7", kExtKeyUsageIPSECUser},
      {"1.3.6.1.5.5.7.3.8", kExtKeyUsageTimeStamping},
      {"1.3.6.1.5.5.7.3.9", kExtKeyUsageOCSPSigning},
      {"1.3.6.1.4.1.311.10.3.3", kExtKeyUsageMicrosoftServerGatedCrypto},
      {"2.16.840.1.113730.4.1", kExtKeyUsageNetscapeServerGatedCrypto},
      {"1.3.6.1.4.1.311.2.1.22", kExtKeyUsageMicrosoftCommercialCodeSigning},
      {"1.3.6.1.4.1.311.61.1.1", kExtKeyUsageMicrosoftKernelCodeSigning},
  };
  std::string oid = OidText(obj);
  for (const auto& [text, code] : kCodes) {
    if (oid == text) return code;
  }
  return -1;
}

// Frees an OpenSSL object on every way out of a scope and accepts a null pointer, so it can be set
// up before the null test. It owns p and must not be copied, since both copies would free it.
template <class T, class F>
struct Freed {
  T* p;
  F free;
  ~Freed() {
    if (p != nullptr) free(p);
  }
};

void FillSubjectAltNames(const X509* x, CertificateInfo& info) {
  // Null covers an absent extension, one that does not decode and one that occurs more than once.
  // In each case the fields of info stay as they were; the other Fill helpers that use this call
  // behave the same way.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr));
  Freed<GENERAL_NAMES, void (*)(GENERAL_NAMES*)> guard{names, GENERAL_NAMES_free};
  if (names == nullptr) return;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
    switch (g->type) {
      case GEN_DNS:
        info.DNSNames.push_back(IA5Text(g->d.dNSName));
        break;
      case GEN_EMAIL:
        info.EmailAddresses.push_back(IA5Text(g->d.rfc822Name));
        break;
      case GEN_URI:
        info.URIs.push_back(IA5Text(g->d.uniformResourceIdentifier));
        break;
      case GEN_IPADD:
        // An address of an unexpected length is left out without failing the certificate.
        if (auto ip = IPText(ASN1_STRING_get0_data(g->d.iPAddress), ASN1_STRING_length(g->d.iPAddress))) {
          info.IPAddresses.push_back(*ip);
        }
        break;
      default:
        break;
    }
  }
}

void FillAuthorityInfoAccess(const X509* x, CertificateInfo& info) {
  auto* aia = static_cast<AUTHORITY_INFO_ACCESS*>(X509_get_ext_d2i(x, NID_info_access, nullptr, nullptr));
  Freed<AUTHORITY_INFO_ACCESS, void (*)(AUTHORITY_INFO_ACCESS*)> guard{aia, AUTHORITY_INFO_ACCESS_free};
  if (aia == nullptr) return;
  for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia); ++i) {
    const ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia, i);
    // The location is a union, so its type has to be checked before the URI member is read.
    if (ad->location == nullptr || ad->location->type != GEN_URI) continue;
    std::string uri = IA5Text(ad->location->d.uniformResourceIdentifier);
    int nid = OBJ_obj2nid(ad->method);
    if (nid == NID_ad_OCSP) {
      info.OCSPServer.push_back(uri);
    } else if (nid == NID_ad_ca_issuers) {
      info.IssuingCertificateURL.push_back(uri);
    }
  }
}

void FillCRLDistributionPoints(const X509* x, CertificateInfo& info) {
  auto* points =
      static_cast<CRL_DIST_POINTS*>(X509_get_ext_d2i(x, NID_crl_distribution_points, nullptr, nullptr));
  Freed<CRL_DIST_POINTS, void (*)(CRL_DIST_POINTS*)> guard{points, CRL_DIST_POINTS_free};
  if (points == nullptr) return;
  for (int i = 0; i < sk_DIST_POINT_num(points); ++i) {
    const DIST_POINT* dp = sk_DIST_POINT_value(points, i);
    // Type 0 is a full name and type 1 a name relative to the CRL issuer. They share a union, so
    // reading fullname for the other type would misread memory.
    if (dp->distpoint == nullptr || dp->distpoint->type != 0) continue;
    const GENERAL_NAMES* full = dp->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(full); ++j) {
      const GENERAL_NAME* g = sk_GENERAL_NAME_value(full, j);
      if (g->type == GEN_URI) info.CrlDistributionPoints.push_back(IA5Text(g->d.uniformResourceIdentifier));
    }
  }
}

void FillKeyUsage(const X509* x, CertificateInfo& info) {
  auto* bits = static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x, NID_key_usage, nullptr, nullptr));
  Freed<ASN1_BIT_STRING, void (*)(ASN1_BIT_STRING*)> guard{bits, ASN1_BIT_STRING_free};
  if (bits == nullptr) return;
  int usage = 0;
  // The X.509 standard defines nine usage bits, 0 to 8, and bit i becomes 1 << i. Digital
  // signature (0) and certificate signing (5) together give 1 + 32 = 33.
  for (int i = 0; i < 9; ++i) {
    if (ASN1_BIT_STRING_get_bit(bits, i)) usage |= 1 << i;
  }
  info.KeyUsage = usage;
}

void FillExtKeyUsage(const X509* x, CertificateInfo& info) {
  auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr));
  Freed<EXTENDED_KEY_USAGE, void (*)(EXTENDED_KEY_USAGE*)> guard{eku, EXTENDED_KEY_USAGE_free};
  if (eku == nullptr) return;
  for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
    int code = ExtKeyUsageCodeOf(sk_ASN1_OBJECT_value(eku, i));
    if (code >= 0) info.ExtKeyUsage.push_back(code);
  }
}

// Lists just the extensions whose whole value is an ASN.1 string. Basic constraints, being a
// SEQUENCE, decode to nothing and are passed over.
void FillExtensions(const X509* x, CertificateInfo& info) {
  for (int i = 0; i < X509_get_ext_count(x); ++i) {
    X509_EXTENSION* ext = X509_get_ext(x, i);
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
    auto text = DecodeASN1Text(ASN1_STRING_get0_data(data), static_cast<size_t>(ASN1_STRING_length(data)));
    if (!text) continue;
    info.Extensions.push_back(
        Extension{OidText(X509_EXTENSION_get_object(ext)), X509_EXTENSION_get_critical(ext) != 0, *text});
  }
}

// A DER key read by `d2i`, only when the whole text was consumed.
EVP_PKEY* ParseWhole(std::string_view der, EVP_PKEY* (*d2i)(const unsigned char**, long)) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // d2i moves p past what it read, which is how the next line notices bytes left over. The
  // returned key belongs to the caller.
  EVP_PKEY* k = d2i(&p, static_cast<long>(der.size()));
  if (k != nullptr && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    EVP_PKEY_free(k);
    k = nullptr;
  }
  // A failed attempt is normal while key formats are being tried, so its errors are removed before
  // they can be mistaken for those of a later call.
  ERR_clear_error();
  return k;
}

// Gives two different errors: one for text that is not PKCS#8 at all, and one for a proper
// wrapping around an algorithm OpenSSL cannot load. On success the caller owns the key.
Result<EVP_PKEY*> ParsePKCS8(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
  if (info == nullptr || p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    PKCS8_PRIV_KEY_INFO_free(info);
    ERR_clear_error();
    return Fail("x509: failed to parse private key");
  }
  EVP_PKEY* k = EVP_PKCS82PKEY(info);
  if (k == nullptr) {
    const ASN1_OBJECT* alg = nullptr;
    PKCS8_pkey_get0(&alg, nullptr, nullptr, nullptr, info);
    // alg points into info, so its text has to be copied before info is freed.
    std::string oid = alg != nullptr ? OidText(alg) : "";
    PKCS8_PRIV_KEY_INFO_free(info);
    ERR_clear_error();
    return Fail("x509: PKCS#8 wrapping contained private key with unknown algorithm: {}", oid);
  }
  PKCS8_PRIV_KEY_INFO_free(info);
  return k;
}

}  // namespace

Result<X509Cert> X509Cert::ParseDER(std::string_view der) {
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* p = start;
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (x == nullptr) {
    ERR_clear_error();
    return Fail("x509: malformed certificate");
  }
  // A certificate followed by further bytes is refused, so raw_ below is exactly the certificate
  // and the fingerprints cover nothing else.
  if (p != start + der.size()) {
    X509_free(x);
    return Fail("x509: trailing data");
  }
  X509Cert c;
  // The handle is kept as void, with a deleter that knows the real type. Copies of X509Cert share
  // one OpenSSL object, freed with the last of them.
  c.handle_ = std::shared_ptr<void>(x, [](void* h) { X509_free(static_cast<X509*>(h)); });
  c.raw_.assign(start, start + der.size());
  return c;
}

// Call it on a fresh record: names are reset, but the list helpers append and absent values leave
// their fields alone, so a second certificate would mix with the first. A cert without a handle
// changes nothing.
void CertificateInfo::FromCertificate(const X509Cert& cert) {
  const auto* x = static_cast<const X509*>(cert.Handle());
  if (x == nullptr) return;
  SignatureAlgorithmName = SignatureAlgorithmText(x);
  // Borrowed from the certificate, so it is not freed here. It is null when the key cannot be
  // read, and then the algorithm name is "0" and KeySize is not set.
  EVP_PKEY* pub = X509_get0_pubkey(x);
  PublicKeyAlgorithmName = KeyKindName(pub);

  unsigned char md[EVP_MAX_MD_SIZE];
  // Fingerprints are taken over the stored DER bytes, not over a new encoding. The buffer fits the
  // largest digest and is reused for both.
  SHA1(cert.Raw().data(), cert.Raw().size(), md);
  Sha1Fingerprint = Hex(md, SHA_DIGEST_LENGTH);
  SHA256(cert.Raw().data(), cert.Raw().size(), md);
  Sha256Fingerprint = Hex(md, SHA256_DIGEST_LENGTH);

  const ASN1_BIT_STRING* sig = nullptr;
  X509_get0_signature(&sig, nullptr, x);
  if (sig != nullptr && ASN1_STRING_length(sig) > 0) {
    Signature = Hex(ASN1_STRING_get0_data(sig), static_cast<size_t>(ASN1_STRING_length(sig)));
  }

  if (pub != nullptr) {
    int id = EVP_PKEY_get_base_id(pub);
    // Size is recorded for RSA and EC keys; other kinds leave KeySize untouched.
    if (id == EVP_PKEY_RSA || id == EVP_PKEY_EC) KeySize = EVP_PKEY_get_bits(pub);
  }

  // Certificates store the version counted from zero, so a stored 2 is version 3.
  Version = X509_get_version(x) + 1;
  if (BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr)) {
    // Uses the shortest byte form: a serial of 10 gives "0a", and a serial of 0 has no bytes and
    // gives an empty text.
    Bytes b(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, b.data());
    SerialNumber = Hex(b);
    BN_free(bn);
  }
  FillName(X509_get_issuer_name(x), Issuer);
  FillName(X509_get_subject_name(x), Subject);

  unsigned char* spki = nullptr;
  // Encodes the whole SubjectPublicKeyInfo, algorithm included, not just the key bits. Starting
  // from a null pointer makes OpenSSL allocate the buffer, which is freed below.
  int spkiLen = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &spki);
  if (spkiLen > 0) {
    SubjectPublicKey = Hex(spki, static_cast<size_t>(spkiLen));
    OPENSSL_free(spki);
  }

  NotBefore = TimeOf(X509_get0_notBefore(x));
  NotAfter = TimeOf(X509_get0_notAfter(x));
  FillAuthorityInfoAccess(x, *this);
  FillSubjectAltNames(x, *this);
  FillKeyUsage(x, *this);
  FillExtKeyUsage(x, *this);
  FillExtensions(x, *this);
  FillCRLDistributionPoints(x, *this);
  // Extensions that failed to decode may have left errors behind; they are dropped so that later
  // OpenSSL calls start with an empty queue.
  ERR_clear_error();
}

std::string PrivateKey::Kind() const {
  const auto* k = static_cast<const EVP_PKEY*>(handle_.get());
  if (k == nullptr) return "";
  std::string kind = KeyKindName(k);
  if (kind != "0") return kind;
  // Kinds that KeyKindName does not list fall back to OpenSSL's short name, so an X25519 key gives
  // "X25519". An empty text means there is no key.
  const char* name = OBJ_nid2sn(EVP_PKEY_get_base_id(k));
  return name != nullptr ? name : "";
}

Result<Bytes> PrivateKey::MarshalPKCS8() const {
  auto* k = static_cast<EVP_PKEY*>(handle_.get());
  if (k == nullptr) return Fail("no private key");
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(k);
  if (info == nullptr) {
    ERR_clear_error();
    return Fail("x509: unknown key type while marshaling PKCS#8");
  }
  unsigned char* der = nullptr;
  int n = i2d_PKCS8_PRIV_KEY_INFO(info, &der);
  // The encoded DER is a separate buffer, so info can go before the result is tested, which covers
  // both outcomes.
  PKCS8_PRIV_KEY_INFO_free(info);
  if (n <= 0) {
    ERR_clear_error();
    return Fail("x509: unknown key type while marshaling PKCS#8");
  }
  Bytes out(der, der + n);
  // Overwrites the private key bytes before releasing the buffer; a plain free would leave them in
  // memory.
  OPENSSL_clear_free(der, static_cast<size_t>(n));
  return out;
}

Result<PrivateKey> ParsePrivateKeyDER(std::string_view der) {
  // Tries RSA, then EC, then PKCS#8, and keeps the first result that used up the input. Failures
  // of the first two are silent, so the reported error is the one from PKCS#8.
  EVP_PKEY* k = ParseWhole(
      der, [](const unsigned char** p, long n) { return d2i_PrivateKey(EVP_PKEY_RSA, nullptr, p, n); });
  if (k == nullptr) {
    k = ParseWhole(
        der, [](const unsigned char** p, long n) { return d2i_PrivateKey(EVP_PKEY_EC, nullptr, p, n); });
  }
  if (k == nullptr) {
    auto pkcs8 = ParsePKCS8(der);
    if (!pkcs8) return Fail(Wrapf(pkcs8.error(), "error parsing private key: {}"));
    k = *pkcs8;
  }
  PrivateKey key;
  // The key object takes over ownership here; until this line k is a bare pointer, so no early
  // return may be put between.
  key.handle_ = std::shared_ptr<void>(k, [](void* h) { EVP_PKEY_free(static_cast<EVP_PKEY*>(h)); });
  return key;
}

Result<PrivateKey> ParsePrivateKeyPem(std::string_view pem) {
  std::string_view rest;
  // Reads the first block only and ignores what follows. The label is not checked; the content
  // decides whether it is a key.
  auto block = PemDecode(pem, &rest);
  if (!block) return Fail("failed to decode private key PEM");
  return ParsePrivateKeyDER(block->bytes);
}

// The key must be RSA, EC or Ed25519, and its public part must equal the certificate's. A key that
// does not parse returns the parser's error.
Result<void> KeyMatchCertificate(const X509Cert& cert, std::string_view derKey) {
  MORVELIN_TRY(key, ParsePrivateKeyDER(derKey));
  const auto* k = static_cast<const EVP_PKEY*>(key.Handle());
  int id = EVP_PKEY_get_base_id(k);
  if (id != EVP_PKEY_RSA && id != EVP_PKEY_EC && id != EVP_PKEY_ED25519)
    return Fail("unknown private key type");
  const EVP_PKEY* pub = X509_get0_pubkey(static_cast<const X509*>(cert.Handle()));
  // The comparison gives 1 for equal, 0 for different and negative values for types that differ or
  // cannot be compared, so the test below accepts 1 alone.
  int eq = pub != nullptr ? EVP_PKEY_eq(k, pub) : 0;
  ERR_clear_error();
  if (eq != 1) return Fail("private key does not match certificate");
  return {};
}

Result<std::vector<X509Cert>> ParseCertificateChainToX509(std::string_view pem) {
  std::vector<X509Cert> certs;
  std::string_view rest = pem;
  // rest is passed as input by value and then overwritten with the remainder, which moves the loop
  // forward. Labels are not checked, so a block that is not a certificate makes the whole call
  // fail.
  while (auto block = PemDecode(rest, &rest)) {
    MORVELIN_TRY(cert, X509Cert::ParseDER(block->bytes));
    certs.push_back(std::move(cert));
  }
  if (certs.empty()) return Fail("no certificates found in PEM data");
  return certs;
}

// Differs from ParseCertificateChainToX509 at the edges: input without blocks gives an empty list
// and no error, and a block with an empty body ends the reading. One unreadable certificate still
// fails the whole call.
Result<std::vector<CertificateInfo>> ParseCertificateChain(std::string_view pem) {
  std::vector<CertificateInfo> chain;
  std::string_view rest;
  auto block = PemDecode(pem, &rest);
  while (block && !block->bytes.empty()) {
    auto cert = X509Cert::ParseDER(block->bytes);
    if (!cert) return Fail(Wrapf(cert.error(), "error parsing certificate: {}"));
    // Replaces the block just parsed. That is possible because the certificate keeps its own copy
    // of the bytes.
    block = PemDecode(rest, &rest);
    CertificateInfo info;
    info.FromCertificate(*cert);
    chain.push_back(std::move(info));
  }
  return chain;
}

std::optional<DecodedPem> DecodePem(std::string_view data, std::string_view* rest) {
  // When no block is found, *rest is set to the whole input, so a caller looping on it must stop
  // at the empty result and not wait for rest to run out.
  auto block = PemDecode(data, rest);
  if (!block) return std::nullopt;
  return DecodedPem{std::move(block->type), std::move(block->bytes)};
}

std::string EncodePem(std::string_view type, std::string_view bytes) {
  std::string b64 = urlx::Base64StdEncode(bytes);
  std::string out = fmt::format("-----BEGIN {}-----\n", type);
  // Lines hold 64 characters, the last one whatever is left: 100 bytes encode to 136 characters,
  // written as 64, 64 and 8. Empty input writes the two marker lines alone, a form PemDecode
  // accepts.
  for (size_t i = 0; i < b64.size(); i += 64) {
    out.append(b64, i, 64);
    out.push_back('\n');
  }
  out += fmt::format("-----END {}-----\n", type);
  return out;
}

// Hashes the bytes as given and returns 64 lowercase digits. For a certificate's DER bytes this
// equals the Sha256Fingerprint that FromCertificate sets; PEM text would give a different value.
std::string Sha256Fingerprint(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return Hex(md, sizeof md);
}

}  // namespace morvelin::types
