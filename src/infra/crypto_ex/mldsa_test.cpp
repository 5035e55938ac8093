#include "infra/crypto_ex/mldsa.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/pq_testing.h"

namespace morvelin::crypto_ex::pq {
namespace {

using pqtest::LoadCases;

const mldsa::Params& ParamsOf(const std::string& name) {
  if (name == "ML-DSA-44") return mldsa::kMlDsa44;
  if (name == "ML-DSA-65") return mldsa::kMlDsa65;
  EXPECT_EQ(name, "ML-DSA-87");
  return mldsa::kMlDsa87;
}

TEST(MlDsaKnownAnswers, KeyGen) {
  for (const auto& c : LoadCases("mldsa-keygen.json")) {
    SCOPED_TRACE(c.Id());
    auto kp = mldsa::KeyGen(ParamsOf(c.Str("parameterSet")), c.Hex("seed"));
    EXPECT_EQ(HexEncode(kp.pk), HexEncode(c.Hex("pk")));
    EXPECT_EQ(HexEncode(kp.sk), HexEncode(c.Hex("sk")));
  }
}

// Deterministic and hedged cases of the external (pure, with context) and
// internal (M' given) interfaces; `rnd` goes in where the engine would draw
// fresh randomness.
TEST(MlDsaKnownAnswers, SignatureGeneration) {
  for (const auto& c : LoadCases("mldsa-siggen.json")) {
    SCOPED_TRACE(c.Id());
    const auto& p = ParamsOf(c.Str("parameterSet"));
    Bytes rnd = c.Bool("deterministic") ? Bytes(32, 0) : c.Hex("rnd");
    Bytes sk = c.Hex("sk");
    Bytes sig = c.Str("signatureInterface") == "external" ? mldsa::Sign(p, sk, c.Hex("message"), c.Hex("context"), rnd)
                                                          : mldsa::SignInternal(p, sk, c.Hex("message"), rnd);
    EXPECT_EQ(sig.size(), p.SignatureSize());
    EXPECT_EQ(HexEncode(sig), HexEncode(c.Hex("signature")));
  }
}

TEST(MlDsaKnownAnswers, SignatureVerification) {
  for (const auto& c : LoadCases("mldsa-sigver.json")) {
    SCOPED_TRACE(c.Id() + " " + (c.Has("reason") ? c.Str("reason") : ""));
    const auto& p = ParamsOf(c.Str("parameterSet"));
    bool ok = c.Str("signatureInterface") == "external"
                  ? mldsa::Verify(p, c.Hex("pk"), c.Hex("message"), c.Hex("context"), c.Hex("signature"))
                  : mldsa::VerifyInternal(p, c.Hex("pk"), c.Hex("message"), c.Hex("signature"));
    EXPECT_EQ(ok, c.Bool("testPassed"));
  }
}

// Every empty-context verification case of the fixtures fails; the passing
// control signs the messages of the empty-context generation cases with a
// key from a fixed seed and verifies them.
TEST(MlDsaKnownAnswers, EmptyContextSignaturesVerify) {
  int n = 0;
  for (const auto& c : LoadCases("mldsa-siggen.json")) {
    if (c.Str("signatureInterface") != "external" || !c.Hex("context").empty()) continue;
    SCOPED_TRACE(c.Id());
    const auto& p = ParamsOf(c.Str("parameterSet"));
    auto kp = mldsa::KeyGen(p, Bytes(32, static_cast<uint8_t>(n)));
    Bytes sig = mldsa::Sign(p, kp.sk, c.Hex("message"), {}, Bytes(32, 1));
    EXPECT_TRUE(mldsa::Verify(p, kp.pk, c.Hex("message"), {}, sig));
    EXPECT_FALSE(mldsa::Verify(p, kp.pk, c.Hex("message"), AsBytes("x"), sig));
    Bytes other = c.Hex("message");
    other.push_back(0);
    EXPECT_FALSE(mldsa::Verify(p, kp.pk, other, {}, sig));
    ++n;
  }
  EXPECT_EQ(n, 3);
}

}  // namespace
}  // namespace morvelin::crypto_ex::pq
