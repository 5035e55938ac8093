// Classic-key operations on a value already held (as after a cache hit):
// AES-256-GCM encryption of 16 KiB and RSA-2048 PKCS#1 v1.5 SHA-256
// signatures, to compare with `openssl speed -evp aes-256-gcm -bytes 16384`
// and `openssl speed rsa2048`.
#include <benchmark/benchmark.h>

#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/pgp_keys.h"
#include "sdk/internal/classic_key_crypto.h"
#include "sdk/internal/classic_key_material.h"

namespace {

using namespace morvelin;

types::GetClassicKeyValueOutput generated(const char* type) {
  types::GetClassicKeyValueOutput v;
  v.KeyType = types::ClassicKeyType(type);
  v.Value = crypto_ex::Base64Decode(sdk::internal::generateKeyBase64ByType(v.KeyType).value().ValueBase64).value();
  return v;
}

void BM_EncryptAes256Gcm16KiB(benchmark::State& state) {
  const auto key = generated("AES256GCM");
  types::ClassicKeyActionsInput in;
  in.ItemName = "/bench/aes";
  in.Version = 1;
  in.InputData = crypto_ex::Bytes(16384, 0x61);
  for (auto _ : state) {
    auto ct = sdk::internal::encryptWithClassicKeyValue(key, "/bench/aes", in);
    benchmark::DoNotOptimize(ct);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16384);
}
BENCHMARK(BM_EncryptAes256Gcm16KiB);

void BM_SignRsa2048Sha256(benchmark::State& state) {
  const auto key = generated("RSA2048");
  types::ClassicKeyActionsInput in;
  in.ItemName = "/bench/rsa";
  in.Version = 1;
  in.SigningMethod = "SHA256";
  in.InputData = crypto_ex::Bytes(64, 0x62);
  for (auto _ : state) {
    auto sig = sdk::internal::signDataWithClassicKeyMaterial(&key, in);
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_SignRsa2048Sha256);

// One OpenPGP operation on a held GPG key (Ed25519), each in its own
// private key home as the SDK runs it; compare with `gpg --clearsign` and
// `gpg --encrypt` of the same text from the command line.
void BM_GpgClearSign(benchmark::State& state) {
  const auto key = generated("GPGEd25519");
  const crypto_ex::Bytes text(1024, 0x63);
  for (auto _ : state) {
    auto sig = crypto_ex::pgpSignClearText(key.Value, text, std::nullopt);
    if (!sig) state.SkipWithError(sig.error().Message().c_str());
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_GpgClearSign)->Unit(benchmark::kMillisecond);

void BM_GpgEncrypt(benchmark::State& state) {
  const auto key = generated("GPGEd25519");
  const crypto_ex::Bytes text(1024, 0x63);
  for (auto _ : state) {
    auto ct = crypto_ex::pgpEncrypt(key.Value, text);
    if (!ct) state.SkipWithError(ct.error().Message().c_str());
    benchmark::DoNotOptimize(ct);
  }
}
BENCHMARK(BM_GpgEncrypt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
