// Bit packing of 256 coefficients, least significant bit first, as the
// ML-KEM and ML-DSA encodings use it.
#pragma once

#include <cstdint>

namespace morvelin::crypto_ex::pq {

// Writes 256 values of `bits` bits each (32 * bits bytes).
inline void PackBits(const uint32_t* vals, int bits, uint8_t* out) {
  uint64_t acc = 0;
  int n = 0;
  for (int i = 0; i < 256; ++i) {
    acc |= static_cast<uint64_t>(vals[i] & ((1u << bits) - 1)) << n;
    n += bits;
    while (n >= 8) {
      *out++ = static_cast<uint8_t>(acc);
      acc >>= 8;
      n -= 8;
    }
  }
}

inline void UnpackBits(const uint8_t* in, int bits, uint32_t* vals) {
  uint64_t acc = 0;
  int n = 0;
  for (int i = 0; i < 256; ++i) {
    while (n < bits) {
      acc |= static_cast<uint64_t>(*in++) << n;
      n += 8;
    }
    vals[i] = static_cast<uint32_t>(acc & ((1u << bits) - 1));
    acc >>= bits;
    n -= bits;
  }
}

}  // namespace morvelin::crypto_ex::pq
