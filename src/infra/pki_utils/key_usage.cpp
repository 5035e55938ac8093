/*
 * Turns textual key usage, extended key usage and basic constraints settings into DER-encoded
 * X.509 extensions or a checked configuration struct. The configuration-file parsers strip a
 * leading "critical" with SplitCritical, look names up in constant tables, and hand the result to
 * the Marshal functions. ParseBasicConstraintsConfig stands apart: it splits its own fields,
 * ignores case, and reports failures with a typed payload. Lookups return pointers into
 * function-local static tables, which stay valid after the call.
 */
#include "infra/pki_utils/key_usage.h"

#include "core/gofmt.h"
#include "core/strconv.h"
#include "infra/pki_utils/extra_extensions.h"
#include "infra/pki_utils/text.h"

namespace morvelin::pki_utils {

namespace {

constexpr std::string_view kCritical = "critical";

// Key usage flags count from the lowest bit, while bit 0 of an ASN.1 BIT STRING is the highest bit
// of the first byte. Flags 1 and 4 together, 0x05, become 0xa0.
uint8_t ReverseBits(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) {
    r = static_cast<uint8_t>((r << 1) | (b & 1));
    b >>= 1;
  }
  return r;
}

// Bit length of a bit string: the position of its last set bit plus one.
int BitLength(const Bytes& bytes) {
  // Starts from the full length and drops one for each zero bit, walking back from the end. For
  // 0xa0, five trailing zeros bring 8 down to 3.
  int len = static_cast<int>(bytes.size()) * 8;
  for (size_t i = bytes.size(); i-- > 0;) {
    uint8_t b = bytes[i];
    for (int bit = 0; bit < 8; ++bit) {
      if (b & 1) return len;
      b >>= 1;
      --len;
    }
  }
  return 0;
}

// The elements of a configuration-file value and whether it began with the
// word critical (lower case, after trimming), which is then removed.
std::pair<std::vector<std::string_view>, bool> SplitCritical(std::string_view value) {
  auto parts = text::Split(value, ',');
  // The returned views point into value, so the caller must keep that text alive. Only the first
  // element is tested; "critical" further on stays in the list and reaches the name lookup.
  if (!parts.empty() && text::TrimSpace(parts[0]) == kCritical) {
    parts.erase(parts.begin());
    return {parts, true};
  }
  return {parts, false};
}

std::string Join(const std::vector<std::string_view>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

Error BasicConstraintsError(BasicConstraintsParseErrorKind kind, std::string token = {},
                            std::optional<Error> err = std::nullopt) {
  // The payload takes a copy of err, so err can still supply the message and the cause on the next
  // line. Without err the text is the same for each kind, and callers tell the kinds apart by the
  // payload.
  BasicConstraintsParseError payload{kind, std::move(token), err};
  if (err) return Error::WithPayload(err->Message(), std::move(payload), *err);
  return Error::WithPayload("basic constraints parse error", std::move(payload));
}

// substr shortens the count to the text's length, so a text shorter than the prefix just compares
// unequal.
bool HasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The value of `name` in a name table, or null.
template <class V>
const V* Lookup(const std::vector<std::pair<std::string, V>>& table, std::string_view name) {
  // Names match exactly, so a caller that wants to ignore case must lower the name first. The
  // pointer leads into the table, which has to outlive its use.
  for (const auto& [key, value] : table) {
    if (key == name) return &value;
  }
  return nullptr;
}

}  // namespace

const Oid& OidExtensionKeyUsage() {
  static const Oid oid{2, 5, 29, 15};
  return oid;
}
const Oid& OidExtensionExtendedKeyUsage() {
  static const Oid oid{2, 5, 29, 37};
  return oid;
}
const Oid& OidExtensionBasicConstraints() {
  static const Oid oid{2, 5, 29, 19};
  return oid;
}

// Bit n of the X.509 KeyUsage string has the value 1 << n here. decipherOnly, 256, is the one flag
// that needs a second byte.
const std::vector<std::pair<std::string, int>>& KeyUsageNames() {
  static const std::vector<std::pair<std::string, int>> names{
      {"digitalSignature", 1}, {"contentCommitment", 2}, {"keyEncipherment", 4},
      {"dataEncipherment", 8}, {"keyAgreement", 16},     {"keyCertSign", 32},
      {"cRLSign", 64},         {"encipherOnly", 128},    {"decipherOnly", 256},
  };
  return names;
}

// Keys must be lower case, because ConvertCertificateValueToKeyUsage lowers its input before the
// lookup.
const std::vector<std::pair<std::string, int>>& CertificateTypeKeyUsages() {
  static const std::vector<std::pair<std::string, int>> types{
      {"ssl-client", 1}, {"ssl-server", 4}, {"certificate-signing", 32}};
  return types;
}

// ParseExtendedKeyUsage looks names up without changing case, so each accepted spelling needs its
// own row: "serverAuth" and "serverauth" are found, "ServerAuth" is not.
const std::vector<std::pair<std::string, Oid>>& ExtKeyUsageNames() {
  static const Oid client{1, 3, 6, 1, 5, 5, 7, 3, 2}, server{1, 3, 6, 1, 5, 5, 7, 3, 1},
      code{1, 3, 6, 1, 5, 5, 7, 3, 3};
  static const std::vector<std::pair<std::string, Oid>> names{
      {"clientAuth", client},   {"clientauth", client},  {"ssl-client", client},
      {"serverAuth", server},   {"serverauth", server},  {"ssl-server", server},
      {"codeSigning", code},    {"codesigning", code},   {"certificate-signing", code},
  };
  return names;
}

// The usage number is the index into the table, so reordering or inserting entries changes what
// existing numbers mean. Numbers outside the table give null, which callers must check.
const Oid* ExtKeyUsageOid(int usage) {
  static const std::vector<Oid> oids{
      {2, 5, 29, 37, 0},
      {1, 3, 6, 1, 5, 5, 7, 3, 1},
      {1, 3, 6, 1, 5, 5, 7, 3, 2},
      {1, 3, 6, 1, 5, 5, 7, 3, 3},
      {1, 3, 6, 1, 5, 5, 7, 3, 4},
      {1, 3, 6, 1, 5, 5, 7, 3, 5},
      {1, 3, 6, 1, 5, 5, 7, 3, 6},
      {1, 3, 6, 1, 5, 5, 7, 3, 7},
      {1, 3, 6, 1, 5, 5, 7, 3, 8},
      {1, 3, 6, 1, 5, 5, 7, 3, 9},
      {1, 3, 6, 1, 4, 1, 311, 10, 3, 3},
      {2, 16, 840, 1, 113730, 4, 1},
      {1, 3, 6, 1, 4, 1, 311, 2, 1, 22},
      {1, 3, 6, 1, 4, 1, 311, 61, 1, 1},
  };
  if (usage < 0 || usage >= static_cast<int>(oids.size())) return nullptr;
  return &oids[static_cast<size_t>(usage)];
}

Result<Extension> MarshalKeyUsage(int bits, bool critical) {
  Bytes a{ReverseBits(static_cast<uint8_t>(bits & 0xff)), ReverseBits(static_cast<uint8_t>((bits >> 8) & 0xff))};
  // DER drops trailing zero bits of a named bit list, so an unused second byte must go. Flag 256
  // keeps both bytes, 00 80.
  if (a[1] == 0) a.resize(1);
  const int bitLen = BitLength(a);
  // The second argument is the number of unused bits in the last byte. For 0xa0 the bit length is
  // 3, giving 5; for 00 80 it is 9, giving (8 - 1) % 8 = 7. The outer % 8 turns 8 into 0 when the
  // last byte is full.
  return Extension{OidExtensionKeyUsage(), critical, der::BitString(a, (8 - bitLen % 8) % 8)};
}

// Keeps the order of oids and does not remove duplicates.
Result<Extension> MarshalExtKeyUsage(const std::vector<Oid>& oids, bool critical) {
  std::vector<Bytes> parts;
  parts.reserve(oids.size());
  for (const Oid& oid : oids) parts.push_back(der::ObjectIdentifier(oid));
  return Extension{OidExtensionExtendedKeyUsage(), critical, der::Sequence(parts)};
}

Result<int> ConvertCertificateValueToKeyUsage(std::string_view value) {
  // Empty text means no usages and is not an error. Otherwise the flags are combined, so
  // "ssl-client,ssl-server" gives 1 | 4 = 5.
  if (value.empty()) return 0;
  int bits = 0;
  for (std::string_view element : text::Split(value, ',')) {
    const int* flag = Lookup(CertificateTypeKeyUsages(), text::ToLowerASCII(text::TrimSpace(element)));
    if (flag == nullptr) return Fail("unsupported certificate Type {}", element);
    bits |= *flag;
  }
  return bits;
}

Result<int> parseKeyUsageValues(std::string_view value, bool allowNonRepudiation) {
  int bits = 0;
  for (std::string_view element : text::Split(value, ',')) {
    const std::string_view name = text::TrimSpace(element);
    if (const int* flag = Lookup(KeyUsageNames(), name)) {
      bits |= *flag;
    } else if (allowNonRepudiation && name == "nonRepudiation") {
      bits |= types::kKeyUsageContentCommitment;
    } else {
      return Fail("unknown key usage {}", name);
    }
  }
  return bits;
}

Result<Extension> parseKeyUsage(std::string_view value) {
  auto [parts, critical] = SplitCritical(value);
  int bits = 0;
  // A value of just "critical" leaves no parts and skips name parsing, so bits stays 0. For
  // "critical,digitalSignature,keyEncipherment" the rest is joined again and parsed to 1 | 4 = 5.
  if (!parts.empty()) {
    MORVELIN_TRY(b, parseKeyUsageValues(Join(parts, ','), true));
    bits = b;
  }
  auto ext = MarshalKeyUsage(bits, critical);
  if (!ext) return Fail(Wrapf(ext.error(), "failed to marshal key usage: {}"));
  return ext;
}

Result<Extension> ParseExtendedKeyUsage(std::string_view value) {
  // Success with a blank Extension, so callers must look for an empty Id before using the result.
  if (value.empty()) return Extension{};
  auto [parts, critical] = SplitCritical(value);
  std::vector<Oid> oids;
  for (std::string_view element : parts) {
    const std::string_view name = text::TrimSpace(element);
    const Oid* oid = Lookup(ExtKeyUsageNames(), name);
    if (oid == nullptr) return Fail("unknown extended key usage {}", name);
    oids.push_back(*oid);
  }
  auto ext = MarshalExtKeyUsage(oids, critical);
  if (!ext) return Fail(Wrapf(ext.error(), "failed to marshal extended key usage: {}"));
  return ext;
}

std::string PrepareCSRExtKeyUsage(std::string_view value, bool critical) {
  const std::string_view trimmed = text::TrimSpace(value);
  if (trimmed.empty()) return {};
  // Adds the word only if it is not there yet: "serverAuth" becomes "critical, serverAuth". When
  // critical is false, a word already in the text stays.
  if (critical) {
    const std::string first = text::ToLowerASCII(text::TrimSpace(text::Split(trimmed, ',')[0]));
    if (first != kCritical) return "critical, " + std::string(trimmed);
  }
  return std::string(trimmed);
}

// Ignores case and outer white space but knows only these three names; aliases such as
// "ssl-server" give no value.
std::optional<types::ExtKeyUsageCode> ExtKeyUsageStringToExtKeyUsage(std::string_view name) {
  const std::string key = text::ToLowerASCII(text::TrimSpace(name));
  if (key == "serverauth") return types::kExtKeyUsageServerAuth;
  if (key == "clientauth") return types::kExtKeyUsageClientAuth;
  if (key == "codesigning") return types::kExtKeyUsageCodeSigning;
  return std::nullopt;
}

Result<Extension> parseBasicConstraints(std::string_view value) {
  auto all = text::Split(value, ',');
  // The limit counts the word critical too: "critical,CA:true,pathlen:0" is the longest form.
  if (all.size() > 3) return Fail("unexpected number of values");
  auto [parts, critical] = SplitCritical(value);
  bool isCA = false;
  std::optional<int64_t> pathLen;
  for (std::string_view element : parts) {
    const std::string_view item = text::TrimSpace(element);
    if (HasPrefix(item, "CA")) {
      auto kv = text::Split(item, ':');
      if (kv.size() != 2) return Fail("invalid format for CA");
      MORVELIN_TRY(b, strconv::ParseBool(text::TrimSpace(kv[1])));
      isCA = b;
    } else if (HasPrefix(item, "pathlen")) {
      auto kv = text::Split(item, ':');
      if (kv.size() != 2) return Fail("invalid format for pathlen");
      MORVELIN_TRY(n, strconv::ParseInt(text::TrimSpace(kv[1]), 10, 64));
      pathLen = n;
    } else {
      return Fail("unexpected value {}", item);
    }
  }
  Bytes content;
  // DER leaves out a field that equals its default, and cA defaults to false, so only true is
  // written. CA:true with pathlen:0 gives the content 01 01 ff 02 01 00.
  if (isCA) der::Append(content, der::Boolean(true));
  // -1 stands for no path length limit and is left out, unlike 0, which is written and allows no
  // further CA below this one.
  if (pathLen && *pathLen != -1) der::Append(content, der::Integer(*pathLen));
  return Extension{OidExtensionBasicConstraints(), critical, der::TLV(der::kSequence, content)};
}

Result<Extension> parseExtraExt(std::string_view oidText, std::string_view value) {
  auto [parts, critical] = SplitCritical(value);
  if (parts.empty()) return Fail("missing value for OID {}", oidText);
  auto typed = text::Split(parts[0], ':');
  // Exactly one colon is accepted, so "IA5STRING:a:b" is refused.
  if (typed.size() != 2) return Fail("bad value for OID {}, expecting type:value format", oidText);
  if (typed[0] != "IA5STRING") return Fail("unsupported asn1 type {}", typed[0]);
  return MarshalIA5StringExtension(oidText, typed[1], critical);
}

Result<BasicConstraintsConfig> ParseBasicConstraintsConfig(std::string_view value) {
  BasicConstraintsConfig cfg;
  // Blank text leaves IsSet false, which lets callers tell an absent setting from an explicit
  // CA:false.
  if (text::TrimSpace(value).empty()) return cfg;
  cfg.IsSet = true;

  // Fields separated by commas and white space; runs give no empty fields.
  std::vector<std::string_view> fields;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < value.size();) {
    // SpaceAt's result is used as a byte width, so a white-space character longer than one byte is
    // skipped whole.
    const size_t space = value[i] == ',' ? 1 : text::SpaceAt(value.substr(i));
    if (space > 0) {
      // start is npos between fields, so in "CA:TRUE,, pathlen:0" the extra separators add nothing
      // and two fields result. Since white space separates, "CA: true" splits into "CA:" and
      // "true", and the second is an unknown field.
      if (start != std::string_view::npos) fields.push_back(value.substr(start, i - start));
      start = std::string_view::npos;
      i += space;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  // The last field has no separator after it and would be lost without this step.
  if (start != std::string_view::npos) fields.push_back(value.substr(start));

  std::optional<std::string> caField, pathLenField;
  for (std::string_view field : fields) {
    const std::string lower = text::ToLowerASCII(field);
    if (lower == kCritical) {
      if (cfg.Critical) return Fail(BasicConstraintsError(kBasicConstraintsDuplicateCritical));
      cfg.Critical = true;
    } else if (HasPrefix(lower, "ca:")) {
      if (caField) return Fail(BasicConstraintsError(kBasicConstraintsDuplicateCA));
      // Only stored here and read after the loop, so fields may come in any order, and an unknown
      // or duplicate field is reported before a bad CA or pathlen value.
      caField = lower;
    } else if (HasPrefix(lower, "pathlen:")) {
      if (pathLenField) return Fail(BasicConstraintsError(kBasicConstraintsDuplicatePathLen));
      pathLenField = lower;
    } else {
      // Reports the field as the user wrote it, not the lowered copy.
      return Fail(BasicConstraintsError(kBasicConstraintsUnknownField, std::string(field)));
    }
  }
  if (!caField) return Fail(BasicConstraintsError(kBasicConstraintsMissingCA));
  const std::string_view ca = text::TrimSpace(std::string_view(*caField).substr(3));
  if (ca == "true") {
    cfg.IsCA = true;
  } else if (ca == "false") {
    cfg.IsCA = false;
  } else {
    return Fail(BasicConstraintsError(kBasicConstraintsInvalidCA, {},
                                      Errorf("invalid boolean literal {}", Q(ca))));
  }
  // With CA false the pathlen text is never parsed, so its content cannot cause an error and
  // MaxPathLen keeps its default.
  if (cfg.IsCA && pathLenField) {
    auto n = strconv::Atoi(text::TrimSpace(std::string_view(*pathLenField).substr(8)));
    if (!n) return Fail(BasicConstraintsError(kBasicConstraintsInvalidPathLen, {}, n.error()));
    if (*n < 0) return Fail(BasicConstraintsError(kBasicConstraintsNegativePathLen));
    cfg.MaxPathLen = *n;
  }
  return cfg;
}

}  // namespace morvelin::pki_utils
