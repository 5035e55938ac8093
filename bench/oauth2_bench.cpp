// The OAuth2/JWT verifier with its key set already held: Authenticate of an
// RS256 token, to compare with the RSA-2048 verifications per second of
// `openssl speed rsa2048`. The JWKS server (a fake on 127.0.0.1) counts the
// key-set requests: one for every run, however many tokens.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <nlohmann/json.hpp>

#include "core/urlx.h"
#include "fake/fake_server.h"
#include "identity_checks/oauth2/oauth2.h"
#include "infra/jwt/jwt.h"

namespace {

using namespace morvelin;

// Gives the form a JWK wants for its numbers: big-endian bytes, base64url without padding.
// BN_num_bytes counts no leading zeros, so an exponent of 65537 becomes the three bytes 01 00 01
// and then "AQAB".
std::string B64Url(const BIGNUM* bn) {
  std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  return urlx::Base64RawURLEncode(bytes);
}

void BM_OAuth2AuthenticateRs256CachedKeys(benchmark::State& state) {
  EVP_PKEY* pkey = EVP_RSA_gen(2048);
  BIGNUM *n = nullptr, *e = nullptr;
  // Both pointers start null, so OpenSSL allocates the numbers and they are freed here once the
  // key set holds their text.
  EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_RSA_E, &e);
  nlohmann::json jwks{{"keys", {{{"kty", "RSA"}, {"kid", "k1"}, {"n", B64Url(n)}, {"e", B64Url(e)}}}}};
  BN_free(n);
  BN_free(e);
  auto server = fake::FakeServer::Start();
  server->Route("GET", "/keys", fake::Reply::Json(200, jwks.dump()));

  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  AnyMap claims{{"iss", Any::Of(std::string("https://idp.example"))}, {"sub", Any::Of(std::string("user-1"))},
                {"aud", Any::Of(std::string("api"))},                {"cid", Any::Of(std::string("abc"))},
                {"exp", Any::Of(double(now + 3600))},                {"iat", Any::Of(double(now))}};
  jwt::Token t = jwt::NewWithClaims(jwt::GetSigningMethod("RS256"), jwt::ClaimsRef::OfMap(claims));
  // Names the same key id as the one entry of the key set served above.
  t.Header["kid"] = Any::Of(std::string("k1"));
  const std::string token = t.SignedString(jwt::Key::FromPkeyRef(pkey, true)).value();
  // The token is a finished string by now, and the server holds only the public half as JSON, so
  // the key pair can go.
  EVP_PKEY_free(pkey);

  authentication::oauth2::OAuth2Impl verifier;
  types::OAuth2AccessRules rules{.Issuer = "https://idp.example", .JWKeySetURL = server->BaseUrl() + "/keys",
                                 .Audience = "api", .UniqueIdentifier = "sub"};
  // This untimed call makes the verifier fetch the key set, keeping that request out of the loop;
  // if it fails, SkipWithError leaves the loop with no iterations.
  if (!verifier.Authenticate(token, &rules)) state.SkipWithError("the token does not verify");
  for (auto _ : state) {
    auto r = verifier.Authenticate(token, &rules);
    benchmark::DoNotOptimize(r);
  }
  // Server and verifier are new on each call of this function, so the count covers the warm-up and
  // this loop only.
  state.counters["keyset_requests"] = static_cast<double>(server->RequestCount());
}
BENCHMARK(BM_OAuth2AuthenticateRs256CachedKeys);

}  // namespace

BENCHMARK_MAIN();
