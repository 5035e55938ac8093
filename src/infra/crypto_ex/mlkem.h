// ML-KEM (FIPS 203) for k = 2, 3, 4, and the X-Wing hybrid of ML-KEM-768 and
// X25519. Byte strings in and out are the standard's encodings.
#pragma once

#include <cstdint>
#include <optional>

#include "infra/crypto_ex/bytes.h"

namespace morvelin::crypto_ex::pq::mlkem {

struct Params {
  int k;
  int eta1;
  int du;
  int dv;
  size_t EkSize() const { return 384 * k + 32; }
  size_t DkSize() const { return 768 * k + 96; }
  size_t CtSize() const { return 32 * (du * k + dv); }
};
inline constexpr Params kMlKem512{2, 3, 10, 4};
inline constexpr Params kMlKem768{3, 2, 10, 4};
inline constexpr Params kMlKem1024{4, 2, 11, 5};

struct KeyPair {
  Bytes ek;
  Bytes dk;  // FIPS 203 form: dkPKE | ek | H(ek) | z
};
// ML-KEM.KeyGen_internal(d, z).
KeyPair KeyGen(const Params& p, ByteView d, ByteView z);
// KeyGen from the 64-byte seed d | z.
KeyPair KeyGenFromSeed(const Params& p, ByteView seed);

struct Encapsulated {
  Bytes ct;
  Bytes key;  // 32 bytes
};
// ML-KEM.Encaps_internal(ek, m). The key must pass CheckEncapsulationKey.
Encapsulated Encaps(const Params& p, ByteView ek, ByteView m);
// ML-KEM.Decaps_internal; the key must pass CheckDecapsulationKey and the
// ciphertext have CtSize() bytes. A forged ciphertext yields the implicit
// rejection key, chosen without a branch.
Bytes Decaps(const Params& p, ByteView dk, ByteView ct);

// FIPS 203 section 7.2 (length and modulus) and 7.3 (length and hash).
bool CheckEncapsulationKey(const Params& p, ByteView ek);
bool CheckDecapsulationKey(const Params& p, ByteView dk);

}  // namespace morvelin::crypto_ex::pq::mlkem

namespace morvelin::crypto_ex::pq {
// X25519(scalar, point) by OpenSSL; with an empty point, the scalar's public
// key. Null on bad sizes or an all-zero result.
std::optional<Bytes> X25519(ByteView scalar, ByteView point);
}  // namespace morvelin::crypto_ex::pq

namespace morvelin::crypto_ex::pq::xwing {

inline constexpr size_t kSeedSize = 32;
inline constexpr size_t kPublicKeySize = 1216;
inline constexpr size_t kCiphertextSize = 1120;
inline constexpr size_t kEncapsSeedSize = 64;

// The public key of a 32-byte decapsulation key; null when X25519 fails.
std::optional<Bytes> PublicKey(ByteView seed);
// Encapsulation with the 64-byte eseed (ML-KEM m | ephemeral X25519 secret);
// null when the public key is malformed.
std::optional<mlkem::Encapsulated> Encaps(ByteView pk, ByteView eseed);
std::optional<Bytes> Decaps(ByteView seed, ByteView ct);

}  // namespace morvelin::crypto_ex::pq::xwing
