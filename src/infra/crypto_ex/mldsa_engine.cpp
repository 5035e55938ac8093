// The ML-DSA engine: key generation, import, the stored PKCS#8 seed form,
// hedged pure-mode signing and verification.
#include <cstring>

#include "core/gofmt.h"
#include "infra/crypto_ex/internal/keys.h"
#include "infra/crypto_ex/keccak.h"
#include "infra/crypto_ex/mldsa.h"
#include "infra/crypto_ex/pq_der.h"
#include "infra/crypto_ex/pq_engines.h"

namespace morvelin::crypto_ex {
namespace {

namespace mldsa = pq::mldsa;
namespace der = pq::der;

// One row ties the caller's name for a set to its parameters and its OID ending. Key keeps a
// pointer to a row, which stays valid because kSets has static storage.
struct SetInfo {
  std::string_view name;
  const mldsa::Params* params;
  uint8_t oidLast;  // 2.16.840.1.101.3.4.3.<n>
};
constexpr SetInfo kSets[] = {
    {"ML-DSA-44", &mldsa::kMlDsa44, 17},
    {"ML-DSA-65", &mldsa::kMlDsa65, 18},
    {"ML-DSA-87", &mldsa::kMlDsa87, 19},
};
// Content bytes only, without tag and length. Oid() appends the set's last byte, so ML-DSA-65 ends
// in 18 and the content is 9 bytes long.
constexpr uint8_t kOidPrefix[8] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03};

const SetInfo* SetByName(std::string_view name) {
  for (const auto& s : kSets)
    if (s.name == name) return &s;
  return nullptr;
}
const SetInfo* SetByOid(ByteView oid) {
  // The length test comes first, so that memcmp and oid[8] stay inside the view.
  if (oid.size() != 9 || std::memcmp(oid.data(), kOidPrefix, 8) != 0) return nullptr;
  for (const auto& s : kSets)
    if (oid[8] == s.oidLast) return &s;
  return nullptr;
}

Bytes Oid(const SetInfo& s) {
  Bytes oid(kOidPrefix, kOidPrefix + 8);
  oid.push_back(s.oidLast);
  return der::Encode(0x06, oid);
}
// The SEQUENCE holds the OID and no parameters field, matching the readers below, which refuse a
// key that has one.
Bytes AlgorithmId(const SetInfo& s) { return der::Encode(0x30, Oid(s)); }

// The views need to live only until the call returns, so temporaries in the braces are fine. The
// result may hold secrets, and wiping it is up to the caller.
Bytes Concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A key built from its seed. The expanded private key is wiped with it.
struct Key {
  // Null only in a default-constructed Key; FromSeed sets it before the key is handed out.
  const SetInfo* set = nullptr;
  Bytes seed;
  mldsa::KeyPair pair;
  // Declaring the destructor suppresses the implicit moves, so they are defaulted here. That in
  // turn deletes copying, so a Key is handed on rather than duplicated.
  Key() = default;
  Key(Key&&) = default;
  Key& operator=(Key&&) = default;
  ~Key() {
    pq::Wipe(seed.data(), seed.size());
    pq::Wipe(pair.sk.data(), pair.sk.size());
  }
};

// The seed must be 32 bytes, which each caller ensures. Both halves of the pair are derived from
// it, so the seed alone is enough to restore a key.
Key FromSeed(const SetInfo& s, ByteView seed) {
  Key k;
  k.set = &s;
  k.seed.assign(seed.begin(), seed.end());
  k.pair = mldsa::KeyGen(*s.params, seed);
  return k;
}

// Builds SEQUENCE { INTEGER 0, AlgorithmIdentifier, OCTET STRING { [0] seed } }. The body is 3 +
// 13 + 36 = 52 bytes, so the result is 54 bytes for each set.
Bytes StoredForm(const Key& k) {
  // Tag 0x80 and length 0x20 (32) are the two bytes ParseSeedPkcs8 tests for, so the two must
  // change together.
  Bytes inner = Concat({ByteView((const uint8_t*)"\x80\x20", 2), k.seed});
  Bytes octets = der::Encode(0x04, inner);
  Bytes body = Concat({Bytes{0x02, 0x01, 0x00}, AlgorithmId(*k.set), octets});
  Bytes out = der::Encode(0x30, body);
  // These buffers each contain the seed. The returned one does too, and passes to the caller.
  pq::Wipe(inner.data(), inner.size());
  pq::Wipe(octets.data(), octets.size());
  pq::Wipe(body.data(), body.size());
  return out;
}

Bytes Spki(const Key& k) {
  // A BIT STRING starts with its count of unused bits, zero here because the key is whole bytes.
  Bytes bits{0x00};
  bits.insert(bits.end(), k.pair.pk.begin(), k.pair.pk.end());
  return der::Encode(0x30, Concat({AlgorithmId(*k.set), der::Encode(0x03, bits)}));
}

// Empty marker carried as an error payload. It lets callers tell a key of another algorithm from a
// malformed one and drop the "failed to parse" prefix.
struct NotMlDsa {};

// The standard PKCS#8 reader: ML-DSA keys in the seed form only. A key of
// another algorithm gives a NotMlDsa payload.
Result<Key> ParseSeedPkcs8(ByteView input) {
  auto p8 = der::ReadPkcs8(input);
  if (!p8) return Fail(p8.error());
  const SetInfo* set = SetByOid(p8->algo.oid);
  if (set == nullptr) {
    // The general parser runs only once the OID has matched no set, to tell a readable key of
    // another kind from an unknown algorithm.
    if (internal::ParsePkcs8(input)) return Fail(Error::WithPayload("private key is not an ML-DSA key", NotMlDsa{}));
    return Fail("unknown private key algorithm");
  }
  if (p8->algo.hasParams) return Fail("unexpected ML-DSA algorithm parameters");
  ByteView pk = p8->privateKey;
  // 34 is the two-byte header plus the 32-byte seed. Checking the size first keeps pk[0] and pk[1]
  // in range.
  if (pk.size() != 34 || pk[0] != 0x80 || pk[1] != 0x20) return Fail("invalid ML-DSA private key encoding");
  return FromSeed(*set, pk.subspan(2));
}

// Reads keys as StoredForm writes them. Unlike Import it tries neither PEM nor the "both" form, so
// outside keys have to go through ParsePrivateKey first.
Result<Key> ParseStored(ByteView key) {
  auto k = ParseSeedPkcs8(key);
  if (!k) {
    if (k.error().Payload<NotMlDsa>()) return Fail("private key is not an ML-DSA key");
    return Fail(Wrapf(k.error(), "failed to parse ML-DSA private key: {}"));
  }
  return k;
}

// The "both" form: SEQUENCE { OCTET STRING seed, OCTET STRING expanded }.
Result<Key> ParseBoth(const SetInfo& set, ByteView contents) {
  ByteView in = contents;
  auto seq = der::Read(in);
  std::optional<der::Tlv> seed, expanded;
  // Read advances the view it is given, so an empty `in` means nothing follows the SEQUENCE. Bytes
  // left over in the body reset seed, which sends that case to the shared error below.
  if (seq && seq->tag == 0x30 && in.empty()) {
    ByteView body = seq->contents;
    seed = der::Read(body);
    expanded = der::Read(body);
    if (!body.empty()) seed.reset();
  }
  if (!seed || !expanded || seed->tag != 0x04 || expanded->tag != 0x04 || seed->contents.size() != 32 ||
      expanded->contents.size() != set.params->PrivateKeySize())
    return Fail("invalid ML-DSA private key encoding");
  // Encoding the parsed values again and comparing lets just one spelling through. A seed length
  // written as 81 20 instead of 20 would fail here.
  Bytes again = der::Encode(0x30, Concat({der::Encode(0x04, seed->contents), der::Encode(0x04, expanded->contents)}));
  bool same = again.size() == contents.size() && std::memcmp(again.data(), contents.data(), again.size()) == 0;
  pq::Wipe(again.data(), again.size());
  if (!same) return Fail("invalid ML-DSA private key encoding");
  // The returned key comes from the seed; the supplied expanded bytes serve only for the
  // comparison below.
  Key k = FromSeed(set, seed->contents);
  uint8_t tr[64];
  pq::Shake256Into({k.pair.pk}, tr);
  // The expanded key opens with rho (32 bytes), which also opens the public key. Its bytes 64 to
  // 127 are tr, the SHAKE256 hash of the whole public key.
  ByteView ex = expanded->contents;
  if (std::memcmp(ex.data(), k.pair.pk.data(), 32) != 0 || std::memcmp(ex.data() + 64, tr, 64) != 0)
    return Fail("ML-DSA seed and expanded key do not match");
  return k;
}

struct WipeOnExit {
  Bytes* b;
  ~WipeOnExit() {
    if (b) pq::Wipe(b->data(), b->size());
  }
};

// Takes PEM or bare DER and branches on the first byte of the inner key: 0x04 is expanded only,
// 0x30 is "both", and the rest goes to the seed reader, which also words the parse errors.
Result<Key> Import(ByteView input) {
  ByteView derBytes = input;
  auto block = internal::DecodeFirstPem(input);
  // Declared after block, so it is destroyed first and wipes the decoded key while the buffer
  // still exists, on each return path.
  WipeOnExit guard(block ? &block->Der : nullptr);
  if (block) {
    if (block->Type != "PRIVATE KEY")
      return Fail("unexpected PEM block type {}, expected PRIVATE KEY", Q(block->Type));
    derBytes = block->Der;
  }
  auto p8 = der::ReadPkcs8(derBytes);
  if (p8) {
    const SetInfo* set = SetByOid(p8->algo.oid);
    if (set != nullptr && !p8->privateKey.empty()) {
      uint8_t first = p8->privateKey[0];
      if (first == 0x04) return Fail("ML-DSA private key must contain a seed");
      if (first == 0x30) {
        // ParseBoth gets only the key contents, so the algorithm parameters have to be refused
        // here.
        if (p8->algo.hasParams) return Fail("invalid ML-DSA private key parameters");
        return ParseBoth(*set, p8->privateKey);
      }
    }
  }
  auto k = ParseSeedPkcs8(derBytes);
  if (!k) {
    if (k.error().Payload<NotMlDsa>()) return Fail("private key is not an ML-DSA key");
    return Fail(Wrapf(k.error(), "failed to parse PKCS#8 private key: {}"));
  }
  return k;
}

// Holds the expanded key and the encoded public values, so repeated signatures skip parsing and
// key generation.
class KeySigner final : public MlDsaSigner {
 public:
  KeySigner(Key key, std::shared_ptr<RandSource> rand)
      : key_(std::move(key)), params_(key_.set->name), algo_(AlgorithmId(*key_.set)), pub_(Spki(key_)),
        rand_(std::move(rand)) {}
  const MlDsaParams& Params() const override { return params_; }
  const Bytes& AlgorithmIdentifier() const override { return algo_; }
  const Bytes& Public() const override { return pub_; }
  Result<Bytes> Sign(ByteView message) const override {
    // Fresh randomness goes into each signature. If the source fails, signing fails too; there is
    // no fallback to the deterministic variant.
    uint8_t rnd[32];
    auto filled = rand_->Fill(rnd);
    if (!filled) return Fail(Wrapf(filled.error(), "ML-DSA signing failed: {}"));
    Bytes sig = mldsa::Sign(*key_.set->params, key_.pair.sk, message, {}, rnd);
    pq::Wipe(rnd, sizeof(rnd));
    return sig;
  }

 private:
  // Must stay the first member: params_, algo_ and pub_ are initialized from key_ in declaration
  // order.
  Key key_;
  MlDsaParams params_;
  Bytes algo_, pub_;
  std::shared_ptr<RandSource> rand_;
};

class Engine final : public MlDsaEngine {
 public:
  // A null source selects the system one. Signers share ownership of it, so they may outlive the
  // engine.
  explicit Engine(std::shared_ptr<RandSource> rand) : rand_(rand ? std::move(rand) : SystemRandSource()) {}

  Result<std::pair<Bytes, Bytes>> GenerateKey(std::string_view params) const override {
    const SetInfo* set = SetByName(params);
    if (set == nullptr) return Fail("unsupported ML-DSA parameter set {}", Q(params));
    uint8_t seed[32];
    auto filled = rand_->Fill(seed);
    if (!filled) return Fail(Wrapf(filled.error(), "failed to generate ML-DSA key: {}"));
    Key k = FromSeed(*set, seed);
    pq::Wipe(seed, sizeof(seed));
    return std::make_pair(StoredForm(k), Spki(k));
  }

  // Whichever form was imported, the caller gets back the seed form that the other methods read.
  Result<std::pair<MlDsaParams, Bytes>> ParsePrivateKey(ByteView key) const override {
    MORVELIN_TRY(k, Import(key));
    return std::make_pair(MlDsaParams(k.set->name), StoredForm(k));
  }

  Result<Bytes> PublicKey(ByteView privateKey) const override {
    MORVELIN_TRY(k, ParseStored(privateKey));
    return Spki(k);
  }

  // Rebuilds the key from its seed on each call; Signer does that once for many messages.
  Result<Bytes> Sign(ByteView privateKey, ByteView message) const override {
    MORVELIN_TRY(k, ParseStored(privateKey));
    return KeySigner(std::move(k), rand_).Sign(message);
  }

  Result<std::unique_ptr<MlDsaSigner>> Signer(ByteView privateKey) const override {
    MORVELIN_TRY(k, ParseStored(privateKey));
    return std::unique_ptr<MlDsaSigner>(std::make_unique<KeySigner>(std::move(k), rand_));
  }

  // A wrong signature is an error, not a false value. The OID is resolved first because the set
  // decides the expected key size, 32 + 320 * 4 = 1312 bytes for ML-DSA-44.
  Result<void> Verify(ByteView publicKey, ByteView message, ByteView signature) const override {
    auto spki = der::ReadSpki(publicKey);
    if (!spki) return Fail(Wrapf(spki.error(), "failed to parse ML-DSA public key: {}"));
    const SetInfo* set = SetByOid(spki->algo.oid);
    if (set == nullptr) {
      if (internal::ParseSpki(publicKey)) return Fail("public key is not an ML-DSA key");
      return Fail("failed to parse ML-DSA public key: unknown public key algorithm");
    }
    if (spki->algo.hasParams) return Fail("failed to parse ML-DSA public key: unexpected ML-DSA algorithm parameters");
    if (spki->key.size() != set->params->PublicKeySize())
      return Fail("failed to parse ML-DSA public key: invalid ML-DSA public key size");
    if (!mldsa::Verify(*set->params, spki->key, message, {}, signature))
      return Fail("ML-DSA signature verification failed");
    return {};
  }

 private:
  std::shared_ptr<RandSource> rand_;
};

}  // namespace

std::unique_ptr<MlDsaEngine> NewMlDsaEngine(std::shared_ptr<RandSource> rand) {
  return std::make_unique<Engine>(std::move(rand));
}

}  // namespace morvelin::crypto_ex
