// Fuzzes the ML-DSA private-key import (PEM or DER; seed, "both" and
// expanded-only PKCS#8 forms). Whatever it accepts must come back in the
// 54-byte stored form, import again to itself and give a public key.
#include <cstddef>
#include <cstdint>

#include "infra/crypto_ex/pq_engines.h"

using namespace morvelin::crypto_ex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto engine = NewMlDsaEngine();
  auto r = engine->ParsePrivateKey(ByteView(data, size));
  if (!r) return 0;
  if (r->second.size() != 54) __builtin_trap();
  auto again = engine->ParsePrivateKey(r->second);
  if (!again || again->first != r->first || again->second != r->second) __builtin_trap();
  if (!engine->PublicKey(r->second)) __builtin_trap();
  return 0;
}
