// ML-DSA (FIPS 204) for the three parameter sets. Byte strings in and out
// are the standard's encodings; `sk` is the expanded private key.
#pragma once

#include <cstdint>
#include <optional>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex::pq::mldsa {

struct Params {
  int k;
  int l;
  int eta;
  int tau;
  int beta;
  int gamma1Bits;  // gamma1 = 2^gamma1Bits
  int gamma2Div;   // gamma2 = (q - 1) / gamma2Div
  int omega;
  int lambda;
  size_t PublicKeySize() const { return 32 + 320 * static_cast<size_t>(k); }
  size_t PrivateKeySize() const {
    return 128 + 32 * static_cast<size_t>((k + l) * (eta == 2 ? 3 : 4)) + 416 * static_cast<size_t>(k);
  }
  size_t SignatureSize() const {
    return static_cast<size_t>(lambda / 4 + l * 32 * (1 + gamma1Bits) + omega + k);
  }
};
inline constexpr Params kMlDsa44{4, 4, 2, 39, 78, 17, 88, 80, 128};
inline constexpr Params kMlDsa65{6, 5, 4, 49, 196, 19, 32, 55, 192};
inline constexpr Params kMlDsa87{8, 7, 2, 60, 120, 19, 32, 75, 256};

struct KeyPair {
  Bytes pk;
  Bytes sk;
};
// ML-DSA.KeyGen_internal(xi), xi of 32 bytes.
KeyPair KeyGen(const Params& p, ByteView xi);

// ML-DSA.Sign_internal(sk, M', rnd): `formatted` is M' itself, `rnd` 32
// bytes (all zero for the deterministic variant). sk must have the set's size.
Bytes SignInternal(const Params& p, ByteView sk, ByteView formatted, ByteView rnd);
bool VerifyInternal(const Params& p, ByteView pk, ByteView formatted, ByteView sig);

// ML-DSA.Sign / Verify in pure mode with a context of at most 255 bytes.
Bytes Sign(const Params& p, ByteView sk, ByteView message, ByteView context, ByteView rnd);
bool Verify(const Params& p, ByteView pk, ByteView message, ByteView context, ByteView sig);

}  // namespace morvelin::crypto_ex::pq::mldsa
