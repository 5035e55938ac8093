// Fuzzes HPKE opening with the ML-KEM engine: byte 0 chooses the suite
// (MLKEM768, MLKEM1024, MLKEM768X25519), byte 1 the associated data (odd:
// "fuzz aad"), the rest is the ciphertext for the fixed private key (bytes
// 0, 1, 2, ...). An opened message is exactly as long as the ciphertext
// leaves room for.
#include <cstddef>
#include <cstdint>

#include "infra/crypto_ex/pq_engines.h"

using namespace morvelin::crypto_ex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto engine = NewMlKemEngine();
  static const char* suites[] = {"MLKEM768", "MLKEM1024", "MLKEM768X25519"};
  static const size_t encSizes[] = {1088, 1568, 1120};
  if (size < 2) return 0;
  const int s = data[0] % 3;
  Bytes priv(s == 2 ? 32 : 64);
  for (size_t i = 0; i < priv.size(); ++i) priv[i] = static_cast<uint8_t>(i);
  ByteView aad = (data[1] & 1) ? AsBytes("fuzz aad") : ByteView();
  ByteView ct(data + 2, size - 2);
  auto pt = engine->Open(suites[s], priv, aad, ct);
  if (pt && pt->size() + encSizes[s] + 16 != ct.size()) __builtin_trap();
  return 0;
}
