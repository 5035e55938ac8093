/*
 * Checks the HPKE key schedule, sealing, opening and export against known vectors, then checks
 * that altered or repeated input does not open. A small X25519 KEM plugs into Suite through the
 * Kem interface; its encapsulation randomness comes from the caller, so every derived value is
 * reproducible. The tests set up a sender and a recipient and run both contexts in step, because a
 * ciphertext opens only at the sequence number it was sealed with.
 */
#include "infra/crypto_ex/hpke.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/mlkem.h"
#include "infra/crypto_ex/pq_testing.h"

namespace morvelin::crypto_ex::hpke {
namespace {

using pqtest::LoadCases;

// DHKEM(X25519, HKDF-SHA256) of RFC 9180 section 4.1, only here: it lets the
// RFC's published vectors check the key schedule, sealing and export. The
// encapsulation randomness is the ikmE of DeriveKeyPair.
class TestDhKemX25519 final : public Kem {
 public:
  uint16_t Id() const override { return 0x0020; }
  size_t EncSize() const override { return 32; }
  size_t PublicKeySize() const override { return 32; }
  size_t PrivateKeySize() const override { return 32; }
  size_t EncapRandomSize() const override { return 32; }
  // The result depends on nothing but ikm, which is how the test gets skEm back from ikmE and skRm
  // from ikmR.
  static Bytes DeriveKey(ByteView ikm) {
    Bytes prk = LabeledExtract(Kdf::HkdfSha256, SuiteId(), {}, "dkp_prk", ikm);
    return *LabeledExpand(Kdf::HkdfSha256, SuiteId(), prk, "sk", {}, 32);
  }
  Result<Bytes> PublicKey(ByteView sk) const override { return *pq::X25519(sk, {}); }
  bool CheckPublicKey(ByteView pk) const override { return pk.size() == 32; }
  Result<Encapsulation> Encap(ByteView pkR, ByteView ikmE) const override {
    Bytes skE = DeriveKey(ikmE);
    Bytes enc = *pq::X25519(skE, {});
    // X25519 of skE with pkR equals X25519 of skR with enc, so Decap reaches the same dh from the
    // other side.
    return Encapsulation{SharedSecret(*pq::X25519(skE, pkR), enc, pkR), enc};
  }
  Result<Bytes> Decap(ByteView enc, ByteView skR) const override {
    // Decap is not given pkR, so it derives it again from skR; without it the context bytes would
    // differ from those Encap used.
    return SharedSecret(*pq::X25519(skR, enc), enc, *pq::X25519(skR, {}));
  }

 private:
  // "KEM" followed by the value of Id(), 0x0020, as two big-endian bytes; the two must agree.
  static Bytes SuiteId() { return {'K', 'E', 'M', 0x00, 0x20}; }
  static Bytes SharedSecret(ByteView dh, ByteView enc, ByteView pkR) {
    // The order is enc, then pkR, 64 bytes in all; swapping them changes every shared secret.
    Bytes kemContext(enc.begin(), enc.end());
    kemContext.insert(kemContext.end(), pkR.begin(), pkR.end());
    Bytes prk = LabeledExtract(Kdf::HkdfSha256, SuiteId(), {}, "eae_prk", dh);
    return *LabeledExpand(Kdf::HkdfSha256, SuiteId(), prk, "shared_secret", kemContext, 32);
  }
};

TEST(Hpke, Rfc9180BaseModeX25519Sha256Aes128Gcm) {
  auto cases = LoadCases("hpke-base-x25519.json");
  ASSERT_EQ(cases.size(), 1u);
  const auto& v = cases[0];
  // Suite keeps a bare pointer to the KEM, so kem has to outlive suite.
  TestDhKemX25519 kem;
  Suite suite{&kem, Kdf::HkdfSha256, Aead::Aes128Gcm};
  EXPECT_EQ(HexEncode(TestDhKemX25519::DeriveKey(v.Hex("ikmE"))), HexEncode(v.Hex("skEm")));
  EXPECT_EQ(HexEncode(TestDhKemX25519::DeriveKey(v.Hex("ikmR"))), HexEncode(v.Hex("skRm")));
  EXPECT_EQ(HexEncode(*kem.PublicKey(v.Hex("skRm"))), HexEncode(v.Hex("pkRm")));

  auto sender = SetupBaseSender(suite, v.Hex("pkRm"), v.Hex("info"), v.Hex("ikmE"));
  ASSERT_TRUE(sender.has_value());
  EXPECT_EQ(HexEncode(sender->enc), HexEncode(v.Hex("enc")));
  EXPECT_EQ(HexEncode(*kem.Decap(v.Hex("enc"), v.Hex("skRm"))), HexEncode(v.Hex("shared_secret")));
  EXPECT_EQ(HexEncode(sender->ctx.Key()), HexEncode(v.Hex("key")));
  EXPECT_EQ(HexEncode(sender->ctx.BaseNonce()), HexEncode(v.Hex("base_nonce")));
  EXPECT_EQ(HexEncode(sender->ctx.ExporterSecret()), HexEncode(v.Hex("exporter_secret")));

  auto recipient = SetupBaseRecipient(suite, v.Hex("enc"), v.Hex("skRm"), v.Hex("info"));
  ASSERT_TRUE(recipient.has_value());

  // The vectors list sequence numbers 0, 1, 2, 4, 255, 256: seal and open
  // every message in between too and compare the listed ones.
  const auto* list = v.Map().at("encryptions").As<AnyList>();
  ASSERT_NE(list, nullptr);
  std::map<int, pqtest::Case> bySeq;
  for (const Any& a : *list) {
    pqtest::Case c(*a.As<AnyMap>());
    bySeq.emplace(c.Int("sequence_number"), c);
  }
  // emplace drops a repeated sequence number, so this also proves the six entries are distinct.
  ASSERT_EQ(bySeq.size(), 6u);
  // A Context offers no way to set its sequence number, so filler messages advance both sides
  // through the gaps. 256 is the first number that needs a second byte, which checks the carry in
  // the nonce.
  for (int seq = 0; seq <= 256; ++seq) {
    auto it = bySeq.find(seq);
    Bytes aad = it != bySeq.end() ? it->second.Hex("aad") : ToBytes("filler");
    Bytes pt = it != bySeq.end() ? it->second.Hex("pt") : ToBytes("filler");
    auto ct = sender->ctx.Seal(aad, pt);
    ASSERT_TRUE(ct.has_value());
    auto opened = recipient->Open(aad, *ct);
    ASSERT_TRUE(opened.has_value()) << seq;
    EXPECT_EQ(*opened, pt);
    if (it != bySeq.end()) {
      EXPECT_EQ(HexEncode(*ct), HexEncode(it->second.Hex("ct"))) << "sequence " << seq;
    }
  }

  const auto* exports = v.Map().at("exports").As<AnyList>();
  ASSERT_NE(exports, nullptr);
  ASSERT_EQ(exports->size(), 3u);
  for (const Any& a : *exports) {
    pqtest::Case e(*a.As<AnyMap>());
    auto got = sender->ctx.Export(e.Hex("exporter_context"), static_cast<size_t>(e.Int("L")));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(HexEncode(*got), HexEncode(e.Hex("exported_value")));
  }
}

TEST(Hpke, OpenRefusesTamperingAndReplay) {
  TestDhKemX25519 kem;
  Suite suite{&kem, Kdf::HkdfSha256, Aead::Aes256Gcm};
  Bytes skR(32, 3);
  auto sender = SetupBaseSender(suite, *kem.PublicKey(skR), AsBytes("info"), Bytes(32, 4));
  ASSERT_TRUE(sender.has_value());
  Bytes ct = *sender->ctx.Seal(AsBytes("aad"), AsBytes("hello"));
  // GCM adds a 16-byte tag to the 5 bytes of "hello", 21 in all.
  EXPECT_EQ(ct.size(), 5u + 16u);
  auto recipient = SetupBaseRecipient(suite, sender->enc, skR, AsBytes("info"));
  ASSERT_TRUE(recipient.has_value());
  Bytes bad = ct;
  // One flipped bit in the encrypted text is enough; the next check leaves ct whole and changes
  // one letter of the aad.
  bad[0] ^= 1;
  EXPECT_FALSE(recipient->Open(AsBytes("aad"), bad).has_value());
  EXPECT_FALSE(recipient->Open(AsBytes("aaD"), ct).has_value());
  // A failed open leaves the sequence number where it was.
  EXPECT_EQ(ToString(*recipient->Open(AsBytes("aad"), ct)), "hello");
  // The next message uses the next nonce, so the same ciphertext fails.
  EXPECT_FALSE(recipient->Open(AsBytes("aad"), ct).has_value());
  // This new recipient starts at sequence number 0, the right one for ct, so the refusal comes
  // from the differing info alone.
  auto otherInfo = SetupBaseRecipient(suite, sender->enc, skR, AsBytes("other"));
  EXPECT_FALSE(otherInfo->Open(AsBytes("aad"), ct).has_value());
}

}  // namespace
}  // namespace morvelin::crypto_ex::hpke
