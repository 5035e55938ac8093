/*
 * Signs and checks the operation credentials, checks the account-service credentials, and supplies
 * the random, hash and clock helpers that go with them. An operation credential is JSON in a
 * base64 payload followed by an HMAC over the encoded text, and the verifier recomputes that HMAC
 * before it decodes or parses the payload. Account-service credentials are checked through the JWT
 * helper of the authentication fake and then reduced to two claims. No state is kept between
 * calls: the key comes in with each one.
 */
#include "fake/platform/credentials.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <vector>

#include "core/json.h"
#include "core/reflect.h"
#include "core/urlx.h"
#include "fake/auth/fake_auth.h"

namespace morvelin::fake::platform {
namespace {

struct OpCredsWire {
  std::string Kind, Item, Dd;
  int32_t Version = 0;
  int64_t Exp = 0;
  void Reflect(reflect::Fields& f) {
    f("Kind", Kind, R"(json:"kind")");
    f("Item", Item, R"(json:"item")");
    f("Version", Version, R"(json:"version")");
    f("Dd", Dd, R"(json:"restricted_dd")");
    f("Exp", Exp, R"(json:"exp")");
  }
};

struct DuzClaimsWire {
  std::string AccessId;
  int64_t Exp = 0;
  void Reflect(reflect::Fields& f) {
    f("AccessId", AccessId, R"(json:"access_id")");
    f("Exp", Exp, R"(json:"exp")");
  }
};

std::string Mac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string RandomBytes(size_t n) {
  std::string out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
  return out;
}

}  // namespace

std::string SignOpCreds(std::string_view key, const OpCreds& c) {
  // Filled by position, so the order must follow OpCredsWire: there Dd stands before Version,
  // while OpCreds has version before restrictedDd.
  OpCredsWire w{c.kind, c.item, c.restrictedDd, c.version, c.exp};
  std::string payload = urlx::Base64RawURLEncode(json::Marshal(w).value_or("{}"));
  return payload + "." + urlx::Base64RawURLEncode(Mac(key, payload));
}

// The text is split at its first dot. A credential is expired from the second it names: with Exp
// 100 it passes at now 99 and is refused at now 100.
Result<OpCreds> VerifyOpCreds(std::string_view key, std::string_view text, int64_t now) {
  size_t dot = text.find('.');
  if (dot == std::string_view::npos) return Fail("malformed operation credentials");
  std::string_view payload = text.substr(0, dot);
  auto sig = urlx::Base64RawURLDecode(text.substr(dot + 1));
  std::string want = Mac(key, payload);
  // The sizes must be compared first, because CRYPTO_memcmp reads want.size() bytes from both
  // buffers.
  if (!sig || sig->size() != want.size() || CRYPTO_memcmp(sig->data(), want.data(), want.size()) != 0) {
    return Fail("operation credentials signature mismatch");
  }
  MORVELIN_TRY(raw, urlx::Base64RawURLDecode(payload));
  OpCredsWire w;
  MORVELIN_TRY_VOID(json::Unmarshal(raw, w));
  if (w.Exp <= now) return Fail("operation credentials expired");
  return OpCreds{w.Kind, w.Item, w.Version, w.Dd, w.Exp};
}

// The expiry is handed back in the claims and not compared with the clock here; that comparison is
// left to the caller.
Result<DuzClaims> VerifyDuzCreds(const std::string& key, std::string_view creds) {
  std::string raw = VerifiedJwtPayload(key, creds);
  if (raw.empty()) return Fail("credentials not signed by this platform");
  DuzClaimsWire w;
  MORVELIN_TRY_VOID(json::Unmarshal(raw, w));
  if (w.AccessId.empty()) return Fail("credentials name no access");
  return DuzClaims{w.AccessId, w.Exp};
}

namespace {
std::string LowerHex(std::string_view raw) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    // The high half of the byte comes first, so 0x2f gives "2f".
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}
}  // namespace

// The count is in bytes, so the text is twice as long: 6 bytes give 12 digits.
std::string RandomHex(size_t bytes) { return LowerHex(RandomBytes(bytes)); }

std::string RandomBase64(size_t bytes) { return urlx::Base64StdEncode(RandomBytes(bytes)); }

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string Sha256HexOf(std::string_view data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  return LowerHex(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

}  // namespace morvelin::fake::platform
