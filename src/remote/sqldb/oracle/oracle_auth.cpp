/*
 * Computes the client's answer to an Oracle login challenge and checks the server's closing proof.
 * Respond derives a verifier key from password and salt, decrypts the server's session key half
 * with it, encrypts a random client half of the same size, and mixes the two plain halves into the
 * combo key. The password is sealed under that combo key, which the Answer carries on to
 * CheckServerResponse, so both calls must belong to the same login. Hex is decoded on the way in
 * and encoded on the way out.
 */
#include "remote/sqldb/oracle/oracle_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "remote/sqldb/oracle/tns_wire.h"

namespace morvelin::sqldb::oracle_auth {
namespace {

constexpr size_t kBlock = 16;

std::string upperHex(std::string_view b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string o;
  o.reserve(b.size() * 2);
  // Unsigned, so that a byte from 0x80 up cannot give a negative index: 0xA7 gives digits 10 and
  // 7, "A7".
  for (unsigned char c : b) {
    o += kDigits[c >> 4];
    o += kDigits[c & 0xf];
  }
  return o;
}

// Takes both letter cases. Empty input gives an empty string, not nullopt, so callers check for
// emptiness themselves.
std::optional<std::string> unhex(std::string_view h) {
  if (h.size() % 2 != 0) return std::nullopt;
  std::string o;
  for (size_t i = 0; i < h.size(); i += 2) {
    int v = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = h[i + k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= c - '0';
      else if (c >= 'a' && c <= 'f')
        v |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        v |= c - 'A' + 10;
      else
        return std::nullopt;
    }
    o += static_cast<char>(v);
  }
  return o;
}

// The key must be exactly 24 or 32 bytes, because OpenSSL reads as many as the cipher needs
// without knowing the string's length.
const EVP_CIPHER* cipherFor(size_t keyLen) { return keyLen == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc(); }

// AES-CBC under a zero IV, without padding: the input is whole blocks.
Result<std::string> cbc(const std::string& key, std::string_view in, bool encrypt) {
  if (in.empty() || in.size() % kBlock != 0) return Fail("oracle: login data is not whole cipher blocks");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const unsigned char iv[kBlock] = {};
  std::string out(in.size() + kBlock, '\0');
  int n = 0, tail = 0;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  if (EVP_CipherInit_ex(ctx.get(), cipherFor(key.size()), nullptr, k, iv, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                       reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) != 1) {
    return Fail("oracle: login cipher failed");
  }
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

// A random block, then the data, padded with the pad length to whole blocks.
Result<std::string> sealWithSalt(const std::string& key, std::string_view data) {
  std::string plain(kBlock, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(plain.data()), kBlock) != 1)
    return Fail("oracle: no random data");
  plain += data;
  // From 1 to 16, never 0: an 8-byte password makes 24 bytes with the random block and gets 8
  // bytes of value 8; data already in whole blocks gets 16 more.
  const size_t pad = kBlock - plain.size() % kBlock;
  plain.append(pad, static_cast<char>(pad));
  return cbc(key, plain, true);
}

Result<std::string> random(size_t n) {
  std::string b(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), static_cast<int>(n)) != 1) {
    return Fail("oracle: no random data");
  }
  return b;
}

std::string pbkdf2(std::string_view secret, std::string_view salt, uint32_t iterations, size_t len) {
  std::string out(len, '\0');
  PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                    static_cast<int>(iterations), EVP_sha512(), static_cast<int>(len),
                    reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

}  // namespace

Result<Answer> Respond(const Challenge& c, const std::string& password) {
  auto serverKey = unhex(c.sessionKeyHex);
  auto salt = unhex(c.saltHex);
  if (!serverKey || !salt || salt->empty()) return Fail("oracle: malformed login challenge");
  Answer a;
  std::string key;
  size_t keyLen = 0;
  std::string passwordKey;
  if (tns::IsSha1Verifier(c.verifierType)) {
    keyLen = 24;
    key = digest(EVP_sha1(), password + *salt);
    // SHA-1 gives 20 bytes; four zero bytes fill them up to the 24 of an AES-192 key.
    key.append(4, '\0');
  } else if (c.verifierType == tns::kVerifierPbkdf2) {
    keyLen = 32;
    // The counts come from the server. The upper bound limits how long a login can compute and
    // keeps the later cast to int in range.
    if (c.verifierIterations == 0 || c.mixingIterations == 0 || c.verifierIterations > 10'000'000 ||
        c.mixingIterations > 10'000'000) {
      return Fail("oracle: malformed login challenge");
    }
    passwordKey = pbkdf2(password, *salt + "AUTH_PBKDF2_SPEEDY_KEY", c.verifierIterations, 64);
    key = digest(EVP_sha512(), passwordKey + *salt).substr(0, keyLen);
  } else {
    return Fail("oracle: unsupported password verifier type {:#x}", c.verifierType);
  }
  // The server's half: 48 bytes under the SHA-1 verifier, 32 or 64 under
  // the PBKDF2 verifier.
  const size_t half = serverKey->size();
  if (keyLen == 24 ? half != 48 : (half != 32 && half != 64))
    return Fail("oracle: malformed login challenge");
  // A wrong password does not fail here: without padding, any key decrypts to some bytes, and only
  // the combo key comes out different.
  MORVELIN_TRY(serverPart, cbc(key, *serverKey, false));
  MORVELIN_TRY(clientPart, random(serverPart.size()));
  MORVELIN_TRY(sealedClient, cbc(key, clientPart, true));
  a.sessionKeyHex = upperHex(sealedClient);
  if (tns::IsSha1Verifier(c.verifierType)) {
    std::string mix(24, '\0');
    // Reads bytes 16 to 39 of both halves, which the 48-byte check above keeps in range. The MD5
    // digests of the first 16 and last 8 mixed bytes make 32 bytes, cut to 24.
    for (size_t i = 0; i < 24; ++i) mix[i] = static_cast<char>(serverPart[16 + i] ^ clientPart[16 + i]);
    a.comboKey = (digest(EVP_md5(), mix.substr(0, 16)) + digest(EVP_md5(), mix.substr(16))).substr(0, keyLen);
  } else {
    auto mixingSalt = unhex(c.mixingSaltHex);
    if (!mixingSalt || mixingSalt->empty()) return Fail("oracle: malformed login challenge");
    // The key is derived from the hex text, not the raw bytes, so the client-first order and the
    // upper case both matter: 32 + 32 bytes become 128 characters.
    const std::string joined = upperHex(clientPart.substr(0, keyLen) + serverPart.substr(0, keyLen));
    a.comboKey = pbkdf2(joined, *mixingSalt, c.mixingIterations, keyLen);
    MORVELIN_TRY(speedy, sealWithSalt(a.comboKey, passwordKey));
    // Drops the padding block: 16 random and 64 key bytes make 80, padding makes 96, and the first
    // 80 are sent. In CBC, cutting the last block leaves the earlier ones decryptable.
    a.speedyKeyHex = upperHex(speedy.substr(0, kBlock + passwordKey.size()));
    OPENSSL_cleanse(passwordKey.data(), passwordKey.size());
  }
  OPENSSL_cleanse(key.data(), key.size());
  MORVELIN_TRY(sealedPassword, sealWithSalt(a.comboKey, password));
  a.passwordHex = upperHex(sealedPassword);
  return a;
}

Result<void> CheckServerResponse(const Answer& a, const std::string& responseHex) {
  auto sealed = unhex(responseHex);
  if (!sealed || sealed->size() < 2 * kBlock)
    return Fail("oracle: the server did not prove that it knows the password");
  MORVELIN_TRY(plain, cbc(a.comboKey, *sealed, false));
  // The first block is skipped unchecked; the second must be this 16-character text, which a
  // server without the same combo key could not have encrypted.
  if (plain.substr(kBlock, kBlock) != "SERVER_TO_CLIENT") {
    return Fail("oracle: the server did not prove that it knows the password");
  }
  return {};
}

}  // namespace morvelin::sqldb::oracle_auth
