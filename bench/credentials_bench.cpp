// ValidateAuthCreds on fresh ES256 tokens (each verified once) against the
// same call on a cached token; compare the fresh rate with
// `openssl speed ecdsap256` verifications per second (bench/run_rbac.sh).
//
//   credentials_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

#include "core/gotime.h"
#include "microservices/common/credentials/credentials.h"

using namespace morvelin;

namespace {

// Signs n tokens with one P-256 key pair up front, so that no signing falls in the timed loops.
// The AccessId differs per token ("p-0", "p-1", ...), which keeps one token's cached result from
// serving another.
struct Fixture {
  jwt::Key priv, pub;
  std::vector<std::string> tokens;
  explicit Fixture(size_t n) {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    priv = jwt::Key::FromPkeyRef(k, true);
    pub = jwt::PublicOf(priv);
    // Gives up only this function's reference; priv signs below and so must hold its own.
    EVP_PKEY_free(k);
    for (size_t i = 0; i < n; i++) {
      auth::Claims c;
      c.AccessId = "p-" + std::to_string(i);
      c.SigningKeyId = "kid";
      c.Nonce = "0123456789abcdef";
      c.Type = std::string(auth::kTokenTypeMorvelinAuth);
      c.StandardClaims.Audience = "Morvelin_DUZ";
      c.StandardClaims.IssuedAt = Time::Now().UnixSeconds() - 10;
      c.StandardClaims.ExpiresAt = Time::Now().UnixSeconds() + 3600;
      tokens.push_back(*jwt::NewWithClaims(jwt::GetSigningMethod("ES256"), c).SignedString(priv));
    }
  }
  // The closure holds its own copy of the public key and returns it for whatever key id is asked,
  // so lookup cost stays out of the figures.
  credentials::KeyLookup lookup() const {
    jwt::Key k = pub;
    return [k](const std::string&) -> Result<jwt::Key> { return k; };
  }
};

void ValidateFresh(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the 4096 signatures are made once.
  static Fixture f(4096);
  auto lookup = f.lookup();
  size_t i = 0;
  credentials::ResetCachesForTesting();
  for (auto _ : state) {
    // Iteration 4097 would meet tokens[0] again and hit the cache, so the caches are emptied
    // first, with the clock stopped.
    if (i == f.tokens.size()) {
      state.PauseTiming();
      credentials::ResetCachesForTesting();
      i = 0;
      state.ResumeTiming();
    }
    auto r = credentials::ValidateAuthCreds(f.tokens[i++], "Morvelin_DUZ", lookup);
    if (!r) state.SkipWithError(r.error().Message().c_str());
  }
  state.counters["per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ValidateFresh);

void ValidateCached(benchmark::State& state) {
  static Fixture f(1);
  auto lookup = f.lookup();
  // Starts from empty caches; the untimed call that follows fills them, so even the first timed
  // iteration finds its token there.
  credentials::ResetCachesForTesting();
  (void)credentials::ValidateAuthCreds(f.tokens[0], "Morvelin_DUZ", lookup);
  for (auto _ : state) {
    auto r = credentials::ValidateAuthCreds(f.tokens[0], "Morvelin_DUZ", lookup);
    if (!r) state.SkipWithError(r.error().Message().c_str());
  }
  state.counters["per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ValidateCached);

}  // namespace

BENCHMARK_MAIN();
