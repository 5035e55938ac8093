/*
 * Implements the Keccak permutation with an incremental SHAKE sponge on top, and computes one-shot
 * SHA-3 and SHAKE digests through OpenSSL. Absorb xors input into the first rate_ bytes of the
 * state and permutes at each full block; the first Squeeze pads through Finish and then reads
 * output from the same bytes. pos_ serves both phases, so all absorbing must come before the first
 * Squeeze. The one-shot functions share none of that state and go through Digest.
 */
#include "infra/crypto_ex/keccak.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace morvelin::crypto_ex::pq {
namespace {

// One constant per round, xored into lane 0; without them all rounds would be the same function.
constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

// n must lie in 1..63, because a shift by 64 is undefined; the rotations used here run from 1 to
// 62.
inline uint64_t Rol(uint64_t x, int n) { return (x << n) | (x >> (64 - n)); }

// Keccak-f[1600], lanes indexed x + 5y. The loops have constant bounds and
// are unrolled so that every index and rotation is a constant.
void Permute(std::array<uint64_t, 25>& state) {
  static constexpr int kRot[24] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14, 27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44};
  static constexpr int kPi[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4, 15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};
  uint64_t* st = state.data();
  uint64_t bc[5];
  for (int round = 0; round < 24; ++round) {
#pragma GCC unroll 5
    // Column parities, taken before any lane changes.
    for (int i = 0; i < 5; ++i) bc[i] = st[i] ^ st[i + 5] ^ st[i + 10] ^ st[i + 15] ^ st[i + 20];
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
      // (i + 4) % 5 is the column to the left without a negative index.
      uint64_t t = bc[(i + 4) % 5] ^ Rol(bc[(i + 1) % 5], 1);
#pragma GCC unroll 5
      for (int j = 0; j < 25; j += 5) st[j + i] ^= t;
    }
    // Rotation and lane move are done in place along one cycle through lanes 1 to 24, with t
    // carrying the displaced lane. Lane 1 rotated by 1 lands in lane 10, the old lane 10 rotated
    // by 3 lands in lane 7, and so on; lane 0 stays put.
    uint64_t t = st[1];
#pragma GCC unroll 24
    for (int i = 0; i < 24; ++i) {
      uint64_t next = st[kPi[i]];
      st[kPi[i]] = Rol(t, kRot[i]);
      t = next;
    }
#pragma GCC unroll 5
    for (int j = 0; j < 25; j += 5) {
#pragma GCC unroll 5
      // The row is copied first, as each lane needs the old values of its two right-hand
      // neighbours.
      for (int i = 0; i < 5; ++i) bc[i] = st[j + i];
#pragma GCC unroll 5
      for (int i = 0; i < 5; ++i) st[j + i] ^= ~bc[(i + 1) % 5] & bc[(i + 2) % 5];
    }
    st[0] ^= kRoundConstants[round];
  }
}

// The state as bytes, lane i holding bytes 8i..8i+7 little-endian.
inline void XorBytes(std::array<uint64_t, 25>& s, size_t at, const uint8_t* in, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    uint8_t* b = reinterpret_cast<uint8_t*>(s.data()) + at;
    for (size_t i = 0; i < n; ++i) b[i] ^= in[i];
  } else {
    // Byte 10, for example, belongs to lane 1 at shift 16.
    for (size_t i = 0; i < n; ++i) s[(at + i) / 8] ^= static_cast<uint64_t>(in[i]) << (8 * ((at + i) % 8));
  }
}
inline void GetBytes(const std::array<uint64_t, 25>& s, size_t at, uint8_t* out, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, reinterpret_cast<const uint8_t*>(s.data()) + at, n);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(s[(at + i) / 8] >> (8 * ((at + i) % 8)));
  }
}

// SHA-3 digests by OpenSSL; the algorithms are fetched once (an implicit
// fetch on every call costs more than hashing a short input).
const EVP_MD* Md(const char* name) {
  const EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  // The callers return nothing, so a failure cannot be reported and ends the process.
  if (md == nullptr) std::abort();
  return md;
}

void Digest(const EVP_MD* md, std::initializer_list<ByteView> parts, uint8_t* out, size_t outLen, bool xof) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
  for (ByteView p : parts) ok = ok && EVP_DigestUpdate(ctx.get(), p.data(), p.size()) == 1;
  // EVP_DigestFinal_ex writes the algorithm's full digest size, so outLen matters only for the
  // extendable-output case.
  ok = ok && (xof ? EVP_DigestFinalXOF(ctx.get(), out, outLen) == 1
                  : EVP_DigestFinal_ex(ctx.get(), out, nullptr) == 1);
  // A hash of in-memory data fails only when the library is broken.
  if (!ok) std::abort();
}

}  // namespace

Shake::~Shake() { Wipe(s_.data(), sizeof(s_)); }

void Shake::Absorb(ByteView data) {
  while (!data.empty()) {
    size_t n = std::min(rate_ - pos_, data.size());
    XorBytes(s_, pos_, data.data(), n);
    pos_ += n;
    data = data.subspan(n);
    // A full block is permuted at once, which keeps pos_ below rate_ and leaves Finish room for
    // its padding byte.
    if (pos_ == rate_) {
      Permute(s_);
      pos_ = 0;
    }
  }
}

void Shake::Finish() {
  // 0x1f holds the SHAKE suffix and the first padding bit, 0x80 the last padding bit. With pos_ ==
  // rate_ - 1 both fall on one byte, and xor merges them into 0x9f.
  const uint8_t first = 0x1f, last = 0x80;
  XorBytes(s_, pos_, &first, 1);
  XorBytes(s_, rate_ - 1, &last, 1);
  Permute(s_);
  pos_ = 0;
  squeezing_ = true;
}

void Shake::Squeeze(std::span<uint8_t> out) {
  if (!squeezing_) Finish();
  while (!out.empty()) {
    // The next block is computed only when more output is wanted, so a request that ends on a
    // block boundary costs no extra permutation.
    if (pos_ == rate_) {
      Permute(s_);
      pos_ = 0;
    }
    size_t n = std::min(rate_ - pos_, out.size());
    GetBytes(s_, pos_, out.data(), n);
    pos_ += n;
    out = out.subspan(n);
  }
}

void Sha3_256(std::initializer_list<ByteView> parts, uint8_t out[32]) {
  static const EVP_MD* md = Md("SHA3-256");
  Digest(md, parts, out, 32, false);
}
void Sha3_512(std::initializer_list<ByteView> parts, uint8_t out[64]) {
  static const EVP_MD* md = Md("SHA3-512");
  Digest(md, parts, out, 64, false);
}
void Shake256Into(std::initializer_list<ByteView> parts, std::span<uint8_t> out) {
  static const EVP_MD* md = Md("SHAKE256");
  Digest(md, parts, out.data(), out.size(), true);
}

void Wipe(void* p, size_t n) { OPENSSL_cleanse(p, n); }

}  // namespace morvelin::crypto_ex::pq
