/*
 * Encrypts a sequence of numerals into another of the same length and radix, and turns text into
 * such numerals and back. Mapper and cipher share one layout: a byte per numeral up to radix 256,
 * two big-endian bytes above. NewCipher prepares a keyed AES context once; the public calls end in
 * Crypt, which takes the tweak as two 4-byte halves, checks the input and runs eight Feistel
 * rounds over big integers.
 */
#include "infra/crypto_ex/ff3_1.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "core/strconv.h"
#include "infra/crypto_ex/bigint.h"

namespace morvelin::crypto_ex {
namespace {

constexpr int kMaxRadix = 65536;

std::string RuneText(char32_t r) {
  std::string s;
  strconv::AppendRune(s, r);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- mapper

Result<AlphabetMapper> NewAlphabetMapper(std::string_view alphabet) {
  AlphabetMapper m;
  m.alphabet_ = std::string(alphabet);
  for (size_t i = 0; i < alphabet.size();) {
    size_t size = 0;
    char32_t r = strconv::DecodeRune(alphabet.substr(i), &size);
    i += size == 0 ? 1 : size;
    if (m.indexMap_.contains(r)) continue;
    // Reached only by a new character once 65536 are stored, so the largest index is 65535 and
    // fits uint16_t. Repeats have been skipped by then and don't count.
    if (m.charMap_.size() == kMaxRadix)
      return Fail("alphabets too long. alphabets must contain between 2 and 65536 unique characters");
    m.indexMap_.emplace(r, static_cast<uint16_t>(m.charMap_.size()));
    m.charMap_.push_back(r);
  }
  if (m.charMap_.size() < 2)
    return Fail("alphabets too short. alphabets must contain between 2 and {} unique characters", kMaxRadix);
  return m;
}

Result<Bytes> AlphabetMapper::ConvertToIndexes(std::string_view text) const {
  bool wide = Radix() > 256;
  Bytes out;
  out.reserve(text.size() * (wide ? 2 : 1));
  for (size_t i = 0; i < text.size();) {
    size_t size = 0;
    char32_t r = strconv::DecodeRune(text.substr(i), &size);
    i += size == 0 ? 1 : size;
    auto it = indexMap_.find(r);
    if (it == indexMap_.end()) {
      std::string shown = alphabet_.size() >= 256 ? alphabet_.substr(0, 256) + "..." : alphabet_;
      return Fail("character [{}] is not part of the alphabets [{}]", RuneText(r), shown);
    }
    if (wide) out.push_back(static_cast<uint8_t>(it->second >> 8));
    out.push_back(static_cast<uint8_t>(it->second));
  }
  return out;
}

Result<std::string> AlphabetMapper::ConvertToString(ByteView numerals) const {
  bool wide = Radix() > 256;
  if (wide && numerals.size() % 2 != 0) return Fail("input must be an even number of bytes for a wide radix");
  std::string out;
  size_t step = wide ? 2 : 1;
  for (size_t i = 0; i < numerals.size(); i += step) {
    size_t idx = wide ? (static_cast<size_t>(numerals[i]) << 8 | numerals[i + 1]) : numerals[i];
    if (idx >= charMap_.size())
      return Fail("index [{}] is out of the range of the alphabets ({})", i, alphabet_.size());
    strconv::AppendRune(out, charMap_[idx]);
  }
  return out;
}

// ---------------------------------------------------------------- FF3-1

struct Cipher::Impl {
  EVP_CIPHER_CTX* aes = nullptr;
  Bytes tweak;
  int radix = 0;
  ~Impl() { EVP_CIPHER_CTX_free(aes); }

  // REVB(AES(REVB(P))), the round function's block step.
  bool Block(const uint8_t in[16], uint8_t out[16]) const {
    uint8_t rev[16], enc[16];
    std::reverse_copy(in, in + 16, rev);
    int n = 0;
    if (EVP_EncryptUpdate(aes, enc, &n, rev, 16) != 1 || n != 16) return false;
    std::reverse_copy(enc, enc + 16, out);
    return true;
  }
};

// Defined here, where Impl is complete, because unique_ptr must be able to delete it.
Cipher::Cipher(Cipher&&) noexcept = default;
Cipher& Cipher::operator=(Cipher&&) noexcept = default;
Cipher::~Cipher() = default;

Result<Cipher> NewCipher(Bytes key, ByteView tweak, int radix) {
  if (key.size() != 16 && key.size() != 24 && key.size() != 32)
    return Fail("key length must be 128, 192, or 256 bits");
  if (radix < 2 || radix > kMaxRadix) return Fail("radix must be between 2 and {}", kMaxRadix);
  if (tweak.size() != 7) return Fail("tweak must be 7 bytes");
  std::reverse(key.begin(), key.end());
  Cipher c;
  c.impl_ = std::make_unique<Cipher::Impl>();
  const char* name = key.size() == 16 ? "AES-128-ECB" : key.size() == 24 ? "AES-192-ECB" : "AES-256-ECB";
  EVP_CIPHER* ecb = EVP_CIPHER_fetch(nullptr, name, nullptr);
  c.impl_->aes = EVP_CIPHER_CTX_new();
  bool ok = ecb != nullptr && c.impl_->aes != nullptr &&
            EVP_EncryptInit_ex(c.impl_->aes, ecb, nullptr, key.data(), nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(c.impl_->aes, 0) == 1;
  // After a successful init the context holds its own reference to the cipher, so this one can be
  // released.
  EVP_CIPHER_free(ecb);
  // Cleared before ok is tested, so the key copy is wiped on the failing path as well.
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return Fail("failed to create AES block");
  c.impl_->tweak = ToBytes(tweak);
  c.impl_->radix = radix;
  return c;
}

namespace {

// NUM_radix(REV(X)): the numerals read least-significant first.
BigInt NumRev(const std::vector<uint32_t>& x, size_t from, size_t len, const BigInt& radix) {
  // Horner's scheme from the last numeral down: {1, 2, 3} in radix 10 goes 3, 32, 321.
  BigInt v;
  for (size_t i = len; i-- > 0;) v = v * radix + BigInt(x[from + i]);
  return v;
}

// REV(STR^m_radix(c)): m numerals, least-significant first.
void StrRev(BigInt c, size_t m, const BigInt& radix, std::vector<uint32_t>& out) {
  // Inverse of NumRev for c below radix^m: 321 with m = 3 gives {1, 2, 3}, and 5 gives {5, 0, 0}.
  // A larger c would lose its top digits, which is why Crypt reduces it first.
  out.assign(m, 0);
  for (size_t i = 0; i < m; ++i) {
    BigInt q = c / radix;
    BigInt r = c - q * radix;
    Bytes rb = r.ToBytes();
    uint32_t d = 0;
    for (uint8_t b : rb) d = d << 8 | b;
    out[i] = d;
    c = std::move(q);
  }
}

}  // namespace

Result<Bytes> Cipher::CryptWithHalves(ByteView numerals, const std::array<uint8_t, 4>& tl,
                                      const std::array<uint8_t, 4>& tr, bool encrypt) const {
  return Crypt(numerals, tl, tr, true, encrypt);
}

Result<Bytes> Cipher::Crypt(ByteView numerals, const std::array<uint8_t, 4>& tl,
                            const std::array<uint8_t, 4>& tr, bool tweakOk, bool encrypt) const {
  const int radix = impl_->radix;
  const bool wide = radix > 256;
  if (wide && numerals.size() % 2 != 0) return Fail("data must be an even number of bytes for a wide radix");
  std::vector<uint32_t> x;
  for (size_t i = 0; i < numerals.size(); i += wide ? 2 : 1)
    x.push_back(wide ? (static_cast<uint32_t>(numerals[i]) << 8 | numerals[i + 1]) : numerals[i]);

  if (EVP_CIPHER_CTX_get_block_size(impl_->aes) != 16)
    return Fail("invalid block size. got {}, expect {}", EVP_CIPHER_CTX_get_block_size(impl_->aes), 16);
  int maxRadix = wide ? kMaxRadix : 256;
  if (radix < 2 || radix > maxRadix) return Fail("radix must be between 2 and {}", maxRadix);
  const size_t n = x.size();
  // Demands at least a million possible inputs: radix 10 needs 6 numerals, radix 36 needs 4, as
  // 36^3 is only 46656.
  if (n < 2 || std::pow(static_cast<double>(radix), static_cast<double>(n)) < 1000000.0)
    return Fail("input too short");
  // A half, read as a number, must fit the 12 bytes left beside the tweak in a round block. In
  // radix 10, 96 bits hold 28 digits, so the limit is 56.
  const size_t maxLen =
      2 * static_cast<size_t>(std::floor(std::log(std::pow(2.0, 96)) / std::log(static_cast<double>(radix))));
  if (n > maxLen) return Fail("maximum input length is {}", maxLen);
  for (size_t i = 0; i < n; ++i)
    if (x[i] >= static_cast<uint32_t>(radix))
      return Fail("input data outside of radix [{}]. (val={}, index={})", radix, x[i], i);
  // Tested after the numerals, so a tweak of the wrong length is reported only for input that is
  // otherwise acceptable.
  if (!tweakOk) return Fail("tweak must be 56 bits");

  // An odd length puts the extra numeral in the first half: n = 7 splits into 4 and 3.
  const size_t u = (n + 1) / 2, v = n / 2;
  const BigInt bigRadix(static_cast<uint64_t>(radix));
  BigInt radixU(1), radixV(1);
  for (size_t i = 0; i < u; ++i) radixU = radixU * bigRadix;
  for (size_t i = 0; i < v; ++i) radixV = radixV * bigRadix;
  std::vector<uint32_t> a(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(u));
  std::vector<uint32_t> b(x.begin() + static_cast<std::ptrdiff_t>(u), x.end());
  std::vector<uint32_t> c;

  // Decryption walks the round numbers from 7 down to 0. The halves swap places after each round,
  // so m, the length of the half being replaced, alternates between u and v; after eight rounds a
  // is again u long and b is v long.
  for (int step = 0; step < 8; ++step) {
    int i = encrypt ? step : 7 - step;
    bool even = i % 2 == 0;
    size_t m = even ? u : v;
    const auto& w = even ? tr : tl;
    // Block layout: four tweak bytes with the round number XORed into the last, then one half as a
    // 12-byte big-endian number. A tweak half 405060A0 enters round 6 as 405060A6.
    uint8_t p[16] = {};
    for (int j = 0; j < 4; ++j) p[j] = w[j];
    p[3] ^= static_cast<uint8_t>(i);
    // The half that this round leaves unchanged; both directions must feed the same value, or y
    // would not cancel.
    const std::vector<uint32_t>& fed = encrypt ? b : a;
    BigInt num = NumRev(fed, 0, fed.size(), bigRadix);
    Bytes nb = num.ToBytes();
    if (nb.size() > 12) return Fail("input out of range");
    std::copy(nb.begin(), nb.end(), p + 16 - nb.size());
    uint8_t s[16];
    if (!impl_->Block(p, s)) return Fail("invalid cipher block");
    BigInt y = BigInt::FromBytes(ByteView(s, 16));
    const BigInt& mod = m == u ? radixU : radixV;
    if (encrypt) {
      BigInt cNum = (NumRev(a, 0, a.size(), bigRadix) + y) % mod;
      StrRev(std::move(cNum), m, bigRadix, c);
      a = std::move(b);
      b = std::move(c);
    } else {
      // (NUM(REV(B)) - y) mod radix^m, kept non-negative.
      BigInt yMod = y % mod;
      BigInt bNum = NumRev(b, 0, b.size(), bigRadix);
      // With bNum 3, yMod 7 and mod 1000 this gives 996, and encryption undoes it: (996 + 7) %
      // 1000 is 3.
      BigInt cNum = bNum >= yMod ? bNum - yMod : bNum + mod - yMod;
      StrRev(std::move(cNum), m, bigRadix, c);
      b = std::move(a);
      a = std::move(c);
    }
    c.clear();
  }

  Bytes out;
  out.reserve(numerals.size());
  auto put = [&](uint32_t d) {
    if (wide) out.push_back(static_cast<uint8_t>(d >> 8));
    out.push_back(static_cast<uint8_t>(d));
  };
  for (uint32_t d : a) put(d);
  for (uint32_t d : b) put(d);
  return out;
}

Result<Bytes> Cipher::WithTweak(ByteView numerals, ByteView t, bool encrypt) const {
  // The 56-bit tweak: TL = T[0..27] || 0000, TR = T[32..55] || T[28..31] || 0000.
  std::array<uint8_t, 4> tl{}, tr{};
  // Any other length leaves the halves zero, but the false flag passed on makes Crypt fail before
  // a round runs.
  if (t.size() == 7) {
    tl = {t[0], t[1], t[2], static_cast<uint8_t>(t[3] & 0xf0)};
    // The low nibble of t[3] moves to the high end of the last byte: D8E7920AFA330A gives TL
    // D8E79200 and TR FA330AA0.
    tr = {t[4], t[5], t[6], static_cast<uint8_t>((t[3] & 0x0f) << 4)};
  }
  return Crypt(numerals, tl, tr, t.size() == 7, encrypt);
}

Result<Bytes> Cipher::EncryptWithTweak(ByteView numerals, ByteView tweak) const {
  return WithTweak(numerals, tweak, true);
}
Result<Bytes> Cipher::DecryptWithTweak(ByteView numerals, ByteView tweak) const {
  return WithTweak(numerals, tweak, false);
}

}  // namespace morvelin::crypto_ex
