/*
 * Reads and writes SSH public keys and OpenSSH certificates in their binary form and as
 * authorized_keys lines. A table of key types tells how many length-prefixed fields follow the
 * type name, and both plain keys and the key inside a certificate are read through it.
 * ParseCertificate and SignedBytes must keep the same field order, since the signature covers
 * those exact bytes. To issue a certificate, fill in the fields, sign SignedBytes, set Signature
 * and then call Marshal. Signatures are carried here, not verified.
 */
#include "infra/pki_utils/ssh_cert.h"

#include <algorithm>
#include <array>

#include "core/urlx.h"

namespace morvelin::pki_utils {

namespace {

constexpr std::string_view kCertSuffix = "-cert-v01@openssh.com";
constexpr std::string_view kOpensshSuffix = "@openssh.com";

// A new key type needs just a row in the table below, provided its fields are length-prefixed.
struct KeyKind {
  std::string_view type;
  int fields;               // length-prefixed fields after the type name
  std::string_view curve;   // ECDSA curve name that must follow the type
  size_t fixedKeySize = 0;  // Ed25519 key length
};

// Every field of these keys is an SSH string or mpint, so a key is read as a
// count of length-prefixed fields.
constexpr std::array<KeyKind, 8> kKeyKinds{{
    {kSshRsa, 2, {}, 0},                // e, n
    {kSshDss, 4, {}, 0},                // p, q, g, y
    {kSshEcdsaP256, 2, "nistp256", 0},  // curve, point
    {kSshEcdsaP384, 2, "nistp384", 0},
    {kSshEcdsaP521, 2, "nistp521", 0},
    {kSshEd25519, 1, {}, 32},             // key
    {kSshSkEcdsaP256, 3, "nistp256", 0},  // curve, point, application
    {kSshSkEd25519, 2, {}, 32},           // key, application
}};

// The pointer refers to the static table and stays valid; null means an unknown type.
const KeyKind* findKind(std::string_view type) {
  for (const auto& k : kKeyKinds)
    if (k.type == type) return &k;
  return nullptr;
}

Error shortRead() { return Errorf("ssh: short read"); }

// Cursor over a borrowed buffer. The spans it returns point into that buffer, so they must be
// copied if they are to outlive it.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  bool empty() const { return in_.empty(); }
  // Bytes consumed so far, provided that whole is the span this reader was built on.
  size_t offset(std::span<const uint8_t> whole) const { return whole.size() - in_.size(); }

  Result<std::span<const uint8_t>> String() {
    MORVELIN_TRY(n, U32());
    // The length is checked before slicing, so a count larger than the remaining input is an error
    // and not an overrun.
    if (in_.size() < n) return Fail(shortRead());
    auto out = in_.first(n);
    in_ = in_.subspan(n);
    return out;
  }
  Result<uint32_t> U32() {
    if (in_.size() < 4) return Fail(shortRead());
    uint32_t v = (uint32_t(in_[0]) << 24) | (uint32_t(in_[1]) << 16) | (uint32_t(in_[2]) << 8) | in_[3];
    in_ = in_.subspan(4);
    return v;
  }
  // Built from two big-endian halves, high half first.
  Result<uint64_t> U64() {
    MORVELIN_TRY(hi, U32());
    MORVELIN_TRY(lo, U32());
    return (uint64_t(hi) << 32) | lo;
  }

 private:
  std::span<const uint8_t> in_;
};

std::string_view text(std::span<const uint8_t> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size()};
}

void putU32(SshBytes& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}
void putU64(SshBytes& out, uint64_t v) {
  putU32(out, uint32_t(v >> 32));
  putU32(out, uint32_t(v));
}
void putString(SshBytes& out, std::span<const uint8_t> s) {
  putU32(out, uint32_t(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}
void putString(SshBytes& out, std::string_view s) {
  putString(out, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

// Name/data pairs sorted by name; a non-empty value travels as an SSH string
// inside the data field, an empty one as empty data.
SshBytes marshalTuples(const std::map<std::string, std::string>& m) {
  SshBytes out;
  for (const auto& [k, v] : m) {
    putString(out, k);
    // Option "a" with no value ends in the length 0. With value "abc" the data length is 7: four
    // bytes for the inner length 3, then the text.
    if (v.empty()) {
      putU32(out, 0);
    } else {
      SshBytes inner;
      putString(inner, v);
      putString(out, std::span<const uint8_t>(inner));
    }
  }
  return out;
}

// Reverses marshalTuples: empty data becomes an empty value, and other data must hold exactly one
// SSH string.
Result<std::map<std::string, std::string>> parseTuples(std::span<const uint8_t> in) {
  std::map<std::string, std::string> out;
  Reader r(in);
  std::string prev;
  bool first = true;
  while (!r.empty()) {
    MORVELIN_TRY(name, r.String());
    MORVELIN_TRY(data, r.String());
    std::string key(text(name));
    // Comparing with <= also rejects a repeated name, so the emplace below does insert each pair
    // it is given.
    if (!first && key <= prev) return Fail("ssh: certificate options are not in lexical order");
    first = false;
    prev = key;
    std::string value;
    if (!data.empty()) {
      // A second reader limited to data makes leftover bytes after the inner string visible.
      Reader d(data);
      MORVELIN_TRY(v, d.String());
      if (!d.empty()) return Fail("ssh: unexpected trailing data after certificate option value");
      value = std::string(text(v));
    }
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

// Reads a key's fields after its type name and checks what the type fixes.
Result<void> readKeyFields(Reader& r, const KeyKind& kind) {
  for (int i = 0; i < kind.fields; ++i) {
    MORVELIN_TRY(f, r.String());
    // The first field of an ECDSA key repeats the curve, which has to agree with the type name.
    if (i == 0 && !kind.curve.empty() && text(f) != kind.curve) return Fail("ssh: curve type mismatch");
    // For Ed25519 types the first field is the key itself, so its length is known in advance.
    if (i == 0 && kind.fixedKeySize != 0 && f.size() != kind.fixedKeySize)
      return Fail("ssh: invalid size {} for Ed25519 public key", f.size());
  }
  return {};
}

// The certificate type name of a key type.
std::string certTypeFor(std::string_view keyType) {
  if (keyType.ends_with(kOpensshSuffix)) keyType.remove_suffix(kOpensshSuffix.size());
  return std::string(keyType) + std::string(kCertSuffix);
}

// The certified key type for a certificate type name, or "".
std::string keyTypeOfCert(std::string_view certType) {
  // Deriving each certificate name from the table keeps the two directions in step.
  for (const auto& k : kKeyKinds)
    if (certTypeFor(k.type) == certType) return std::string(k.type);
  return {};
}

}  // namespace

std::span<const uint8_t> SshPublicKey::Fields() const {
  // Blob starts with the type name as an SSH string: for ssh-rsa that is 4 + 7 = 11 bytes. Type
  // and Blob must therefore agree. The result points into Blob and lives no longer than it.
  const size_t skip = 4 + Type.size();
  if (Blob.size() < skip) return {};
  return std::span<const uint8_t>(Blob).subspan(skip);
}

// Checks the structure only: known type, expected fields, nothing left over. The original bytes
// are kept, so encoding the key again gives the same blob.
Result<SshPublicKey> ParsePublicKey(std::span<const uint8_t> blob) {
  Reader r(blob);
  MORVELIN_TRY(type, r.String());
  const KeyKind* kind = findKind(text(type));
  if (kind == nullptr) return Fail("ssh: unknown key algorithm: {}", text(type));
  MORVELIN_TRY_VOID(readKeyFields(r, *kind));
  if (!r.empty()) return Fail("ssh: trailing junk in public key");
  return SshPublicKey{std::string(text(type)), SshBytes(blob.begin(), blob.end())};
}

Result<SshPublicKey> ParseBase64PublicSSHKey(std::string_view b64) {
  MORVELIN_TRY(raw, urlx::Base64StdDecode(b64));
  return ParsePublicKey(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
}

// Takes the first two blank-separated words as type and base64. Later text, such as a comment, is
// not read, and options in front of the type are not recognised.
Result<SshPublicKey> ParseAuthorizedKey(std::string_view line) {
  auto isBlank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  auto skip = [&](size_t i) {
    while (i < line.size() && isBlank(line[i])) ++i;
    return i;
  };
  size_t i = skip(0);
  size_t end = i;
  while (end < line.size() && !isBlank(line[end])) ++end;
  const std::string_view type = line.substr(i, end - i);
  i = skip(end);
  end = i;
  while (end < line.size() && !isBlank(line[end])) ++end;
  const std::string_view b64 = line.substr(i, end - i);
  if (type.empty() || b64.empty()) return Fail("ssh: no key found");
  MORVELIN_TRY(key, ParseBase64PublicSSHKey(b64));
  // The type is stated twice, in the line and inside the blob, and the two must match.
  if (key.Type != type) return Fail("ssh: no key found");
  return key;
}

std::string MarshalAuthorizedKey(const SshPublicKey& key) {
  return key.Type + " " +
         urlx::Base64StdEncode(
             std::string_view(reinterpret_cast<const char*>(key.Blob.data()), key.Blob.size())) +
         "\n";
}

Result<SshRsaNumbers> RsaNumbers(const SshPublicKey& key) {
  if (key.Type != kSshRsa) return Fail("ssh: not an RSA key: {}", key.Type);
  Reader r(key.Fields());
  MORVELIN_TRY(e, r.String());
  MORVELIN_TRY(n, r.String());
  // An SSH mpint has a leading zero byte when its top bit is set, to stay positive. Stripping it
  // turns 00 80 into 80; a value of zero becomes empty.
  auto unsignedBytes = [](std::span<const uint8_t> mpint) {
    while (!mpint.empty() && mpint.front() == 0) mpint = mpint.subspan(1);
    return SshBytes(mpint.begin(), mpint.end());
  };
  return SshRsaNumbers{unsignedBytes(e), unsignedBytes(n)};
}

Result<std::string> SshCertificate::Type() const {
  if (findKind(Key.Type) == nullptr) return Fail("ssh: unknown key algorithm: {}", Key.Type);
  return certTypeFor(Key.Type);
}

// The bytes a CA signs: the whole certificate body up to and including the signer's key, without
// the signature itself.
Result<SshBytes> SshCertificate::SignedBytes() const {
  MORVELIN_TRY(type, Type());
  SshBytes out;
  putString(out, type);
  putString(out, std::span<const uint8_t>(Nonce));
  // The certified key goes in without its type name, because the certificate type written first
  // already tells it.
  auto fields = Key.Fields();
  out.insert(out.end(), fields.begin(), fields.end());
  putU64(out, Serial);
  putU32(out, CertType);
  putString(out, KeyId);
  // Principals are strings packed inside one outer string; with none, the outer string is empty.
  SshBytes principals;
  for (const auto& p : ValidPrincipals) putString(principals, p);
  putString(out, std::span<const uint8_t>(principals));
  putU64(out, ValidAfter);
  putU64(out, ValidBefore);
  const SshBytes critical = marshalTuples(CriticalOptions);
  putString(out, std::span<const uint8_t>(critical));
  const SshBytes extensions = marshalTuples(Extensions);
  putString(out, std::span<const uint8_t>(extensions));
  putString(out, std::span<const uint8_t>(Reserved));
  putString(out, std::span<const uint8_t>(SignatureKey.Blob));
  return out;
}

// Appends the signature, itself a string holding format and blob, to the signed bytes. An unsigned
// certificate is an error.
Result<SshBytes> SshCertificate::Marshal() const {
  if (!Signature) return Fail("ssh: certificate has no signature");
  MORVELIN_TRY(out, SignedBytes());
  SshBytes sig;
  putString(sig, Signature->Format);
  putString(sig, std::span<const uint8_t>(Signature->Blob));
  putString(out, std::span<const uint8_t>(sig));
  return out;
}

// Reads the fields in the order SignedBytes writes them and returns the first error it meets. The
// result owns copies, so blob may be released afterwards.
Result<SshCertificate> ParseCertificate(std::span<const uint8_t> blob) {
  Reader r(blob);
  MORVELIN_TRY(certType, r.String());
  const std::string keyType = keyTypeOfCert(text(certType));
  if (keyType.empty()) return Fail("ssh: unknown key algorithm: {}", text(certType));
  SshCertificate c;
  MORVELIN_TRY(nonce, r.String());
  c.Nonce.assign(nonce.begin(), nonce.end());

  // The key's fields are parsed to find where they end, then copied as one slice between the two
  // offsets.
  const size_t keyStart = r.offset(blob);
  // The lookup cannot return null, as keyType was taken from the same table.
  MORVELIN_TRY_VOID(readKeyFields(r, *findKind(keyType)));
  const auto keyFields = blob.subspan(keyStart, r.offset(blob) - keyStart);
  // Putting the plain type name in front rebuilds an ordinary key blob, which is what Fields
  // expects.
  putString(c.Key.Blob, keyType);
  c.Key.Blob.insert(c.Key.Blob.end(), keyFields.begin(), keyFields.end());
  c.Key.Type = keyType;

  MORVELIN_TRY(serial, r.U64());
  c.Serial = serial;
  MORVELIN_TRY(ct, r.U32());
  c.CertType = ct;
  MORVELIN_TRY(keyId, r.String());
  c.KeyId = std::string(text(keyId));
  MORVELIN_TRY(principals, r.String());
  // An empty field gives an empty list, without an error.
  for (Reader p(principals); !p.empty();) {
    MORVELIN_TRY(one, p.String());
    c.ValidPrincipals.emplace_back(text(one));
  }
  MORVELIN_TRY(va, r.U64());
  c.ValidAfter = va;
  MORVELIN_TRY(vb, r.U64());
  c.ValidBefore = vb;
  MORVELIN_TRY(critical, r.String());
  MORVELIN_TRY(criticalMap, parseTuples(critical));
  c.CriticalOptions = std::move(criticalMap);
  MORVELIN_TRY(extensions, r.String());
  MORVELIN_TRY(extensionMap, parseTuples(extensions));
  c.Extensions = std::move(extensionMap);
  MORVELIN_TRY(reserved, r.String());
  c.Reserved.assign(reserved.begin(), reserved.end());
  MORVELIN_TRY(sigKey, r.String());
  // The signer must be a plain key: certificate type names are not in the table, so a certificate
  // here is refused.
  MORVELIN_TRY(signer, ParsePublicKey(sigKey));
  c.SignatureKey = std::move(signer);
  MORVELIN_TRY(sig, r.String());
  Reader s(sig);
  MORVELIN_TRY(format, s.String());
  MORVELIN_TRY(sigBlob, s.String());
  c.Signature = SshSignature{std::string(text(format)), SshBytes(sigBlob.begin(), sigBlob.end())};
  if (!r.empty()) return Fail("ssh: trailing junk in certificate");
  return c;
}

// Like MarshalAuthorizedKey, one line with a closing newline and no comment. It fails for an
// unknown key type or a missing signature.
Result<std::string> MarshalAuthorizedCertificate(const SshCertificate& cert) {
  MORVELIN_TRY(type, cert.Type());
  MORVELIN_TRY(wire, cert.Marshal());
  return type + " " +
         urlx::Base64StdEncode(std::string_view(reinterpret_cast<const char*>(wire.data()), wire.size())) +
         "\n";
}

}  // namespace morvelin::pki_utils
