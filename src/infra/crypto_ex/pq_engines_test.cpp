#include "infra/crypto_ex/pq_engines.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>
#include <thread>

#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/mldsa.h"
#include "infra/crypto_ex/pq_der.h"

namespace morvelin::crypto_ex {
namespace {

namespace der = pq::der;

const MlDsaEngine& Dsa() { return *SharedCryptoAdapter().MlDsa(); }
const MlKemEngine& Kem() { return *SharedCryptoAdapter().MlKem(); }

template <class T>
std::string Outcome(const Result<T>& r) {
  return r ? std::string("ok") : r.error().Message();
}

const Bytes kOid44 = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, 0x11};

Bytes Cat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// PKCS#8 with the ML-DSA-44 identifier around the given private-key contents.
Bytes Pkcs8For44(ByteView contents, bool withParams = false) {
  Bytes algo = withParams ? der::Encode(0x30, Cat({kOid44, Bytes{0x05, 0x00}})) : der::Encode(0x30, kOid44);
  return der::Encode(0x30, Cat({Bytes{0x02, 0x01, 0x00}, algo, der::Encode(0x04, contents)}));
}
Bytes BothForm(ByteView seed, ByteView expanded) {
  return der::Encode(0x30, Cat({der::Encode(0x04, seed), der::Encode(0x04, expanded)}));
}

Bytes RsaPkcs8() {
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024});
  auto der = internal::EncodePkcs8(k);
  EVP_PKEY_free(k);
  return *der;
}

// The raw key inside a SubjectPublicKeyInfo.
Bytes RawPublic(ByteView spki) { return ToBytes(der::ReadSpki(spki)->key); }

TEST(PqEngines, EdgeCases) {
  const Bytes seed(32, 0x11), otherSeed(32, 0x22);
  const Bytes expanded = pq::mldsa::KeyGen(pq::mldsa::kMlDsa44, seed).sk;
  const Bytes foreign = pq::mldsa::KeyGen(pq::mldsa::kMlDsa44, otherSeed).sk;
  const Bytes seedForm = Pkcs8For44(Cat({Bytes{0x80, 0x20}, seed}));
  auto [dsaPriv, dsaPub] = *Dsa().GenerateKey("ML-DSA-44");
  auto kemKeys = *Kem().GenerateKey("MLKEM768");
  auto otherKem = *Kem().GenerateKey("MLKEM768");
  const Bytes plain = ToBytes("seven b");
  const Bytes sealed = *Kem().Seal("MLKEM768", kemKeys.PublicKey, AsBytes("aad"), plain);

  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"ML-DSA-44 public key inside SubjectPublicKeyInfo",
       [&] { return std::to_string(RawPublic(dsaPub).size()); }, "1312"},
      {"ML-DSA-44 signature size",
       [&] { return std::to_string(Dsa().Sign(dsaPriv, AsBytes("m"))->size()); }, "2420"},
      {"PEM block of another type",
       [&] { return Outcome(Dsa().ParsePrivateKey(AsBytes(internal::EncodePem("EC PRIVATE KEY", seedForm)))); },
       "unexpected PEM block type \"EC PRIVATE KEY\", expected PRIVATE KEY"},
      {"same key as bare DER", [&] { return Dsa().ParsePrivateKey(seedForm)->first; }, "ML-DSA-44"},
      {"same key as PEM PRIVATE KEY",
       [&] { return Dsa().ParsePrivateKey(AsBytes(internal::EncodePem("PRIVATE KEY", seedForm)))->first; },
       "ML-DSA-44"},
      {"both form with a foreign expanded key",
       [&] { return Outcome(Dsa().ParsePrivateKey(Pkcs8For44(BothForm(seed, foreign)))); },
       "ML-DSA seed and expanded key do not match"},
      {"both form, consistent: stored as 34 bytes of seed form",
       [&] {
         auto r = Dsa().ParsePrivateKey(Pkcs8For44(BothForm(seed, expanded)));
         auto p8 = der::ReadPkcs8(r->second);
         return r->first + " " + HexEncode(p8->privateKey) + (r->second == seedForm ? " same" : " differs");
       },
       "ML-DSA-44 8020" + HexEncode(seed) + " same"},
      {"both form with algorithm parameters",
       [&] { return Outcome(Dsa().ParsePrivateKey(Pkcs8For44(BothForm(seed, expanded), true))); },
       "invalid ML-DSA private key parameters"},
      {"both form with a short expanded key",
       [&] {
         return Outcome(Dsa().ParsePrivateKey(Pkcs8For44(BothForm(seed, ByteView(expanded).first(2559)))));
       },
       "invalid ML-DSA private key encoding"},
      {"both form with a long-form length where a short one fits (not strict DER)",
       [&] {
         Bytes both = BothForm(seed, expanded);
         Bytes loose = Cat({ByteView(both).first(4), Bytes{0x04, 0x81, 0x20}, seed,
                            ByteView(both).subspan(4 + 34)});
         loose[3] = static_cast<uint8_t>(loose[3] + 1);  // outer length grows by one
         return Outcome(Dsa().ParsePrivateKey(Pkcs8For44(loose)));
       },
       "invalid ML-DSA private key encoding"},
      {"both form with trailing bytes",
       [&] { return Outcome(Dsa().ParsePrivateKey(Pkcs8For44(Cat({BothForm(seed, expanded), Bytes{0}})))); },
       "invalid ML-DSA private key encoding"},
      {"expanded key only",
       [&] { return Outcome(Dsa().ParsePrivateKey(Pkcs8For44(der::Encode(0x04, expanded)))); },
       "ML-DSA private key must contain a seed"},
      {"RSA key in PKCS#8", [&] { return Outcome(Dsa().ParsePrivateKey(RsaPkcs8())); },
       "private key is not an ML-DSA key"},
      {"not DER at all", [&] { return Outcome(Dsa().ParsePrivateKey(AsBytes("hello"))); },
       "failed to parse PKCS#8 private key: malformed PKCS#8 structure"},
      {"seed of 31 bytes",
       [&] { return Outcome(Dsa().ParsePrivateKey(Pkcs8For44(Cat({Bytes{0x80, 0x1f}, Bytes(31, 1)})))); },
       "failed to parse PKCS#8 private key: invalid ML-DSA private key encoding"},
      {"unknown parameter set", [&] { return Outcome(Dsa().GenerateKey("ML-DSA-33")); },
       "unsupported ML-DSA parameter set \"ML-DSA-33\""},
      {"stored-key operation on an RSA key", [&] { return Outcome(Dsa().PublicKey(RsaPkcs8())); },
       "private key is not an ML-DSA key"},
      {"stored-key operation on the both form",
       [&] { return Outcome(Dsa().Sign(Pkcs8For44(BothForm(seed, expanded)), AsBytes("m"))); },
       "failed to parse ML-DSA private key: invalid ML-DSA private key encoding"},
      {"verify with an RSA public key",
       [&] {
         EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024});
         Bytes spki = *internal::EncodeSpki(k);
         EVP_PKEY_free(k);
         return Outcome(Dsa().Verify(spki, AsBytes("m"), Bytes(2420)));
       },
       "public key is not an ML-DSA key"},
      {"verify with a cut public key",
       [&] { return Outcome(Dsa().Verify(ByteView(dsaPub).first(100), AsBytes("m"), Bytes(2420))); },
       "failed to parse ML-DSA public key: malformed SubjectPublicKeyInfo"},
      {"verify another message",
       [&] { return Outcome(Dsa().Verify(dsaPub, AsBytes("n"), *Dsa().Sign(dsaPriv, AsBytes("m")))); },
       "ML-DSA signature verification failed"},
      {"verify a short signature",
       [&] { return Outcome(Dsa().Verify(dsaPub, AsBytes("m"), Bytes(2419))); },
       "ML-DSA signature verification failed"},
      {"MLKEM768 sealed size", [&] { return std::to_string(sealed.size()); },
       std::to_string(1088 + plain.size() + 16)},
      {"1087-byte input",
       [&] { return Outcome(Kem().Open("MLKEM768", kemKeys.PrivateKey, AsBytes("aad"), Bytes(1087))); },
       "ciphertext too short"},
      {"opens with the same associated data",
       [&] { return ToString(*Kem().Open("MLKEM768", kemKeys.PrivateKey, AsBytes("aad"), sealed)); }, "seven b"},
      {"other associated data",
       [&] { return Outcome(Kem().Open("MLKEM768", kemKeys.PrivateKey, AsBytes("aaD"), sealed)); },
       "HPKE decryption failed"},
      {"wrong key",
       [&] { return Outcome(Kem().Open("MLKEM768", otherKem.PrivateKey, AsBytes("aad"), sealed)); },
       "HPKE decryption failed"},
      {"damaged encapsulated key",
       [&] {
         Bytes bad = sealed;
         bad[5] ^= 1;
         return Outcome(Kem().Open("MLKEM768", kemKeys.PrivateKey, AsBytes("aad"), bad));
       },
       "HPKE decryption failed"},
      {"damaged tag",
       [&] {
         Bytes bad = sealed;
         bad.back() ^= 1;
         return Outcome(Kem().Open("MLKEM768", kemKeys.PrivateKey, AsBytes("aad"), bad));
       },
       "HPKE decryption failed"},
      {"private key of the wrong size",
       [&] { return Outcome(Kem().Open("MLKEM768", Bytes(32), AsBytes("aad"), sealed)); },
       "invalid ML-KEM private key"},
      {"public key of the wrong size", [&] { return Outcome(Kem().Seal("MLKEM768", Bytes(1183), {}, plain)); },
       "invalid ML-KEM public key"},
      {"public key with a coefficient of q or more",
       [&] { return Outcome(Kem().Seal("MLKEM768", Bytes(1184, 0xff), {}, plain)); }, "invalid ML-KEM public key"},
      {"EncryptionContextAAD {a: 1, b: 2}",
       [&] { return HexEncode(EncryptionContextAAD({{"b", "2"}, {"a", "1"}})); },
       "0000000161000000013100000001620000000132"},
      {"EncryptionContextAAD of an empty context", [&] { return HexEncode(EncryptionContextAAD({})); }, ""},
      {"ML-KEM-512 suite", [&] { return Outcome(Kem().GenerateKey("MLKEM512")); },
       "unsupported ML-KEM suite \"MLKEM512\""},
      {"unknown suite on Open", [&] { return Outcome(Kem().Open("ML-KEM-512", {}, {}, {})); },
       "unsupported ML-KEM suite \"ML-KEM-512\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.want) << c.name;
}

TEST(PqEngines, MlDsaKeysSignAndVerifyForEverySet) {
  for (const char* set : {"ML-DSA-44", "ML-DSA-65", "ML-DSA-87"}) {
    SCOPED_TRACE(set);
    auto keys = Dsa().GenerateKey(set);
    ASSERT_TRUE(keys.has_value());
    auto [priv, pub] = *keys;
    // The stored form: PKCS#8 v0, the set's OID, 80 20 <seed>.
    auto p8 = der::ReadPkcs8(priv);
    ASSERT_TRUE(p8.has_value());
    EXPECT_EQ(priv.size(), 54u);
    EXPECT_EQ(p8->privateKey.size(), 34u);
    EXPECT_EQ(HexEncode(*Dsa().PublicKey(priv)), HexEncode(pub));
    auto parsed = Dsa().ParsePrivateKey(priv);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->first, set);
    EXPECT_EQ(parsed->second, priv);

    Bytes msg = ToBytes("to be signed");
    auto s1 = Dsa().Sign(priv, msg), s2 = Dsa().Sign(priv, msg);
    ASSERT_TRUE(s1 && s2);
    EXPECT_NE(*s1, *s2) << "hedged signatures of one message differ";
    EXPECT_TRUE(Dsa().Verify(pub, msg, *s1).has_value());
    EXPECT_TRUE(Dsa().Verify(pub, msg, *s2).has_value());

    auto signer = Dsa().Signer(priv);
    ASSERT_TRUE(signer.has_value());
    EXPECT_EQ((*signer)->Params(), set);
    EXPECT_EQ((*signer)->Public(), pub);
    auto algo = der::ReadSpki(pub)->algo;
    EXPECT_EQ(HexEncode((*signer)->AlgorithmIdentifier()), "300b0609" + HexEncode(algo.oid));
    auto s3 = (*signer)->Sign(AsBytes("tbsCertificate bytes"));
    ASSERT_TRUE(s3.has_value());
    EXPECT_TRUE(Dsa().Verify(pub, AsBytes("tbsCertificate bytes"), *s3).has_value());
  }
}

TEST(PqEngines, MlKemRoundTripsForEverySuite) {
  struct Suite {
    const char* name;
    size_t priv, pub, enc;
  };
  for (Suite s : {Suite{"MLKEM768", 64, 1184, 1088}, Suite{"MLKEM1024", 64, 1568, 1568},
                  Suite{"MLKEM768X25519", 32, 1216, 1120}}) {
    SCOPED_TRACE(s.name);
    auto kp = Kem().GenerateKey(s.name);
    ASSERT_TRUE(kp.has_value());
    EXPECT_EQ(kp->PrivateKey.size(), s.priv);
    EXPECT_EQ(kp->PublicKey.size(), s.pub);
    EXPECT_EQ(*Kem().PublicKey(s.name, kp->PrivateKey), kp->PublicKey);
    for (const std::string& aad : {std::string(), std::string("ctx")}) {
      for (const std::string& text : {std::string(), std::string(1000, 'x')}) {
        auto ct = Kem().Seal(s.name, kp->PublicKey, AsBytes(aad), AsBytes(text));
        ASSERT_TRUE(ct.has_value());
        EXPECT_EQ(ct->size(), s.enc + text.size() + 16);
        auto pt = Kem().Open(s.name, kp->PrivateKey, AsBytes(aad), *ct);
        ASSERT_TRUE(pt.has_value()) << pt.error().Message();
        EXPECT_EQ(ToString(*pt), text);
      }
    }
    EXPECT_EQ(Outcome(Kem().Open(s.name, kp->PrivateKey, {}, Bytes(s.enc - 1))), "ciphertext too short");
    // Just the encapsulated key: no room for a tag.
    EXPECT_EQ(Outcome(Kem().Open(s.name, kp->PrivateKey, {}, Bytes(s.enc))), "HPKE decryption failed");
  }
}

// The engines keep no state: concurrent calls on the shared adapter agree.
TEST(PqEngines, ConcurrentUse) {
  auto [priv, pub] = *Dsa().GenerateKey("ML-DSA-65");
  auto kp = *Kem().GenerateKey("MLKEM768X25519");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      Bytes msg(10, static_cast<uint8_t>(i));
      auto sig = Dsa().Sign(priv, msg);
      auto ct = Kem().Seal("MLKEM768X25519", kp.PublicKey, {}, msg);
      if (sig && Dsa().Verify(pub, msg, *sig) && ct && Kem().Open("MLKEM768X25519", kp.PrivateKey, {}, *ct) == msg)
        ++good;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 4);
}

class FailingSource : public RandSource {
 public:
  Result<void> Fill(std::span<uint8_t>) override { return Fail("entropy gone"); }
};

TEST(PqEngines, RandomnessFailuresAreReported) {
  auto src = std::make_shared<FailingSource>();
  auto dsa = NewMlDsaEngine(src);
  auto kem = NewMlKemEngine(src);
  auto [priv, pub] = *Dsa().GenerateKey("ML-DSA-44");
  auto kp = *Kem().GenerateKey("MLKEM768");
  EXPECT_EQ(Outcome(dsa->GenerateKey("ML-DSA-44")), "failed to generate ML-DSA key: entropy gone");
  EXPECT_EQ(Outcome(dsa->Sign(priv, AsBytes("m"))), "ML-DSA signing failed: entropy gone");
  EXPECT_EQ(Outcome(kem->GenerateKey("MLKEM768")), "failed to generate ML-KEM key: entropy gone");
  EXPECT_EQ(Outcome(kem->Seal("MLKEM768", kp.PublicKey, {}, AsBytes("m"))), "HPKE setup failed: entropy gone");
}

}  // namespace
}  // namespace morvelin::crypto_ex
