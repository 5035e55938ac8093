#include "infra/crypto_ex/mlkem.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/keccak.h"
#include "infra/crypto_ex/pq_testing.h"

namespace morvelin::crypto_ex::pq {
namespace {

using pqtest::LoadCases;

const mlkem::Params& ParamsOf(const std::string& name) {
  if (name == "ML-KEM-512") return mlkem::kMlKem512;
  if (name == "ML-KEM-768") return mlkem::kMlKem768;
  EXPECT_EQ(name, "ML-KEM-1024");
  return mlkem::kMlKem1024;
}

TEST(MlKemKnownAnswers, KeyGen) {
  for (const auto& c : LoadCases("mlkem-keygen.json")) {
    SCOPED_TRACE(c.Id());
    auto kp = mlkem::KeyGen(ParamsOf(c.Str("parameterSet")), c.Hex("d"), c.Hex("z"));
    EXPECT_EQ(HexEncode(kp.ek), HexEncode(c.Hex("ek")));
    EXPECT_EQ(HexEncode(kp.dk), HexEncode(c.Hex("dk")));
  }
}

TEST(MlKemKnownAnswers, EncapsulationDecapsulationAndKeyChecks) {
  int seen = 0;
  for (const auto& c : LoadCases("mlkem-encapdecap.json")) {
    SCOPED_TRACE(c.Id());
    const auto& p = ParamsOf(c.Str("parameterSet"));
    const std::string fn = c.Str("function");
    if (fn == "encapsulation") {
      ASSERT_TRUE(mlkem::CheckEncapsulationKey(p, c.Hex("ek")));
      auto e = mlkem::Encaps(p, c.Hex("ek"), c.Hex("m"));
      EXPECT_EQ(HexEncode(e.ct), HexEncode(c.Hex("c")));
      EXPECT_EQ(HexEncode(e.key), HexEncode(c.Hex("k")));
      EXPECT_EQ(HexEncode(mlkem::Decaps(p, c.Hex("dk"), c.Hex("c"))), HexEncode(c.Hex("k")));
    } else if (fn == "decapsulation") {
      // Valid and modified ciphertexts alike: a modified one gives J(z | c).
      EXPECT_EQ(HexEncode(mlkem::Decaps(p, c.Hex("dk"), c.Hex("c"))), HexEncode(c.Hex("k")));
    } else if (fn == "encapsulationKeyCheck") {
      EXPECT_EQ(mlkem::CheckEncapsulationKey(p, c.Hex("ek")), c.Bool("testPassed"));
    } else if (fn == "decapsulationKeyCheck") {
      EXPECT_EQ(mlkem::CheckDecapsulationKey(p, c.Hex("dk")), c.Bool("testPassed"));
    } else {
      ADD_FAILURE() << "unknown function " << fn;
      continue;
    }
    ++seen;
  }
  EXPECT_EQ(seen, 27);
}

TEST(MlKemKnownAnswers, ImplicitRejectionKeyDependsOnTheWholeCiphertext) {
  Bytes seed(64, 7), m(32, 9);
  auto kp = mlkem::KeyGenFromSeed(mlkem::kMlKem768, seed);
  auto e = mlkem::Encaps(mlkem::kMlKem768, kp.ek, m);
  Bytes last = e.ct, first = e.ct;
  last.back() ^= 1;
  first.front() ^= 0x80;
  Bytes k1 = mlkem::Decaps(mlkem::kMlKem768, kp.dk, last), k2 = mlkem::Decaps(mlkem::kMlKem768, kp.dk, first);
  EXPECT_NE(k1, e.key);
  EXPECT_NE(k2, e.key);
  EXPECT_NE(k1, k2);
  Bytes j(32);
  Shake256Into({ByteView(kp.dk).last(32), last}, j);
  EXPECT_EQ(HexEncode(k1), HexEncode(j));
}

TEST(XWingKnownAnswers, DraftVectors) {
  for (const auto& c : LoadCases("xwing.json")) {
    auto pk = xwing::PublicKey(c.Hex("seed"));
    ASSERT_TRUE(pk.has_value());
    EXPECT_EQ(HexEncode(*pk), HexEncode(c.Hex("pk")));
    auto e = xwing::Encaps(c.Hex("pk"), c.Hex("eseed"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(HexEncode(e->ct), HexEncode(c.Hex("ct")));
    EXPECT_EQ(HexEncode(e->key), HexEncode(c.Hex("ss")));
    auto ss = xwing::Decaps(c.Hex("sk"), c.Hex("ct"));
    ASSERT_TRUE(ss.has_value());
    EXPECT_EQ(HexEncode(*ss), HexEncode(c.Hex("ss")));
  }
}

}  // namespace
}  // namespace morvelin::crypto_ex::pq
