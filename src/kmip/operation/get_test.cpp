// Get handed decoded requests, against the fake platform through the real SDK
// client; returned DER is checked with openssl and wrapped keys are opened
// with python3-cryptography.
#include "kmip/operation/get.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <condition_variable>
#include <random>
#include <mutex>
#include <thread>

#include "core/testing/skip.h"
#include "core/testing/thread_count.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/crypto_ex/key_wrap.h"
#include "infra/log/testing.h"
#include "kmip/operation/testing/platform_fixture.h"
#include "kmip/operation/testing/tools.h"
#include "kmip/operation/value_cache.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::kmip::operation {
namespace {

using Map = std::map<std::string, std::vector<std::string>>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Bytes FromHex(std::string_view h) { return crypto_ex::HexDecode(h).value(); }

// A new key of the given OpenSSL type and size or curve.
std::shared_ptr<EVP_PKEY> NewRsa() {
  // EVP_PKEY_Q_keygen is variadic and reads the RSA size as a size_t; a plain 2048 would be passed
  // as an int, which is the wrong type for it.
  return std::shared_ptr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048}), EVP_PKEY_free);
}
// For EC the variadic argument is the curve name, for instance "P-384".
std::shared_ptr<EVP_PKEY> NewEc(const char* curve) {
  return std::shared_ptr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve), EVP_PKEY_free);
}
// Copies n bytes and frees p, so p must be a buffer that an i2d function allocated and that nobody
// uses afterwards.
Bytes Der(int n, unsigned char* p) {
  Bytes b(p, p + n);
  OPENSSL_free(p);
  return b;
}
// Encodes with the same OpenSSL calls as extractPrivateKeyAndType, so the tests can compare whole
// byte strings and not just the keys inside.
Bytes Pkcs8(EVP_PKEY* k) {
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(k);
  unsigned char* p = nullptr;
  const int n = i2d_PKCS8_PRIV_KEY_INFO(info, &p);
  PKCS8_PRIV_KEY_INFO_free(info);
  return Der(n, p);
}
Bytes Traditional(EVP_PKEY* k) {  // PKCS#1 for RSA, SEC 1 for EC
  unsigned char* p = nullptr;
  const int n = i2d_PrivateKey(k, &p);
  return Der(n, p);
}
// The expected value for public halves, encoded from the generated key and not from what was
// stored on the platform.
Bytes Spki(EVP_PKEY* k) {
  unsigned char* p = nullptr;
  const int n = i2d_PUBKEY(k, &p);
  return Der(n, p);
}

// Format 0 and an empty wrap stand for a client that asks for neither. The payload is shared, so a
// test can still change it through the item after this returns, as the compression case does.
RequestBatchItem GetItem(std::string uid, uint32_t format = 0, std::optional<KeyWrappingSpecification> wrap = {}) {
  auto req = std::make_shared<GetRequest>();
  req->UniqueIdentifier = std::move(uid);
  req->KeyFormatType = format;
  req->KeyWrappingSpecification = std::move(wrap);
  RequestBatchItem item;
  item.Operation = 10;
  item.RequestPayload = req;
  return item;
}

// Passes the checks of buildWrappedKeyBlock when called with a real id. An empty id or another
// mode each trips one of them.
KeyWrappingSpecification WrapUnder(std::string kekId, uint32_t mode = kBlockCipherModeNISTKeyWrap) {
  KeyWrappingSpecification s;
  s.WrappingMethod = 1;
  s.EncryptionKeyInformation.UniqueIdentifier = std::move(kekId);
  s.EncryptionKeyInformation.CryptoParams.BlockCipherMode = mode;
  return s;
}

// Opens an RFC 3394 wrap with python3-cryptography; the hex of the key, or
// the tool's complaint.
std::string UnwrapWithPython(const Bytes& kek, const Bytes& wrapped) {
  // The first argument is the key-encryption key in hex, the second the file with the wrapped
  // bytes that {in} stands for.
  const std::string script =
      "import sys,binascii;from cryptography.hazmat.primitives import keywrap;"
      "print(keywrap.aes_key_unwrap(binascii.unhexlify(sys.argv[1]),open(sys.argv[2],'rb').read()).hex())";
  auto run = testing::RunTool("/usr/bin/python3 -c \"" + script + "\" " + crypto_ex::HexEncode(kek) + " {in}", wrapped);
  // The failure comes back as text, so the comparison in the test fails and shows the tool's own
  // message.
  if (run.status != 0) return "python3 failed: " + run.output;
  while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
  return run.output;
}

using KmipGet = testing::KmipPlatformTest;

// Both halves of a pair are fetched for each of the four stored forms. The private half must match
// the stored bytes exactly, while the public half is always format 5.
TEST_F(KmipGet, PrivateKeysComeBackInTheFormTheyWereStoredIn) {
  auto rsa = NewRsa();
  auto ec = NewEc("P-384");
  struct Case {
    const char* what;
    std::string keyType;
    Bytes stored;
    uint32_t wantFormat;
    int32_t wantLength;
    uint32_t wantAlgorithm;
  } cases[] = {
      {"RSA PKCS#8", "RSA2048", Pkcs8(rsa.get()), 4, 2048, kAlgorithmRSA},
      {"RSA PKCS#1", "RSA2048", Traditional(rsa.get()), 3, 2048, kAlgorithmRSA},
      {"EC SEC 1", "EC384", Traditional(ec.get()), 6, 384, kAlgorithmEC},
      {"EC PKCS#8", "EC384", Pkcs8(ec.get()), 4, 384, kAlgorithmEC},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The items are named k1 to k4 in table order; the check on the first authorisation request at
    // the end relies on k1 coming first.
    const std::string id = Key("/kmip/srv/data/k" + std::to_string(++n), c.keyType, c.stored);
    auto resp = Get(GetItem(id + "_priv"));
    ASSERT_TRUE(resp) << c.what << ": " << resp.error().Message();
    EXPECT_EQ((*resp)->UniqueIdentifier, id + "_priv") << c.what;
    EXPECT_EQ((*resp)->ObjectType, kObjectPrivateKey) << c.what;
    ASSERT_TRUE((*resp)->PrivateKey) << c.what;
    const auto& block = (*resp)->PrivateKey->KeyBlock;
    EXPECT_EQ(block.FormatType, c.wantFormat) << c.what;
    EXPECT_EQ(block.CryptographicAlgorithm, c.wantAlgorithm) << c.what;
    EXPECT_EQ(block.CryptographicLength, c.wantLength) << c.what;
    // The key is parsed and written out again on the way, so equality shows that the form was
    // recognised and that re-encoding loses nothing.
    EXPECT_EQ(block.Value.KeyMaterial, c.stored) << c.what;
    auto check = testing::RunTool("openssl pkey -inform DER -in {in} -noout", block.Value.KeyMaterial);
    EXPECT_EQ(check.status, 0) << c.what << ": " << check.output;

    auto pub = Get(GetItem(id + "_pub"));
    ASSERT_TRUE(pub) << c.what << ": " << pub.error().Message();
    EXPECT_EQ((*pub)->ObjectType, kObjectPublicKey) << c.what;
    ASSERT_TRUE((*pub)->PublicKey) << c.what;
    EXPECT_EQ((*pub)->PublicKey->KeyBlock.FormatType, 5u) << c.what;
    const Bytes& spki = (*pub)->PublicKey->KeyBlock.Value.KeyMaterial;
    // openssl reads the key, writes it out again, and cmp compares that with the input. The status
    // is that of cmp, so a difference in a single byte fails the case.
    auto pubCheck = testing::RunTool("openssl pkey -pubin -inform DER -in {in} -outform DER | cmp - {in}", spki);
    EXPECT_EQ(pubCheck.status, 0) << c.what << ": " << pubCheck.output;
    EXPECT_EQ(spki, c.keyType == "RSA2048" ? Spki(rsa.get()) : Spki(ec.get())) << c.what;
  }
  auto asks = auth_->Asks();
  ASSERT_FALSE(asks.empty());
  // The client asked for an id ending in "_priv", yet authorisation is asked for the item's path,
  // without a suffix.
  EXPECT_EQ(asks[0].path, "/kmip/srv/data/k1");
  EXPECT_EQ(asks[0].operation, "GET");
  EXPECT_EQ(asks[0].session, ctx_.SessionAuth);
}

// The kind of key asked for is read from the id's suffix. A bare id suits the AES key but not the
// RSA key, which has to be refused and not answered with its private half.
TEST_F(KmipGet, SymmetricKeyIsRawAndABareIdOfAKeyPairIsRefused) {
  const Bytes aes = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const std::string id = Key("/kmip/srv/data/aes", "AES256GCM", aes);
  auto resp = Get(GetItem(id));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ((*resp)->ObjectType, kObjectSymmetricKey);
  ASSERT_TRUE((*resp)->SymmetricKey);
  EXPECT_EQ((*resp)->SymmetricKey->KeyBlock.FormatType, 1u);
  EXPECT_EQ((*resp)->SymmetricKey->KeyBlock.CryptographicAlgorithm, kAlgorithmAES);
  EXPECT_EQ((*resp)->SymmetricKey->KeyBlock.CryptographicLength, 256);
  EXPECT_EQ((*resp)->SymmetricKey->KeyBlock.Value.KeyMaterial, aes);

  auto rsa = NewRsa();
  const std::string rsaId = Key("/kmip/srv/data/rsa", "RSA2048", Pkcs8(rsa.get()));
  auto bare = Get(GetItem(rsaId));
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().Message(), "PRIVATE_KEY: unexpected object type");
  EXPECT_TRUE(bare.error().Is(ErrUnexpectedObjectType()));
}

// Each case stops at a different check, in the request, the wrapping specification, the attributes
// or the key bytes, and the exact message shows which one it was.
TEST_F(KmipGet, RequestAndKeyErrors) {
  const Bytes aes(32, 7);
  const std::string aesId = Key("/kmip/srv/data/aes", "AES256GCM", aes);
  const std::string sensitive = Key("/kmip/srv/data/s", "AES256GCM", aes, {{"Sensitive", {"true"}}});
  const std::string badBool = Key("/kmip/srv/data/b", "AES256GCM", aes, {{"Sensitive", {"maybe"}}});
  const std::string twoValues = Key("/kmip/srv/data/t", "AES256GCM", aes, {{"Sensitive", {"true", "false"}}});
  // The bytes are a valid P-224 key. The refusal comes from the key type, which has no KMIP
  // algorithm, before the bytes are parsed.
  const std::string ec224 = Key("/kmip/srv/data/ec224", "EC224", Traditional(NewEc("P-224").get()));
  // 32 bytes that are no private key, asked for as one.
  const std::string garbage = Key("/kmip/srv/data/g", "AES256GCM", Bytes(32, 0x30));
  auto other = std::make_shared<CreateRequest>();
  RequestBatchItem wrongPayload;
  wrongPayload.RequestPayload = other;
  KeyWrappingSpecification onlyNames;
  // One filled field is enough for the specification to count as a request for wrapping, so this
  // case must fail on method 0 and not return the key in the clear.
  onlyNames.AttributeName = {"Name"};
  auto compressed = GetItem(aesId);
  std::static_pointer_cast<GetRequest>(compressed.RequestPayload)->KeyCompressionType = 2;
  struct Case {
    const char* what;
    RequestBatchItem item;
    std::string want;
  } cases[] = {
      {"another record", wrongPayload, "invalid get request: get has type '*kmip.CreateRequest': invalid request payload"},
      {"no identifier", GetItem(""), "invalid get request: missing unique identifier"},
      {"PKCS#1 asked", GetItem(aesId, 3), "invalid get request: unsupported key format 'PKCS_1'"},
      {"PKCS#8 asked", GetItem(aesId, 4), "invalid get request: unsupported key format 'PKCS_8'"},
      {"compression", compressed, "invalid get request: unsupported key compression type 'EC_PUBLIC_KEY_TYPE_X9_62_COMPRESSED_PRIME'"},
      {"sensitive", GetItem(sensitive), "sensitive object requires key wrapping"},
      {"two sensitive values", GetItem(twoValues), "invalid sensitive attribute: [true false]"},
      {"wrapping without a method", GetItem(aesId, 0, onlyNames), "unsupported WrappingMethod: 0"},
      {"no KEK id", GetItem(aesId, 0, WrapUnder("")), "missing KEK UniqueIdentifier"},
      {"not key wrap", GetItem(aesId, 0, WrapUnder(aesId, 1)), "unsupported BlockCipherMode (expected NISTKeyWrap)"},
      {"EC224", GetItem(ec224 + "_priv"), "key type 'EC224': unexpected object type"},
      {"garbage DER", GetItem(garbage + "_priv"),
       "invalid key format type. supported formats for assymetric keys are: pkcs1, pkcs8, ECPrivateKey"},
      {"unknown id", GetItem("nope"), ""},
  };
  // The garbage case starts like DER: 0x30 opens a sequence and the next 0x30 announces 48 bytes,
  // but only 30 of the 32 are left, so no parser accepts it. The unknown id has no fixed text here
  // because its message is matched by prefix below.
  for (const auto& c : cases) {
    auto resp = Get(c.item);
    ASSERT_FALSE(resp) << c.what;
    if (!c.want.empty()) {
      EXPECT_EQ(resp.error().Message(), c.want) << c.what;
    }
  }
  // Only the prefix is compared, since the rest is the boolean parser's own wording.
  auto bad = Get(GetItem(badBool));
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().Message(), StartsWith("failed to parse sensitive attribute: "));
  auto unknown = Get(GetItem("nope"));
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error().Message(), StartsWith("failed to retrieve object 'nope': "));
  // Only the unwrapped key value that could not be built is logged.
  EXPECT_THAT(lines_, ElementsAre("KMIP: get error key type 'EC224': unexpected object type",
                                  "KMIP: get error invalid key format type. supported formats for assymetric keys "
                                  "are: pkcs1, pkcs8, ECPrivateKey"));
}

// Pins the wrapping itself to the published RFC 3394 example, apart from Get: 16 bytes of data
// become 24, the 48 hex digits compared below.
TEST(KmipKeyWrap, Rfc3394VectorAndCrossCheck) {
  const Bytes kek = FromHex("000102030405060708090A0B0C0D0E0F");
  const Bytes data = FromHex("00112233445566778899AABBCCDDEEFF");
  auto wrapped = crypto_ex::AesKeyWrap(kek, data);
  ASSERT_TRUE(wrapped) << wrapped.error().Message();
  EXPECT_EQ(crypto_ex::HexEncode(*wrapped), "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
  auto opened = crypto_ex::AesKeyUnwrap(kek, *wrapped);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, data);
  Bytes altered = *wrapped;
  // One flipped bit must make unwrapping fail on its integrity check and not yield a different
  // key.
  altered[3] ^= 1;
  EXPECT_FALSE(crypto_ex::AesKeyUnwrap(kek, altered));
  // Lengths that key wrap cannot take: 23 and 20 bytes are not whole 8-byte blocks, and 15 bytes
  // is no AES key size.
  EXPECT_FALSE(crypto_ex::AesKeyUnwrap(kek, Bytes(23, 0)));
  EXPECT_FALSE(crypto_ex::AesKeyWrap(kek, Bytes(20, 0)));
  EXPECT_FALSE(crypto_ex::AesKeyWrap(Bytes(15, 0), data));
}

// Opens the wrapped keys with a separate implementation, so a mistake made alike in the project's
// own wrap and unwrap would still show.
TEST_F(KmipGet, WrappedKeysOpenWithAnotherImplementation) {
  const Bytes kek = FromHex("8f1c2d3e4a5b6c7d8e9fa0b1c2d3e4f5061728394a5b6c7d8e9fa0b1c2d3e4f5");
  const std::string kekId = Key("/kmip/srv/data/kek", "AES256GCM", kek);
  const Bytes aes(32, 0x5a);
  // Marked sensitive on purpose: the same kind of key is refused unwrapped in RequestAndKeyErrors,
  // and here it must come out because it is wrapped.
  const std::string aesId = Key("/kmip/srv/data/aes", "AES256GCM", aes, {{"Sensitive", {"true"}}});
  auto ec = NewEc("P-384");  // its SubjectPublicKeyInfo is 120 bytes, a whole number of blocks
  const Bytes ecPriv = Pkcs8(ec.get());
  const std::string ecId = Key("/kmip/srv/data/ec", "EC384", ecPriv);

  // Imports the module once beforehand, so that a machine without it skips the test instead of
  // failing in the comparisons.
  if (testing::RunTool("/usr/bin/python3 -c 'import cryptography.hazmat.primitives.keywrap'", {}).status != 0)
    MORVELIN_SKIP_UNLESS_CI("python3-cryptography is not installed");

  auto sym = Get(GetItem(aesId, 0, WrapUnder(kekId)));
  ASSERT_TRUE(sym) << sym.error().Message();
  ASSERT_TRUE((*sym)->SymmetricKey);
  const auto& block = (*sym)->SymmetricKey->KeyBlock;
  EXPECT_EQ(block.FormatType, 1u);
  // The size of the key inside. The material itself is 40 bytes: the 32 of the key and one 8-byte
  // block that wrapping adds.
  EXPECT_EQ(block.CryptographicLength, 256);
  ASSERT_TRUE(block.KeyWrappingData);
  EXPECT_EQ(block.KeyWrappingData->WrappingMethod, 1u);
  EXPECT_EQ(block.KeyWrappingData->EncryptionKeyInformation.UniqueIdentifier, kekId);
  EXPECT_EQ(block.KeyWrappingData->EncryptionKeyInformation.CryptoParams.BlockCipherMode, kBlockCipherModeNISTKeyWrap);
  EXPECT_EQ(UnwrapWithPython(kek, block.Value.KeyMaterial), crypto_ex::HexEncode(aes));

  auto pub = Get(GetItem(ecId + "_pub", 0, WrapUnder(kekId)));
  ASSERT_TRUE(pub) << pub.error().Message();
  ASSERT_TRUE((*pub)->PublicKey);
  EXPECT_EQ((*pub)->ObjectType, kObjectPublicKey);
  // What opens must be the SubjectPublicKeyInfo. If Get wrapped the stored bytes for "_pub"
  // requests, the private key would show up here.
  EXPECT_EQ(UnwrapWithPython(kek, (*pub)->PublicKey->KeyBlock.Value.KeyMaterial), crypto_ex::HexEncode(Spki(ec.get())));

  auto priv = Get(GetItem(ecId + "_priv", 0, WrapUnder(kekId)));
  // A private key is wrapped as it is stored, with no padding, so the outcome hangs on its encoded
  // length. Either branch is right for its length, and the test accepts only the one that fits.
  if (ecPriv.size() % 8 == 0) {
    ASSERT_TRUE(priv) << priv.error().Message();
    EXPECT_EQ(UnwrapWithPython(kek, (*priv)->PrivateKey->KeyBlock.Value.KeyMaterial), crypto_ex::HexEncode(ecPriv));
  } else {
    ASSERT_FALSE(priv);
    EXPECT_THAT(priv.error().Message(), StartsWith("AES Key Wrap failed: "));
  }

  // The key-encryption key must be an AES key the client may read.
  const std::string rsaKek = Key("/kmip/srv/data/rsakek", "RSA2048", Pkcs8(NewRsa().get()));
  // The key to be wrapped is fine in both of the next cases; the error has to come from loading
  // the key-encryption key, as its prefix shows.
  auto underRsa = Get(GetItem(aesId, 0, WrapUnder(rsaKek)));
  ASSERT_FALSE(underRsa);
  EXPECT_EQ(underRsa.error().Message(), "failed to load KEK value: NIST Key Wrap requires AES KEK");
  // Only the key-encryption key is refused while the AES key stays readable, so this shows that
  // the client's right to both is asked for.
  auth_->refused.insert({"/kmip/srv/data/kek", "GET"});
  auto refused = Get(GetItem(aesId, 0, WrapUnder(kekId)));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), StartsWith("failed to load KEK value: authorization failed: "));
}

// These objects take their type from the stored item, so their ids need no suffix.
TEST_F(KmipGet, StaticSecretsAndCertificates) {
  // Holds a newline, a tab, a two-byte UTF-8 character and a control byte, so any trimming,
  // escaping or re-encoding on the way would show.
  const std::string bytes = "line one\n\ttab \xc3\xa9 \x7f end";
  types::CreateSecretInput secret;
  secret.Name = "/kmip/srv/data/opaque";
  secret.Value = bytes;
  ASSERT_TRUE(p_->client->CreateSecret(secret));
  auto resp = Get(GetItem(DisplayIdOf(secret.Name)));
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ((*resp)->ObjectType, 8u);
  ASSERT_TRUE((*resp)->OpaqueObject);
  // 0x80000000 as an unsigned number; a signed 32-bit reading of it would be negative.
  EXPECT_EQ((*resp)->OpaqueObject->OpaqueDataType, 2147483648u);
  EXPECT_EQ(std::string((*resp)->OpaqueObject->OpaqueDataValue.begin(), (*resp)->OpaqueObject->OpaqueDataValue.end()),
            bytes);

  // Makes a self-signed certificate on the spot and throws its key away, as only the certificate
  // is stored and compared.
  auto pem = testing::RunTool(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=kmip-test -days 2 "
      "-keyout /dev/null 2>/dev/null", {});
  ASSERT_EQ(pem.status, 0) << pem.output;
  types::CreateCertificateInput cert;
  cert.Name = "/kmip/srv/data/cert";
  types::SetCertificateInfo info;
  info.CertificatePem = pem.output;
  info.SetCertificate = true;
  cert.Body = info;
  auto made = p_->client->CreateCertificate(cert);
  ASSERT_TRUE(made) << made.error().Message();
  auto got = Get(GetItem(DisplayIdOf(cert.Name)));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ((*got)->ObjectType, kObjectCertificate);
  ASSERT_TRUE((*got)->Certificate);
  EXPECT_EQ((*got)->Certificate->CertificateType, 1u);
  // Turns the DER form into one line of hex digits. The -v matters: without it od shortens
  // repeated lines to an asterisk.
  auto der = testing::RunTool("openssl x509 -outform DER -in {in} | od -An -v -tx1 | tr -d ' \\n'",
                              Bytes(pem.output.begin(), pem.output.end()));
  EXPECT_EQ(crypto_ex::HexEncode((*got)->Certificate->CertificateValue), der.output);
}

// The gateway's value cache, standing in: a table of metadata and values
// that counts what it is asked.
struct CacheTable {
  // Found by the id in the request, while values is found by item name, just as
  // tryClassicKeyValueCache asks for them. Leaving a name out of values gives the metadata-only
  // case.
  std::map<std::string, CachedClassicKeyMeta> meta;
  std::map<std::string, types::GetClassicKeyValueOutput> values;
  // Guards reports, which the hook fills from a background thread. The other tables are used on
  // the test's own thread and take no lock.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, int64_t>> reports;
  std::vector<std::string> invalidated;
  // The space and the newline are deliberate: the report hook expects "gw-jwt", so the token has
  // to be trimmed before it gets there.
  std::string jwt = " gw-jwt\n";

  // The hooks keep a pointer to this table, so it has to live for as long as they may be called,
  // background reports included.
  void Install() {
    auto& h = valueCacheHooks();
    h.classicKeyValueCacheEnabled = [] { return true; };
    h.lookupClassicKeyValueMeta = [this](const std::string& id) -> std::optional<CachedClassicKeyMeta> {
      auto it = meta.find(id);
      if (it == meta.end()) return std::nullopt;
      return it->second;
    };
    h.lookupClassicKeyValue = [this](const std::string& name, Platform&) -> Result<types::GetClassicKeyValueOutput> {
      auto it = values.find(name);
      // An error here is not a failed Get: the code under test then asks the platform for the
      // value.
      if (it == values.end()) return Fail("not cached");
      return it->second;
    };
    // A number that no test gives as an item id, so seeing 77 in a report proves that it came from
    // this lookup.
    h.lookupClassicKeyItemID = [](const std::string&) -> std::optional<int64_t> { return 77; };
    h.gatewayJWTProvider = [this] { return jwt; };
    h.reportClassicKeyCacheHit = [this](Platform&, const std::string& name, int64_t id, const std::string& token,
                                        bool kmip) -> Result<void> {
      // EXPECT and not ASSERT, because the ASSERT macros return without a value and this lambda
      // has to return a Result.
      EXPECT_EQ(token, "gw-jwt");
      EXPECT_TRUE(kmip);
      std::lock_guard lock(mu);
      reports.emplace_back(name, id);
      cv.notify_all();
      return {};
    };
    h.classicKeyValueCacheInvalidator = [this](const std::string& name) { invalidated.push_back(name); };
  }
  // Gives up after 10 seconds without failing by itself; the caller's comparison of reports then
  // fails and shows what did arrive.
  void WaitForReports(size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return reports.size() >= n; });
  }
};

// Fills what describeClassicKeyFromValueCache insists on, so a test can spoil one field at a time.
// With the default empty itemId the id cannot be parsed, which leads to the item id lookup.
CachedClassicKeyMeta Meta(std::string name, std::string itemId = "") {
  CachedClassicKeyMeta m;
  m.record.ObjType = "CLASSIC_KEY";
  m.record.ItemID = std::move(itemId);
  m.record.DisplayId = "cached-id";
  m.record.ItemName = std::move(name);
  m.record.KeyType = "AES256GCM";
  m.record.ItemState = "Enabled";
  m.hasAttributeMap = true;
  return m;
}

// Goes through the three outcomes in turn against one fixture. The platform's counters are never
// reset, so each expected number is a running total.
TEST_F(KmipGet, ValueCacheHitsMetadataOnlyAndMisses) {
  CacheTable cache;
  cache.Install();
  const Bytes aes(32, 3);
  // Stored on the platform but not yet in the cache. Its bytes are all 3 and the cached ones all
  // 9, so the value returned tells where it came from.
  const std::string id = Key("/kmip/srv/data/real", "AES256GCM", aes);

  // A full hit: nothing is asked of the platform, the client is still
  // authorised, and one report goes out with the looked-up item id.
  cache.meta["cached-id"] = Meta("/kmip/srv/data/cached");
  types::GetClassicKeyValueOutput cached;
  cached.Value = Bytes(32, 9);
  cache.values["/kmip/srv/data/cached"] = cached;
  auto hit = Get(GetItem("cached-id"));
  ASSERT_TRUE(hit) << hit.error().Message();
  EXPECT_EQ((*hit)->SymmetricKey->KeyBlock.Value.KeyMaterial, Bytes(32, 9));
  EXPECT_EQ(platform_->describes.load(), 0);
  EXPECT_EQ(platform_->keyValues.load(), 0);
  ASSERT_EQ(auth_->Asks().size(), 1u);
  EXPECT_EQ(auth_->Asks()[0].path, "/kmip/srv/data/cached");
  // The report goes out on another thread after Get has answered, so reports may be read only
  // after this wait.
  cache.WaitForReports(1);
  EXPECT_THAT(cache.reports, ElementsAre(std::pair<std::string, int64_t>("/kmip/srv/data/cached", 77)));

  // A refused client gets nothing from the cache either.
  auth_->refused.insert({"/kmip/srv/data/cached", "GET"});
  // The cached value is still in place, so only the authorisation step can stop this request.
  auto refused = Get(GetItem("cached-id"));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().Message(), StartsWith("authorization failed: "));

  // Metadata only: one value call, no describe and no report.
  cache.meta[id] = Meta("/kmip/srv/data/real", "15");
  auto metaOnly = Get(GetItem(id));
  ASSERT_TRUE(metaOnly) << metaOnly.error().Message();
  // The value comes from the platform, since the cache has metadata under this id but no value
  // under the item's name.
  EXPECT_EQ((*metaOnly)->SymmetricKey->KeyBlock.Value.KeyMaterial, aes);
  EXPECT_EQ(platform_->describes.load(), 0);
  EXPECT_EQ(platform_->keyValues.load(), 1);

  // A record without an attribute map is not used.
  cache.meta[id].hasAttributeMap = false;
  // Now the record counts as a miss and the full path runs: the first describe, and the second
  // value call after the one above.
  auto miss = Get(GetItem(id));
  ASSERT_TRUE(miss) << miss.error().Message();
  EXPECT_EQ(platform_->describes.load(), 1);
  EXPECT_EQ(platform_->keyValues.load(), 2);
  EXPECT_EQ(cache.reports.size(), 1u);
}

// The missing token costs only the report. The Get itself must still succeed, with one warning in
// the log.
TEST_F(KmipGet, ACacheHitWithoutAGatewayTokenIsNotReported) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  auto previous = log::GetLogger();
  log::SetLogger(logger);
  CacheTable cache;
  cache.Install();
  // Nothing but white space, which must count as empty once trimmed.
  cache.jwt = "  \n";
  // An id of 5 is usable as it stands, so the item id lookup plays no part here.
  cache.meta["cached-id"] = Meta("/kmip/srv/data/cached", "5");
  cache.values["/kmip/srv/data/cached"] = types::GetClassicKeyValueOutput{};
  cache.values["/kmip/srv/data/cached"].Value = Bytes(32, 1);
  ASSERT_TRUE(Get(GetItem("cached-id")));
  // The warning is written in the background, so it is polled for, up to 2000 times 10 ms or 20
  // seconds.
  for (int i = 0; i < 2000 && !logger->Has("skipping"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_THAT(logger->Lines(), ElementsAre("WARN: skipping classic key cache hit report: gateway JWT is empty"));
  EXPECT_TRUE(cache.reports.empty());
  // The logger is global to the process; the previous one goes back so that later tests do not
  // write into this recorder.
  log::SetLogger(previous);
}

// The thread count once it stays the same for 100 ms: the fixture's servers
// start their workers after they have started to listen.
size_t settledThreadCount() {
  size_t last = test_env::ThreadCount();
  // At most 100 rounds of 100 ms, about 10 seconds. If the count never settles, the last one seen
  // is returned.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t now = test_env::ThreadCount();
    if (now == last) break;
    last = now;
  }
  return last;
}

// Cache hits whose reports go to a peer that never answers: the reports
// wait on their pool, which holds no more threads than its own, and those
// beyond its queue are dropped with a warning; the hits are served all the
// same.
TEST_F(KmipGet, ReportsToAPeerThatNeverAnswersHoldNoMoreThanTheReportPool) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  auto previous = log::GetLogger();
  log::SetLogger(logger);
  CacheTable cache;
  cache.Install();
  // Read and written under cache.mu, like reached below, as the hook runs on the pool's threads.
  bool answering = false;
  size_t reached = 0;
  valueCacheHooks().reportClassicKeyCacheHit = [&](Platform&, const std::string&, int64_t, const std::string&,
                                                   bool) -> Result<void> {
    std::unique_lock lock(cache.mu);
    ++reached;
    cache.cv.notify_all();
    // Plays the peer that never answers. Waiting gives up the mutex, so the other pool threads can
    // get in and be counted as well.
    cache.cv.wait(lock, [&] { return answering; });
    return {};
  };
  cache.meta["cached-id"] = Meta("/kmip/srv/data/cached", "5");
  cache.values["/kmip/srv/data/cached"].Value = Bytes(32, 1);
  const size_t before = settledThreadCount();
  // The pool can hold its running reports plus its queue and nothing more, so with this many hits
  // at least ten have to be turned away.
  const size_t hits = kCacheHitReportThreads + kCacheHitReportsQueued + 10;
  // Each hit must be answered although no report can finish; if Get waited for its report, the
  // loop would hang here.
  for (size_t i = 0; i < hits; ++i) ASSERT_TRUE(Get(GetItem("cached-id"))) << i;
  // Compared with the settled count from before the hits, so one thread per report would break the
  // bound at once.
  EXPECT_LE(test_env::ThreadCount(), before + kCacheHitReportThreads);
  // A copy taken while the peer is still silent. Its size is the number of dropped reports, used
  // below to work out how many were taken.
  const auto lines = logger->Lines();
  // At least the ten beyond the pool and its queue; two more when the
  // workers had not yet taken theirs off the queue.
  EXPECT_GE(lines.size(), 10u);
  EXPECT_LE(lines.size(), 10u + kCacheHitReportThreads);
  for (const auto& l : lines)
    EXPECT_EQ(l, "WARN: failed to report classic key cache hit for /kmip/srv/data/cached: too many reports in flight");
  {
    std::unique_lock lock(cache.mu);
    // All the reports that got in are still stuck in the hook, so this counts busy pool threads
    // and cannot exceed the size of the pool.
    EXPECT_LE(reached, kCacheHitReportThreads);
    answering = true;
    cache.cv.notify_all();
    // Every report that was taken reaches the peer once it answers.
    EXPECT_TRUE(cache.cv.wait_for(lock, std::chrono::seconds(10), [&] { return reached == hits - lines.size(); }))
        << reached;
  }
  // The hook refers to locals of this test, so the pool has to be idle before they go out of
  // scope. It also makes sure that no late warning is missed by the next check.
  waitForCacheHitReportsForTests();
  EXPECT_EQ(logger->Lines().size(), lines.size());
  log::SetLogger(previous);
}

TEST_F(KmipGet, InvalidationTakesEachNameOnce) {
  CacheTable cache;
  invalidateClassicKeyValueCache({"a", "b"});  // no invalidator: nothing happens
  cache.Install();
  // The empty name is skipped and the repeats of "a" and "b" are dropped; the rest keep the order
  // in which they first appear.
  invalidateClassicKeyValueCache({"a", "", "b", "a", "c", "b"});
  EXPECT_THAT(cache.invalidated, ElementsAre("a", "b", "c"));
}

}  // namespace
}  // namespace morvelin::kmip::operation

namespace morvelin::kmip::operation {
namespace {

// Random and damaged key material and attribute texts give errors, never a
// crash or a key.
TEST(KmipBadInput, RandomKeyMaterialAndAttributeTexts) {
  // A fixed seed, so a failure comes back with the same bytes on the next run.
  std::mt19937 rng(20261228);
  auto ec = NewEc("P-256");
  const Bytes good = Pkcs8(ec.get());
  // Cuts at 0, 3, 6 and so on, always short of the full length. The first is the empty input,
  // which getParsedKey turns down without calling a parser.
  for (size_t cut = 0; cut < good.size(); cut += 3) {
    const Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(getParsedKey(truncated)) << cut;
  }
  // Lengths run from 0 to 199. Every second non-empty input opens with a sequence tag, so that it
  // gets past a decoder's first byte and reaches the length and the contents.
  for (int i = 0; i < 300; ++i) {
    Bytes noise(rng() % 200);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    if (i % 2 == 0 && !noise.empty()) noise[0] = 0x30;  // looks like a DER sequence
    EXPECT_FALSE(getParsedKey(noise)) << i;
    EXPECT_FALSE(extractPublicKeyAndType(noise)) << i;
  }
  const char* names[] = {"State", "Link", "Activation Date", "Sensitive", "Cryptographic Length", "Name", "x-any",
                         "Unknown Thing"};
  const std::string alphabet = "0123456789-+{}\":,TypeValue tf\x01\xff";
  // Up to 23 characters, drawn from those found in numbers, JSON and booleans plus two odd bytes.
  // Some texts may be valid by chance, so the result is ignored and only a crash would fail here.
  for (int i = 0; i < 2000; ++i) {
    std::string text(rng() % 24, ' ');
    for (auto& c : text) c = alphabet[rng() % alphabet.size()];
    (void)buildFieldValue(names[i % std::size(names)], text);
  }
  // Fixed texts that must be refused, since the random loop above checks no results.
  EXPECT_FALSE(buildFieldValue("Link", "not json"));
  EXPECT_FALSE(buildFieldValue("Link", R"({"Type":1,"Value":"x"})"));
  EXPECT_FALSE(buildFieldValue("State", "two"));
}

}  // namespace
}  // namespace morvelin::kmip::operation

namespace morvelin::kmip::operation {
namespace {

// Without a report hook of the host's own, a hit is reported through the
// platform client, and the fake platform takes it.
TEST_F(KmipGet, TheDefaultReportGoesToThePlatform) {
  auto logger = std::make_shared<log::testing::RecordingLogger>();
  auto previous = log::GetLogger();
  log::SetLogger(logger);
  const std::string id = Key("/kmip/srv/data/real", "AES256GCM", Bytes(32, 3));
  CacheTable cache;
  cache.Install();
  // Install put in the recording hook; this brings back the one that a new ValueCacheHooks has by
  // default, while the lookups and the token still come from the table.
  valueCacheHooks().reportClassicKeyCacheHit = ValueCacheHooks{}.reportClassicKeyCacheHit;
  // No item id in the record, so the report carries the one from the lookup hook, 77.
  cache.meta[id] = Meta("/kmip/srv/data/real", "");
  cache.values["/kmip/srv/data/real"].Value = Bytes(32, 3);
  ASSERT_TRUE(Get(GetItem(id)));
  // The count is polled for up to 20 seconds, because the report leaves on a background thread
  // after Get has returned.
  for (int i = 0; i < 2000 && platform_->reports.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a refused report's warning follows its reply
  EXPECT_EQ(platform_->reports.load(), 1);
  // A report that failed or was skipped would have left a warning, so an empty log shows that the
  // platform accepted it.
  EXPECT_THAT(logger->Lines(), ::testing::IsEmpty());
  log::SetLogger(previous);
}

}  // namespace
}  // namespace morvelin::kmip::operation
