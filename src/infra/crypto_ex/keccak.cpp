#include "infra/crypto_ex/keccak.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace morvelin::crypto_ex::pq {
namespace {

constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL};

inline uint64_t Rol(uint64_t x, int n) { return n == 0 ? x : (x << n) | (x >> (64 - n)); }

// Keccak-f[1600], lanes indexed x + 5y.
void Permute(std::array<uint64_t, 25>& a) {
  static constexpr int kRho[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                                   25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};
  uint64_t b[25], c[5], d[5];
  for (int round = 0; round < 24; ++round) {
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ Rol(c[(x + 1) % 5], 1);
    for (int i = 0; i < 25; ++i) a[i] ^= d[i % 5];
    // rho and pi: B[y, 2x+3y] = rot(A[x, y])
    for (int x = 0; x < 5; ++x)
      for (int y = 0; y < 5; ++y) b[y + 5 * ((2 * x + 3 * y) % 5)] = Rol(a[x + 5 * y], kRho[x + 5 * y]);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        a[x + 5 * y] = b[x + 5 * y] ^ (~b[(x + 1) % 5 + 5 * y] & b[(x + 2) % 5 + 5 * y]);
    a[0] ^= kRoundConstants[round];
  }
}

inline void XorByte(std::array<uint64_t, 25>& s, size_t i, uint8_t v) {
  s[i / 8] ^= static_cast<uint64_t>(v) << (8 * (i % 8));
}
inline uint8_t GetByte(const std::array<uint64_t, 25>& s, size_t i) {
  return static_cast<uint8_t>(s[i / 8] >> (8 * (i % 8)));
}

void Digest(const EVP_MD* md, std::initializer_list<ByteView> parts, uint8_t* out, size_t outLen, bool xof) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
  for (ByteView p : parts) ok = ok && EVP_DigestUpdate(ctx.get(), p.data(), p.size()) == 1;
  ok = ok && (xof ? EVP_DigestFinalXOF(ctx.get(), out, outLen) == 1
                  : EVP_DigestFinal_ex(ctx.get(), out, nullptr) == 1);
  // A hash of in-memory data fails only when the library is broken.
  if (!ok) std::abort();
}

}  // namespace

Shake::~Shake() { Wipe(s_.data(), sizeof(s_)); }

void Shake::Absorb(ByteView data) {
  for (uint8_t b : data) {
    XorByte(s_, pos_++, b);
    if (pos_ == rate_) {
      Permute(s_);
      pos_ = 0;
    }
  }
}

void Shake::Finish() {
  XorByte(s_, pos_, 0x1f);
  XorByte(s_, rate_ - 1, 0x80);
  Permute(s_);
  pos_ = 0;
  squeezing_ = true;
}

void Shake::Squeeze(std::span<uint8_t> out) {
  if (!squeezing_) Finish();
  for (uint8_t& o : out) {
    if (pos_ == rate_) {
      Permute(s_);
      pos_ = 0;
    }
    o = GetByte(s_, pos_++);
  }
}

void Sha3_256(std::initializer_list<ByteView> parts, uint8_t out[32]) {
  Digest(EVP_sha3_256(), parts, out, 32, false);
}
void Sha3_512(std::initializer_list<ByteView> parts, uint8_t out[64]) {
  Digest(EVP_sha3_512(), parts, out, 64, false);
}
void Shake256Into(std::initializer_list<ByteView> parts, std::span<uint8_t> out) {
  Digest(EVP_shake256(), parts, out.data(), out.size(), true);
}

void Wipe(void* p, size_t n) { OPENSSL_cleanse(p, n); }

}  // namespace morvelin::crypto_ex::pq
