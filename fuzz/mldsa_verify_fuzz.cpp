// Fuzzes ML-DSA verification. The first byte chooses what the rest is: even,
// a SubjectPublicKeyInfo checked against a fixed message and signature; odd,
// a signature over "fuzz" for the fixed key (seed 0, 1, ..., 31) of the set
// (byte >> 1) % 3, which exercises the signature and hint decoders.
#include <cstddef>
#include <cstdint>

#include "infra/crypto_ex/mldsa.h"
#include "infra/crypto_ex/pq_der.h"
#include "infra/crypto_ex/pq_engines.h"

using namespace morvelin::crypto_ex;

namespace {

Bytes FixedSpki(int set) {
  static const pq::mldsa::Params* params[] = {&pq::mldsa::kMlDsa44, &pq::mldsa::kMlDsa65, &pq::mldsa::kMlDsa87};
  Bytes seed(32);
  for (size_t i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  Bytes bits{0x00};
  Bytes pk = pq::mldsa::KeyGen(*params[set], seed).pk;
  bits.insert(bits.end(), pk.begin(), pk.end());
  Bytes body = pq::der::Encode(
      0x30, Bytes{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, static_cast<uint8_t>(17 + set)});
  Bytes bs = pq::der::Encode(0x03, bits);
  body.insert(body.end(), bs.begin(), bs.end());
  return pq::der::Encode(0x30, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto engine = NewMlDsaEngine();
  static const Bytes spki[3] = {FixedSpki(0), FixedSpki(1), FixedSpki(2)};
  if (size == 0) return 0;
  ByteView rest(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    (void)engine->Verify(rest, AsBytes("fuzz"), Bytes(2420));
  } else {
    (void)engine->Verify(spki[(data[0] >> 1) % 3], AsBytes("fuzz"), rest);
  }
  return 0;
}
