// SHA-3 hashing for the post-quantum engines. Fixed-length digests come from
// OpenSSL; the samplers of ML-KEM and ML-DSA read SHAKE output a block at a
// time for as long as rejection sampling needs, which OpenSSL 3.0 cannot do,
// so Shake is a small Keccak of our own (checked against OpenSSL in tests).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex::pq {

// SHAKE128 (rate 168) or SHAKE256 (rate 136) with incremental squeezing.
class Shake {
 public:
  explicit Shake(size_t rate) : rate_(rate) {}
  void Absorb(ByteView data);
  // Squeezes out.size() further bytes of output.
  void Squeeze(std::span<uint8_t> out);
  size_t rate() const { return rate_; }
  ~Shake();

 private:
  void Finish();
  std::array<uint64_t, 25> s_{};
  size_t rate_;
  size_t pos_ = 0;  // absorbing: bytes in the current block; squeezing: bytes used
  bool squeezing_ = false;
};

inline Shake Shake128() { return Shake(168); }

// Rejection sampling over the output of a finished absorb: hands successive
// 3-byte groups to `take` until it returns true. SHAKE128's block of 168
// bytes holds whole groups.
template <class F>
void ForEachTriple(Shake& x, F&& take) {
  uint8_t buf[168];
  for (;;) {
    x.Squeeze(buf);
    for (int i = 0; i < 168; i += 3)
      if (take(buf + i)) return;
  }
}
inline Shake Shake256() { return Shake(136); }

// One-shot digests over the concatenation of the parts (OpenSSL).
void Sha3_256(std::initializer_list<ByteView> parts, uint8_t out[32]);
void Sha3_512(std::initializer_list<ByteView> parts, uint8_t out[64]);
void Shake256Into(std::initializer_list<ByteView> parts, std::span<uint8_t> out);

// Clears secret bytes in a way the compiler keeps.
void Wipe(void* p, size_t n);

}  // namespace morvelin::crypto_ex::pq
