// Differential tests: our post-quantum engines against an independent
// implementation (@noble/post-quantum for ML-KEM, X-Wing and ML-DSA keys and
// signatures; hpke-js with @hpke/ml-kem and @hpke/hybridkem-x-wing for HPKE),
// run by Node from the folder tests/pq_peer/setup.sh fills.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/testing/scratch_dir.h"
#include "infra/crypto_ex/mldsa.h"
#include "infra/crypto_ex/pq_der.h"
#include "infra/crypto_ex/pq_engines.h"

namespace morvelin::crypto_ex {
namespace {

namespace der = pq::der;

// One batch of operations for the peer; each result is an object.
class Peer {
 public:
  // Adds an operation given as JSON members ("op": ... first); returns its index.
  size_t Add(const std::string& members) {
    // The text goes between the braces unescaped, so callers quote each string value with Q. The
    // first operation gets index 0, which is also the place of its result in what Run returns.
    ops_.push_back("{" + members + "}");
    return ops_.size() - 1;
  }
  // Sends every added operation to one Node process as a JSON array in a file, and pairs answers
  // with operations by position alone. Failures are recorded without stopping the test.
  std::vector<AnyMap> Run() {
    const test_env::ScratchDir dir("mv-pq-peer");
    const std::string path = dir.File("ops.json");
    {
      std::ofstream f(path);
      f << "[";
      for (size_t i = 0; i < ops_.size(); ++i) f << (i ? "," : "") << ops_[i];
      f << "]";
    }
    std::string cmd = std::string("node ") + MORVELIN_PQ_PEER_DIR + "/peer.mjs " + path;
    FILE* p = popen(cmd.c_str(), "r");
    EXPECT_NE(p, nullptr);
    std::string out;
    char buf[65536];
    // Output is read to its end before pclose waits for the child; a peer that still had output
    // for a full pipe could not finish normally.
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    // pclose returns a wait status rather than a bare exit code, and 0 means a normal exit with
    // code 0. When popen fails, -1 makes the check below fail too.
    int status = p ? pclose(p) : -1;
    EXPECT_EQ(status, 0) << "peer failed (is tests/pq_peer/setup.sh run?)";
    auto any = json::ParseAny(out);
    std::vector<AnyMap> results;
    if (!any || !any->As<AnyList>()) {
      ADD_FAILURE() << "peer output: " << out.substr(0, 500);
      return results;
    }
    for (const Any& a : *any->As<AnyList>()) results.push_back(*a.As<AnyMap>());
    EXPECT_EQ(results.size(), ops_.size());
    // Pads a short answer with empty maps, so that the indexes from Add stay in range and Field
    // and Flag report the members as absent.
    results.resize(ops_.size());
    return results;
  }

 private:
  std::vector<std::string> ops_;
};

// Gives a marker instead of failing when the member is absent or not a string. The marker, such as
// "<no pk>", is not hex, so a comparison with a hex string fails and shows which member was
// missing.
std::string Field(const AnyMap& m, const std::string& k) {
  auto it = m.find(k);
  const std::string* s = it == m.end() ? nullptr : it->second.As<std::string>();
  return s ? *s : std::string("<no ") + k + ">";
}
bool Flag(const AnyMap& m, const std::string& k) {
  auto it = m.find(k);
  const bool* b = it == m.end() ? nullptr : it->second.As<bool>();
  return b && *b;
}

std::string Q(std::string_view s) { return json::QuoteString(s); }

// A repeatable seed whose bytes all differ up to a length of 256, since 7 is odd and the sum wraps
// modulo 256. With start 200 the eighth byte is 249 and the ninth is 256, stored as 0.
Bytes Seed(size_t n, uint8_t start) {
  Bytes s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<uint8_t>(start + 7 * i);
  return s;
}

const char* kSuites[] = {"MLKEM768", "MLKEM1024", "MLKEM768X25519"};
// kSets, kOidLast and ParamsOf share one index: 1 means ML-DSA-65, an OID ending in 18, and
// kMlDsa65. Reordering one needs the same change in the others.
const char* kSets[] = {"ML-DSA-44", "ML-DSA-65", "ML-DSA-87"};
const uint8_t kOidLast[] = {17, 18, 19};

const pq::mldsa::Params& ParamsOf(int i) {
  return i == 0 ? pq::mldsa::kMlDsa44 : i == 1 ? pq::mldsa::kMlDsa65 : pq::mldsa::kMlDsa87;
}
// A SEQUENCE that holds the OID alone, with no parameters field. For index 0 its nine bytes read
// 2.16.840.1.101.3.4.3.17.
Bytes AlgorithmId(int i) {
  return der::Encode(0x30, Bytes{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, kOidLast[i]});
}
// A PKCS #8 key with version 0, the algorithm, and an octet string that holds only the seed under
// context tag 0. The length byte 0x20 is fixed, so the seed has to be 32 bytes.
Bytes StoredKey(int i, ByteView seed) {
  Bytes inner{0x80, 0x20};
  inner.insert(inner.end(), seed.begin(), seed.end());
  Bytes body{0x02, 0x01, 0x00};
  Bytes algo = AlgorithmId(i), octets = der::Encode(0x04, inner);
  body.insert(body.end(), algo.begin(), algo.end());
  body.insert(body.end(), octets.begin(), octets.end());
  return der::Encode(0x30, body);
}
Bytes Spki(int i, ByteView raw) {
  // A BIT STRING starts with the number of unused bits in its last byte; a key of whole bytes has
  // 0.
  Bytes bits{0x00};
  bits.insert(bits.end(), raw.begin(), raw.end());
  Bytes body = AlgorithmId(i), bs = der::Encode(0x03, bits);
  body.insert(body.end(), bs.begin(), bs.end());
  return der::Encode(0x30, body);
}

const MlKemEngine& Kem() { return *SharedCryptoAdapter().MlKem(); }
const MlDsaEngine& Dsa() { return *SharedCryptoAdapter().MlDsa(); }

TEST(PqPeer, KeysFromFixedSeedsAreByteIdentical) {
  Peer peer;
  std::vector<std::pair<std::string, Bytes>> kem;  // suite, our public key
  for (const char* suite : kSuites) {
    for (uint8_t start : {0, 101}) {
      Bytes seed = Seed(std::string_view(suite) == "MLKEM768X25519" ? 32 : 64, start);
      auto pub = Kem().PublicKey(suite, seed);
      ASSERT_TRUE(pub.has_value());
      kem.emplace_back(suite, *pub);
      peer.Add("\"op\":\"kemKeygen\",\"suite\":" + Q(suite) + ",\"seed\":" + Q(HexEncode(seed)));
    }
  }
  std::vector<std::pair<Bytes, Bytes>> dsa;  // raw public key, expanded private key
  for (int i = 0; i < 3; ++i) {
    for (uint8_t start : {3, 200}) {
      Bytes seed = Seed(32, start);
      auto kp = pq::mldsa::KeyGen(ParamsOf(i), seed);
      auto spki = Dsa().PublicKey(StoredKey(i, seed));
      ASSERT_TRUE(spki.has_value());
      // Ties the engine's wrapped key to the raw one, so the later comparison of kp.pk with the
      // peer covers both.
      EXPECT_EQ(*spki, Spki(i, kp.pk));
      dsa.emplace_back(kp.pk, kp.sk);
      peer.Add(std::string("\"op\":\"dsaKeygen\",\"set\":") + Q(kSets[i]) + ",\"seed\":" + Q(HexEncode(seed)));
    }
  }
  auto results = peer.Run();
  ASSERT_EQ(results.size(), kem.size() + dsa.size());
  // The KEM operations were added first, so their results lead and the ML-DSA ones start at
  // kem.size().
  for (size_t i = 0; i < kem.size(); ++i)
    EXPECT_EQ(Field(results[i], "pk"), HexEncode(kem[i].second)) << kem[i].first;
  for (size_t i = 0; i < dsa.size(); ++i) {
    // Two seeds per set were added in a row, so i / 2 names the set: 3 gives ML-DSA-65.
    EXPECT_EQ(Field(results[kem.size() + i], "pk"), HexEncode(dsa[i].first)) << kSets[i / 2];
    EXPECT_EQ(Field(results[kem.size() + i], "sk"), HexEncode(dsa[i].second)) << kSets[i / 2];
  }
}

TEST(PqPeer, SealedByOneSideOpensOnTheOther) {
  struct Row {
    std::string suite, aad, text;
    MlKemKeyPair keys;
    Bytes ours;  // our ciphertext for the peer to open
    size_t peerOpens, peerOpensWrongAad, peerSeals;
  };
  std::vector<Row> rows;
  Peer peer;
  for (const char* suite : kSuites) {
    for (const char* aad : {"", "{\"a\":\"1\"}"}) {
      Row r{suite, aad, std::string("message for ") + suite + (aad[0] ? " with aad" : ""), {}, {}, 0, 0, 0};
      auto keys = Kem().GenerateKey(suite);
      ASSERT_TRUE(keys.has_value());
      r.keys = *keys;
      // Sealing draws fresh randomness, so the ciphertexts can't be compared byte for byte; each
      // side opens the other's instead.
      auto ct = Kem().Seal(suite, r.keys.PublicKey, AsBytes(r.aad), AsBytes(r.text));
      ASSERT_TRUE(ct.has_value());
      r.ours = *ct;
      std::string common = "\"suite\":" + Q(suite) + ",\"aad\":" + Q(HexEncode(AsBytes(r.aad)));
      r.peerOpens = peer.Add("\"op\":\"open\"," + common + ",\"sk\":" + Q(HexEncode(r.keys.PrivateKey)) +
                             ",\"ct\":" + Q(HexEncode(r.ours)));
      // 78 is the hex of "x", which matches neither aad used here.
      r.peerOpensWrongAad = peer.Add("\"op\":\"open\",\"suite\":" + Q(suite) + ",\"aad\":\"78\",\"sk\":" +
                                     Q(HexEncode(r.keys.PrivateKey)) + ",\"ct\":" + Q(HexEncode(r.ours)));
      r.peerSeals = peer.Add("\"op\":\"seal\"," + common + ",\"pk\":" + Q(HexEncode(r.keys.PublicKey)) +
                             ",\"pt\":" + Q(HexEncode(AsBytes(r.text))));
      rows.push_back(std::move(r));
    }
  }
  auto results = peer.Run();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.suite + " aad " + r.aad);
    EXPECT_EQ(Field(results[r.peerOpens], "pt"), HexEncode(AsBytes(r.text)));
    EXPECT_NE(Field(results[r.peerOpensWrongAad], "error"), "<no error>");
    auto theirs = HexDecode(Field(results[r.peerSeals], "ct"));
    ASSERT_TRUE(theirs.has_value());
    auto pt = Kem().Open(r.suite, r.keys.PrivateKey, AsBytes(r.aad), *theirs);
    ASSERT_TRUE(pt.has_value()) << pt.error().Message();
    EXPECT_EQ(ToString(*pt), r.text);
    // The same ciphertext was opened just above, so the changed aad is the only reason left for
    // the failure.
    EXPECT_EQ(Kem().Open(r.suite, r.keys.PrivateKey, AsBytes("x"), *theirs).error().Message(),
              "HPKE decryption failed");
  }
}

TEST(PqPeer, SignedByOneSideVerifiesOnTheOther) {
  const std::string msg = "certificate request bytes";
  Peer peer;
  std::vector<Bytes> ourPub;
  std::vector<size_t> verifyOurs, verifyOursAltered, theirSig;
  for (int i = 0; i < 3; ++i) {
    auto keys = Dsa().GenerateKey(kSets[i]);
    ASSERT_TRUE(keys.has_value());
    auto sig = Dsa().Sign(keys->first, AsBytes(msg));
    ASSERT_TRUE(sig.has_value());
    Bytes raw = ToBytes(der::ReadSpki(keys->second)->key);
    std::string common = std::string("\"op\":\"dsaVerify\",\"set\":") + Q(kSets[i]) + ",\"pk\":" + Q(HexEncode(raw)) +
                         ",\"sig\":" + Q(HexEncode(*sig));
    verifyOurs.push_back(peer.Add(common + ",\"msg\":" + Q(HexEncode(AsBytes(msg)))));
    verifyOursAltered.push_back(peer.Add(common + ",\"msg\":" + Q(HexEncode(AsBytes(msg + ".")))));
    // Both sides derive this key from the seed, so only the public half is needed here to check
    // the peer's signature.
    Bytes seed = Seed(32, static_cast<uint8_t>(40 + i));
    ourPub.push_back(Spki(i, pq::mldsa::KeyGen(ParamsOf(i), seed).pk));
    theirSig.push_back(peer.Add(std::string("\"op\":\"dsaSign\",\"set\":") + Q(kSets[i]) + ",\"seed\":" +
                                Q(HexEncode(seed)) + ",\"msg\":" + Q(HexEncode(AsBytes(msg)))));
  }
  auto results = peer.Run();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kSets[i]);
    EXPECT_TRUE(Flag(results[verifyOurs[i]], "ok"));
    EXPECT_FALSE(Flag(results[verifyOursAltered[i]], "ok"));
    auto sig = HexDecode(Field(results[theirSig[i]], "sig"));
    ASSERT_TRUE(sig.has_value());
    EXPECT_EQ(sig->size(), ParamsOf(i).SignatureSize());
    auto ok = Dsa().Verify(ourPub[i], AsBytes(msg), *sig);
    EXPECT_TRUE(ok.has_value()) << ok.error().Message();
    EXPECT_EQ(Dsa().Verify(ourPub[i], AsBytes(msg + "."), *sig).error().Message(),
              "ML-DSA signature verification failed");
  }
}

}  // namespace
}  // namespace morvelin::crypto_ex
