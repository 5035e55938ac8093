// RSA keys split across fake key-fragment servers: the fragments are uploaded
// through the real key-fragment client, the servers' partial results are
// combined by the RSA engine, and the signatures and decryptions that come
// out check against the whole key. A customer-held share, where present, is
// applied on the client.
#include "fake/kfm/fake_kfm.h"

#include <gtest/gtest.h>

#include "infra/crypto_ex/adapter.h"
#include "infra/crypto_ex/rsa.h"
#include "infra/morvelin_api/kfm/kfm.h"

namespace morvelin::fake {
namespace {

using crypto_ex::Base64Decode;
using crypto_ex::Base64Encode;
using crypto_ex::BigInt;
using crypto_ex::Bytes;
using crypto_ex::Hash;

const crypto_ex::RsaEngine& Rsa() { return *crypto_ex::SharedCryptoAdapter().Rsa(); }
const crypto_ex::RsaPrivateKey& Key() {
  // Made on first use and shared by the tests of this program, since generating an RSA key is
  // slow.
  static const crypto_ex::RsaPrivateKey k = *Rsa().GenerateRSA2048Key();
  return k;
}

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each test runs against three servers holding fragments of one key; the parameter says whether a
// customer's share takes part as well.
class FakeKfmRsa : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      servers_.push_back(FakeKfmServer::Start("secret-" + std::to_string(i)));
      ASSERT_TRUE(servers_.back());
      hosts_.push_back(servers_.back()->BaseUrl());
      // Both credentials are bound to the same key id, so what is uploaded under the first can be
      // used under the second.
      for (const char* cred : {"upload-cred", "decrypt-cred"})
        servers_.back()->RegisterRsaCredential(cred, "key-1", N().ToBytes());
    }
    // The share is a fixed byte pattern, so it differs between runs at most in length.
    external_ = GetParam() ? std::optional<Bytes>(Bytes(ExternalLen(), 0x5a)) : std::nullopt;
    auto frags =
        Rsa().SplitPrvKey(*crypto_ex::SystemRandSource(), Key(), 3, external_ ? &*external_ : nullptr);
    ASSERT_TRUE(frags.has_value()) << frags.error().Message();
    frags_ = std::move(*frags);
  }

  static const BigInt& N() { return Key().Public().N(); }
  static size_t ExternalLen() {
    BigInt phi = crypto_ex::calcPhi(Key().Primes());
    // The share gets the byte length of (phi - 1) / 4. For a 2048-bit modulus that quotient has
    // about 2046 bits, hence 256 bytes.
    return ((phi - BigInt(1)) / BigInt(4)).ToBytes().size();
  }

  // Server partials in host order, then the customer's share of x.
  std::vector<BigInt> WithExternal(std::vector<BigInt> partials, const BigInt& x) const {
    // Without a share the partials come back unchanged, so the tests need no branch on the
    // parameter.
    if (external_) {
      auto cf = Rsa().CreateCustomFragment(BigInt::FromBytes(*external_), N());
      partials.push_back(cf->Decrypt(nullptr, x, 65537).value());
    }
    return partials;
  }

  // Uploads every server's fragment with `em` as the test message; the test
  // signatures, or the first error.
  Result<std::vector<BigInt>> Upload(const Bytes& em) {
    // Fragment i goes to host i; the check of the stored exponents relies on this pairing.
    std::vector<kfm::KFMsUploadRSAFragmentParams> params;
    for (size_t i = 0; i < hosts_.size(); ++i)
      params.push_back({hosts_[i], Base64Encode(frags_[i]->D().ToBytes())});
    auto res = api_->UploadRSAKeyFragments(params, Base64Encode(em), "upload-cred", "acc")
                   .UploadRSAFragmentsResultsMap;
    std::vector<BigInt> out;
    // Going through hosts_ and not the map gives the results in host order, and makes the error
    // returned that of the first failing host in that order.
    for (const auto& h : hosts_) {
      if (res[h].Err) return Fail(*res[h].Err);
      out.push_back(BigInt::FromBytes(Base64Decode(res[h].Record->TestSignature).value()));
    }
    return out;
  }

  Result<std::vector<BigInt>> Decrypt(const BigInt& c) {
    // Padding to 256 bytes, the modulus length, gives even a small number such as 2 the full
    // width.
    auto res = api_->RSAFragmentsDecrypt(hosts_, "decrypt-cred", "acc", Base64Encode(c.ToBytesPadded(256)))
                   .RSAFragmentsDecryptResultsMap;
    std::vector<BigInt> out;
    for (const auto& h : hosts_) {
      if (res[h].Err) return Fail(*res[h].Err);
      out.push_back(BigInt::FromBytes(Base64Decode(res[h].Record->DecryptRes).value()));
    }
    return out;
  }

  std::vector<std::unique_ptr<FakeKfmServer>> servers_;
  std::vector<std::string> hosts_;
  std::shared_ptr<kfm::API> api_ = kfm::NewAPI();
  std::optional<Bytes> external_;
  std::vector<std::unique_ptr<crypto_ex::MpcFragment>> frags_;
};

TEST_P(FakeKfmRsa, UploadProofIsASignatureUnderTheWholeKey) {
  const Bytes digest = crypto_ex::HashData(Hash::SHA256, Text("proof of the uploaded fragments"));
  // The padded block, not the digest, is what each server raises to its exponent, so the same em
  // goes to the upload, the customer's share and the final combination.
  const Bytes em = Rsa().MpcPreSignPKCS1v15(N(), Hash::SHA256, digest).value();
  auto partials = Upload(em);
  ASSERT_TRUE(partials.has_value()) << partials.error().Message();
  for (size_t i = 0; i < servers_.size(); ++i)
    EXPECT_EQ(servers_[i]->RsaFragment("key-1"), frags_[i]->D().ToBytes());

  auto sig = Rsa().MpcPostSignPKCS1v15(WithExternal(*partials, BigInt::FromBytes(em)), Key().Public(), em);
  ASSERT_TRUE(sig.has_value()) << sig.error().Message();
  // This check uses only the digest and the public key, so it holds no matter how the signature
  // was put together.
  EXPECT_TRUE(Rsa().VerifyWithOptions(digest, *sig, Key().Public(), {true, "SHA256"}).has_value());

  // Without one share the combination is refused, not returned.
  std::vector<BigInt> missing = WithExternal(*partials, BigInt::FromBytes(em));
  // The customer's partial, if any, is last, so erasing the first always drops a server's.
  missing.erase(missing.begin());
  EXPECT_EQ(Rsa().MpcPostSignPKCS1v15(missing, Key().Public(), em).error().Message(),
            "rsa-mpc: internal error");
}

TEST_P(FakeKfmRsa, DecryptionThroughTheServersGivesThePlaintext) {
  // Nothing has been uploaded yet, so the value 2 is never raised to a power; the servers answer
  // 404 first.
  auto before = Decrypt(BigInt(2));
  ASSERT_FALSE(before.has_value());
  EXPECT_NE(before.error().Message().find("FragmentNotFound"), std::string::npos) << before.error().Message();

  // The upload is here only to place the fragments; the digest is arbitrary but has the 32 bytes
  // of SHA-256.
  const Bytes em = Rsa().MpcPreSignPKCS1v15(N(), Hash::SHA256, Bytes(32, 1)).value();
  ASSERT_TRUE(Upload(em).has_value());

  // PKCS #1 v1.5 encryption block: 00 02, non-zero padding, 00, message.
  const Bytes message = Text("session key material");
  Bytes block = {0x00, 0x02};
  // The message has 20 bytes, so the block grows to 235: two header bytes and 233 of padding. The
  // zero byte and the message complete 256.
  block.resize(256 - message.size() - 1, 0x3c);
  block.push_back(0x00);
  block.insert(block.end(), message.begin(), message.end());
  // The leading 00 keeps the block, read as a number, below the modulus, as RSA requires.
  const BigInt c = Rsa().Encrypt(Key().Public(), BigInt::FromBytes(block));

  auto partials = Decrypt(c);
  ASSERT_TRUE(partials.has_value()) << partials.error().Message();
  auto plain = Rsa().MpcPostDecryptPKCS1v15(WithExternal(*partials, c), Key().Public());
  ASSERT_TRUE(plain.has_value()) << plain.error().Message();
  EXPECT_EQ(*plain, message);
}

TEST_P(FakeKfmRsa, AFailingServerAnswersItsFailure) {
  // Only the middle server fails, which shows that one failure among good answers is enough to
  // fail the upload.
  servers_[1]->SetStatus(500);
  auto r = Upload(Rsa().MpcPreSignPKCS1v15(N(), Hash::SHA256, Bytes(32, 1)).value());
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("fragment server failure"), std::string::npos) << r.error().Message();
}

// Bool() runs each TEST_P twice, with and without the customer's share, and the lambda names the
// two runs.
INSTANTIATE_TEST_SUITE_P(CustomerShare, FakeKfmRsa, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithCustomerShare" : "ServersOnly"; });

TEST(FakeKfm, UnregisteredCredentialsOnlyShowTheRequestArrived) {
  auto kfm = FakeKfmServer::Start("s");
  ASSERT_TRUE(kfm);
  auto res = kfm::NewAPI()
                 ->RSAFragmentsDecrypt({kfm->BaseUrl()}, "other", "acc", "Yw==")
                 .RSAFragmentsDecryptResultsMap;
  ASSERT_TRUE(res[kfm->BaseUrl()].Record);
  EXPECT_EQ(res[kfm->BaseUrl()].Record->DecryptRes.size(), 64u);  // hex HMAC
  // The HMAC branch stores nothing, so no fragment appears for any key.
  EXPECT_TRUE(kfm->RsaFragment("key-1").empty());
}

}  // namespace
}  // namespace morvelin::fake
