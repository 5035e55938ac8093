// The ML-KEM engine: key pairs of the three suites and one-message HPKE
// base-mode sealing and opening under the fixed info label.
#include <cstring>

#include "core/gofmt.h"
#include "infra/crypto_ex/hpke.h"
#include "infra/crypto_ex/keccak.h"
#include "infra/crypto_ex/pq_engines.h"

namespace morvelin::crypto_ex {
namespace {

struct SuiteInfo {
  std::string_view name;
  const hpke::Kem& (*kem)();
  hpke::Kdf kdf;
};
constexpr SuiteInfo kSuites[] = {
    {"MLKEM768", hpke::MlKem768, hpke::Kdf::HkdfSha256},
    {"MLKEM1024", hpke::MlKem1024, hpke::Kdf::HkdfSha384},
    {"MLKEM768X25519", hpke::XWing, hpke::Kdf::HkdfSha256},
};

Result<hpke::Suite> Lookup(std::string_view name) {
  for (const auto& s : kSuites)
    if (s.name == name) return hpke::Suite{&s.kem(), s.kdf, hpke::Aead::Aes256Gcm};
  return Fail("unsupported ML-KEM suite {}", Q(name));
}

class Engine final : public MlKemEngine {
 public:
  explicit Engine(std::shared_ptr<RandSource> rand) : rand_(rand ? std::move(rand) : SystemRandSource()) {}

  Result<MlKemKeyPair> GenerateKey(std::string_view suite) const override {
    MORVELIN_TRY(s, Lookup(suite));
    MlKemKeyPair kp;
    kp.PrivateKey.resize(s.kem->PrivateKeySize());
    auto filled = rand_->Fill(kp.PrivateKey);
    if (!filled) return Fail(Wrapf(filled.error(), "failed to generate ML-KEM key: {}"));
    auto pub = s.kem->PublicKey(kp.PrivateKey);
    if (!pub) {
      pq::Wipe(kp.PrivateKey.data(), kp.PrivateKey.size());
      return Fail(Wrapf(pub.error(), "failed to serialize ML-KEM key: {}"));
    }
    kp.PublicKey = std::move(*pub);
    return kp;
  }

  Result<Bytes> PublicKey(std::string_view suite, ByteView privateKey) const override {
    MORVELIN_TRY(s, Lookup(suite));
    auto pub = s.kem->PublicKey(privateKey);
    if (!pub) return Fail("invalid ML-KEM private key");
    return std::move(*pub);
  }

  Result<Bytes> Seal(std::string_view suite, ByteView publicKey, ByteView aad, ByteView plaintext) const override {
    MORVELIN_TRY(s, Lookup(suite));
    if (!s.kem->CheckPublicKey(publicKey)) return Fail("invalid ML-KEM public key");
    Bytes randomness(s.kem->EncapRandomSize());
    auto filled = rand_->Fill(randomness);
    if (!filled) return Fail(Wrapf(filled.error(), "HPKE setup failed: {}"));
    auto sender = hpke::SetupBaseSender(s, publicKey, AsBytes(kMlKemHpkeInfo), randomness);
    pq::Wipe(randomness.data(), randomness.size());
    if (!sender) return Fail(Wrapf(sender.error(), "HPKE setup failed: {}"));
    auto ct = sender->ctx.Seal(aad, plaintext);
    if (!ct) return Fail(Wrapf(ct.error(), "HPKE seal failed: {}"));
    Bytes out = std::move(sender->enc);
    out.insert(out.end(), ct->begin(), ct->end());
    return out;
  }

  Result<Bytes> Open(std::string_view suite, ByteView privateKey, ByteView aad, ByteView ciphertext) const override {
    MORVELIN_TRY(s, Lookup(suite));
    const size_t encSize = s.kem->EncSize();
    if (ciphertext.size() < encSize) return Fail("ciphertext too short");
    // Every seed of the right length is a valid key of the suite's KEM.
    if (privateKey.size() != s.kem->PrivateKeySize()) return Fail("invalid ML-KEM private key");
    auto ctx = hpke::SetupBaseRecipient(s, ciphertext.first(encSize), privateKey, AsBytes(kMlKemHpkeInfo));
    if (!ctx) return Fail("HPKE decryption failed");
    auto pt = ctx->Open(aad, ciphertext.subspan(encSize));
    if (!pt) return Fail("HPKE decryption failed");
    return std::move(*pt);
  }

 private:
  std::shared_ptr<RandSource> rand_;
};

}  // namespace

Bytes EncryptionContextAAD(const std::map<std::string, std::string>& context) {
  // std::map orders std::string keys as memcmp does: ascending byte order.
  Bytes out;
  auto put = [&out](std::string_view s) {
    uint32_t n = static_cast<uint32_t>(s.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(n >> shift));
    out.insert(out.end(), s.begin(), s.end());
  };
  for (const auto& [k, v] : context) {
    put(k);
    put(v);
  }
  return out;
}

std::unique_ptr<MlKemEngine> NewMlKemEngine(std::shared_ptr<RandSource> rand) {
  return std::make_unique<Engine>(std::move(rand));
}

}  // namespace morvelin::crypto_ex
