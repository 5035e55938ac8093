// The post-quantum engines against OpenSSL's classical counterparts:
//
//   pq_bench --benchmark_min_time=2
//
// MlKem768 (key generation + encapsulation + decapsulation) against X25519
// (key generation + agreement): goal, at most 3x. MlDsa65 signing against
// RSA-2048 signing (PKCS #1 v1.5, SHA-256): goal, at most 2x. EngineSign
// also parses the stored PKCS#8 seed form and expands the key, as every
// Sign of the engine does.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "infra/crypto_ex/mldsa.h"
#include "infra/crypto_ex/mlkem.h"
#include "infra/crypto_ex/pq_engines.h"

using namespace morvelin::crypto_ex;

namespace {

Bytes Random(size_t n) {
  Bytes b(n);
  RAND_bytes(b.data(), static_cast<int>(n));
  return b;
}

void BM_MlKem768_KeyGenEncapsDecaps(benchmark::State& state) {
  const auto& p = pq::mlkem::kMlKem768;
  for (auto _ : state) {
    auto kp = pq::mlkem::KeyGenFromSeed(p, Random(64));
    auto e = pq::mlkem::Encaps(p, kp.ek, Random(32));
    benchmark::DoNotOptimize(pq::mlkem::Decaps(p, kp.dk, e.ct));
  }
}
BENCHMARK(BM_MlKem768_KeyGenEncapsDecaps);

void BM_X25519_KeyGenAgree(benchmark::State& state) {
  EVP_PKEY* peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  for (auto _ : state) {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(k, nullptr);
    uint8_t out[32];
    size_t len = sizeof(out);
    EVP_PKEY_derive_init(c);
    EVP_PKEY_derive_set_peer(c, peer);
    EVP_PKEY_derive(c, out, &len);
    benchmark::DoNotOptimize(out);
    EVP_PKEY_CTX_free(c);
    EVP_PKEY_free(k);
  }
  EVP_PKEY_free(peer);
}
BENCHMARK(BM_X25519_KeyGenAgree);

const Bytes kMessage(64, 0x5a);

void BM_MlDsa65_Sign(benchmark::State& state) {
  const auto& p = pq::mldsa::kMlDsa65;
  auto kp = pq::mldsa::KeyGen(p, Random(32));
  for (auto _ : state) benchmark::DoNotOptimize(pq::mldsa::Sign(p, kp.sk, kMessage, {}, Random(32)));
}
BENCHMARK(BM_MlDsa65_Sign);

void BM_MlDsa65_EngineSign(benchmark::State& state) {
  auto engine = NewMlDsaEngine();
  auto keys = *engine->GenerateKey("ML-DSA-65");
  for (auto _ : state) benchmark::DoNotOptimize(engine->Sign(keys.first, kMessage));
}
BENCHMARK(BM_MlDsa65_EngineSign);

void BM_Rsa2048_Sign(benchmark::State& state) {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
  uint8_t sig[256];
  for (auto _ : state) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    size_t len = sizeof(sig);
    EVP_DigestSignInit(c, nullptr, EVP_sha256(), nullptr, k);
    EVP_DigestSign(c, sig, &len, kMessage.data(), kMessage.size());
    benchmark::DoNotOptimize(sig);
    EVP_MD_CTX_free(c);
  }
  EVP_PKEY_free(k);
}
BENCHMARK(BM_Rsa2048_Sign);

}  // namespace

BENCHMARK_MAIN();
