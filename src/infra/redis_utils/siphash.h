// SipHash-c-d: a keyed 64-bit hash of a byte string, with `C` rounds for
// each 8-byte word of the message and `D` rounds to finish. The scan table
// (key_field_map.cpp) hashes with SipHash-1-3; the other round counts are
// here so that the rounds, the padding and the finish are held to the
// published vectors of SipHash-2-4 as well.
//
//   uint64_t h = redis_utils::SipHash<1, 3>(k0, k1, "CachedObject-a");
//
// The key's 16 bytes are the two words k0 and k1 read little-endian (a key
// 00 01 .. 0f is k0 = 0x0706050403020100, k1 = 0x0f0e0d0c0b0a0908).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace morvelin::redis_utils {

namespace siphash_detail {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;
  void Round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

}  // namespace siphash_detail

template <int C, int D>
uint64_t SipHash(uint64_t k0, uint64_t k1, std::string_view data) {
  siphash_detail::State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                          k1 ^ 0x7465646279746573ULL};
  const auto absorb = [&s](uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < C; ++i) s.Round();
    s.v0 ^= m;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const size_t n = data.size();
  const size_t whole = n & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m;
    std::memcpy(&m, p + i, 8);
    if constexpr (std::endian::native == std::endian::big) m = std::byteswap(m);
    absorb(m);
  }
  // The last word: the bytes left over, low first, and the length's low
  // byte on top.
  uint64_t last = static_cast<uint64_t>(n) << 56;
  for (size_t i = whole; i < n; ++i) last |= static_cast<uint64_t>(p[i]) << (8 * (i - whole));
  absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < D; ++i) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace morvelin::redis_utils
