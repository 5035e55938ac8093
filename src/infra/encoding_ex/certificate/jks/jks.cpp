/*
 * Writes a keystore as big-endian binary: a header, the entries, then a hash over both.
 * EncodeWithAlias builds the entries in their own buffer, because the header before them carries
 * their count, and writes either one key entry or a run of certificate entries, depending on
 * whether a key was passed. PasswordBytes gives the password form that both the key protection and
 * the closing hash use, so a change there alters both.
 */
#include "infra/encoding_ex/certificate/jks/jks.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>

#include "core/gotime.h"

namespace morvelin::encoding_ex::certificate::jks {
namespace {

constexpr uint32_t kMagic = 0xFEEDFEED;
constexpr uint32_t kVersion = 2;
constexpr uint32_t kPrivateKeyTag = 1;
constexpr uint32_t kTrustedCertTag = 2;
constexpr std::string_view kWhitener = "Mighty Aphrodite";
constexpr std::string_view kCertType = "X.509";
constexpr size_t kSaltLength = 20;
// DER of AlgorithmIdentifier { 1.3.6.1.4.1.42.2.17.1.1, NULL }: the key
// protector of this keystore format.
constexpr std::string_view kKeyProtectorAlgorithm =
    std::string_view("\x30\x0e\x06\x0a\x2b\x06\x01\x04\x01\x2a\x02\x11\x01\x01\x05\x00", 16);

void PutU16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v >> 16);
  PutU16(out, v & 0xffff);
}
void PutU64(std::string& out, uint64_t v) {
  PutU32(out, static_cast<uint32_t>(v >> 32));
  PutU32(out, static_cast<uint32_t>(v));
}
// The length prefix has two bytes, so 65535 bytes is the longest text; a longer one is refused
// before anything is appended.
Result<void> PutUTF(std::string& out, std::string_view s) {
  if (s.size() > 0xffff) return Fail("string too long");
  PutU16(out, static_cast<uint32_t>(s.size()));
  out.append(s);
  return {};
}
// The result of PutUTF can be dropped here, as the type name is five bytes long and far below its
// limit.
void PutCert(std::string& out, const types::X509Cert& cert) {
  (void)PutUTF(out, kCertType);
  PutU32(out, static_cast<uint32_t>(cert.Raw().size()));
  out.append(reinterpret_cast<const char*>(cert.Raw().data()), cert.Raw().size());
}

std::string Sha1(std::initializer_list<std::string_view> parts) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  for (auto p : parts) EVP_DigestUpdate(ctx, p.data(), p.size());
  unsigned char md[SHA_DIGEST_LENGTH];
  EVP_DigestFinal_ex(ctx, md, nullptr);
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

// DER length octets: one byte below 128, otherwise 0x80 plus the number of length bytes, then
// those bytes, highest first. 300 gives 82 01 2C.
std::string DerLength(size_t n) {
  std::string out;
  if (n < 0x80) {
    out.push_back(static_cast<char>(n));
    return out;
  }
  std::string bytes;
  for (; n > 0; n >>= 8) bytes.insert(bytes.begin(), static_cast<char>(n & 0xff));
  out.push_back(static_cast<char>(0x80 | bytes.size()));
  return out + bytes;
}

// The key protector: salt, the PKCS#8 key XORed with a SHA-1 key stream over
// the password and the salt, and a SHA-1 check of password and key; wrapped
// in an EncryptedPrivateKeyInfo.
Result<std::string> ProtectKey(std::string_view pkcs8, std::string_view password) {
  std::string pw = PasswordBytes(password);
  std::string salt(kSaltLength, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
    return Fail("failed to generate salt");
  std::string protectedKey = salt;
  std::string digest = salt;
  // Each round hashes the password with the previous digest, the salt standing in for the first
  // one, and gives 20 bytes of key stream. A 50-byte key takes three rounds and uses 10 bytes of
  // the third.
  for (size_t at = 0; at < pkcs8.size(); at += SHA_DIGEST_LENGTH) {
    digest = Sha1({pw, digest});
    for (size_t i = 0; i < SHA_DIGEST_LENGTH && at + i < pkcs8.size(); ++i)
      protectedKey.push_back(static_cast<char>(pkcs8[at + i] ^ digest[i]));
  }
  // Hashed over the plain key, so that a reader can tell after decryption whether the password was
  // right.
  protectedKey += Sha1({pw, pkcs8});
  // 0x04 tags an OCTET STRING; 0x30 below tags the SEQUENCE that joins it to the algorithm
  // identifier.
  std::string octets = "\x04" + DerLength(protectedKey.size()) + protectedKey;
  std::string body = std::string(kKeyProtectorAlgorithm) + octets;
  return "\x30" + DerLength(body.size()) + body;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Decodes one code point per pass: the lead byte gives the length and the top bits, each following
// byte adds six more. C3 A9 becomes U+00E9 and is written as 00 E9.
std::string PasswordBytes(std::string_view password) {
  std::string out;
  for (size_t i = 0; i < password.size();) {
    auto c = static_cast<unsigned char>(password[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else if (c >= 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if (c >= 0xc0) {
      len = 2;
      cp = c & 0x1f;
    }
    // A sequence cut off by the end of the password becomes U+FFFD and consumes one byte, which
    // keeps the loop below from reading past the end.
    if (i + len > password.size()) {
      len = 1;
      cp = 0xfffd;
    }
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(password[i + k]) & 0x3f);
    i += len;
    // Code points beyond 16 bits need a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
    // gives D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      PutU16(out, 0xd800 | (cp >> 10));
      PutU16(out, 0xdc00 | (cp & 0x3ff));
    } else {
      PutU16(out, cp);
    }
  }
  return out;
}

std::string IntegrityHash(std::string_view password, std::string_view body) {
  return Sha1({PasswordBytes(password), kWhitener, body});
}

Result<std::string> EncodeWithAlias(const std::vector<types::X509Cert>& certs, const types::PrivateKey* key,
                                    std::string_view password, std::string_view alias) {
  if (certs.empty()) return Fail("no certificates provided to encode");
  std::string name = Lower(alias.empty() ? "certificate" : alias);
  uint64_t now = static_cast<uint64_t>(Time::Now().UnixMilliseconds());

  std::string entries;
  uint32_t count = 0;
  if (key != nullptr) {
    auto pkcs8 = key->MarshalPKCS8();
    if (!pkcs8) return Fail(Wrapf(pkcs8.error(), "failed to marshal private key: {}"));
    auto protectedKey = ProtectKey(std::string_view(reinterpret_cast<const char*>(pkcs8->data()), pkcs8->size()),
                                   password);
    if (!protectedKey) return Fail(Wrapf(protectedKey.error(), "failed to add private key entry: {}"));
    PutU32(entries, kPrivateKeyTag);
    if (auto ok = PutUTF(entries, name); !ok) return Fail(Wrapf(ok.error(), "failed to add private key entry: {}"));
    PutU64(entries, now);
    PutU32(entries, static_cast<uint32_t>(protectedKey->size()));
    entries += *protectedKey;
    PutU32(entries, static_cast<uint32_t>(certs.size()));
    for (const auto& cert : certs) PutCert(entries, cert);
    count = 1;
  } else {
    for (size_t i = 0; i < certs.size(); ++i) {
      PutU32(entries, kTrustedCertTag);
      // The index keeps the aliases apart: two certificates without a given alias become
      // certificate-0 and certificate-1.
      if (auto ok = PutUTF(entries, fmt::format("{}-{}", name, i)); !ok)
        return Fail(Wrapf(ok.error(), "failed to add certificate entry: {}"));
      PutU64(entries, now);
      PutCert(entries, certs[i]);
      ++count;
    }
  }
  std::string out;
  PutU32(out, kMagic);
  PutU32(out, kVersion);
  PutU32(out, count);
  out += entries;
  // Must come last: the hash covers the header and all entries, and is computed in full before it
  // is appended.
  out += IntegrityHash(password, out);
  return out;
}

}  // namespace morvelin::encoding_ex::certificate::jks
