// Register against the fake platform through the real SDK client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/testing/skip.h"
#include "infra/crypto_ex/key_wrap.h"
#include "kmip/operation/testing/platform_fixture.h"
#include "kmip/operation/testing/tools.h"
#include "kmip/protocol/kmip20.h"

namespace morvelin::kmip::operation {
namespace {

using testing::Batch;
using testing::Map;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using KmipRegister = testing::KmipPlatformTest;

Attribute Attr(std::string name, Value v) {
  Attribute a;
  a.Name = std::move(name);
  a.Value = std::move(v);
  return a;
}

// The default mask of 12 is what the attribute check below expects back as the string "12".
Attributes Named(std::string name, int32_t mask = 12) {
  return {Attr("Name", Name{std::move(name), 1}), Attr("Cryptographic Usage Mask", mask)};
}

// Leaves the managed object unset. Each test assigns the one that fits the type, or leaves it out
// to provoke a refusal.
std::shared_ptr<kmip::RegisterRequest> Reg(uint32_t type, Attributes attrs) {
  auto r = std::make_shared<kmip::RegisterRequest>();
  r->ObjectType = type;
  r->TemplateAttribute.Attributes = std::move(attrs);
  return r;
}

// The length is passed separately from the material so that a test can make the two disagree.
SymmetricKey Aes(Bytes material, int32_t length, std::optional<KeyWrappingData> wrap = {}) {
  SymmetricKey k;
  k.KeyBlock.FormatType = 1;
  k.KeyBlock.CryptographicAlgorithm = kAlgorithmAES;
  k.KeyBlock.CryptographicLength = length;
  k.KeyBlock.Value.KeyMaterial = std::move(material);
  k.KeyBlock.KeyWrappingData = std::move(wrap);
  return k;
}

// Fills exactly the three fields unwrapWithKEK checks: method, KEK identifier and block cipher
// mode.
KeyWrappingData Wrapped(std::string kekId) {
  KeyWrappingData w;
  w.WrappingMethod = 1;
  w.EncryptionKeyInformation.UniqueIdentifier = std::move(kekId);
  w.EncryptionKeyInformation.CryptoParams.BlockCipherMode = kBlockCipherModeNISTKeyWrap;
  return w;
}

// A failed read gives empty bytes, so the comparison in the test fails and no missing value is
// dereferenced.
Bytes KeyValueOf(Platform& p, const std::string& displayId) {
  types::GetClassicKeyValueInput in;
  in.DisplayId = displayId;
  auto v = p.GetClassicKeyValue(in);
  return v ? v->Value : Bytes{};
}

TEST_F(KmipRegister, AWrappedKeyIsStoredUnwrapped) {
  // Keys created active can have their value read at once. With this off, as in the later test for
  // EC keys, the item starts disabled and is enabled before its value is read.
  auth_->client->ActivateKeysOnCreation = true;
  // The RFC 3394 example: KEK 000102..0F, key data 00112233..FF.
  const Bytes kek = crypto_ex::HexDecode("000102030405060708090A0B0C0D0E0F").value();
  const std::string kekId = Key("/kmip/srv/data/kek", "AES128GCM", kek);
  auto req = Reg(kObjectSymmetricKey, Named("wrapped"));
  // The 24 wrapped bytes stand for a 16-byte key, hence the declared length of 128.
  req->SymmetricKey = Aes(crypto_ex::HexDecode("1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5").value(), 128,
                          Wrapped(kekId));
  auto r = Run<RegisterResponse>(&dispatcher::Register, Batch(3, req));
  ASSERT_TRUE(r) << r.error().Message();
  const std::string id = (*r)->UniqueIdentifier;
  // Read from the platform and not through a KMIP Get, which proves that the stored value itself
  // is the plain key.
  EXPECT_EQ(crypto_ex::HexEncode(KeyValueOf(*platform_, id)), "00112233445566778899aabbccddeeff");
  // The whole map is compared, so an extra stored attribute would fail the test as well as a
  // missing one.
  EXPECT_EQ(AttributesOf(id), (Map{{"Cryptographic Usage Mask", {"12"}},
                                   {"Name", {"wrapped"}},
                                   {"State", {"1"}},
                                   {"Cryptographic Algorithm", {"3"}},
                                   {"Cryptographic Length", {"128"}}}));
  // Both expected lines carry the object's name at most; no key bytes are logged.
  EXPECT_THAT(lines_, ElementsAre("KMIP: register", "KMIP: register complete wrapped"));

  // Bytes wrapped by another implementation open the same way.
  const Bytes key(32, 0x42);
  // The tool wraps the 32 bytes of 0x42 under the same KEK and prints hex. This catches an error
  // that a round trip through the project's own wrap code would hide.
  auto py = testing::RunTool(
      "/usr/bin/python3 -c \"import sys,binascii;from cryptography.hazmat.primitives import keywrap;"
      "sys.stdout.write(keywrap.aes_key_wrap(binascii.unhexlify('000102030405060708090a0b0c0d0e0f'),b'\\x42'*32).hex())\"",
      {});
  // The published example above has already been checked by now, so a machine without the Python
  // library loses only the second half.
  if (py.status != 0) MORVELIN_SKIP_UNLESS_CI("python3-cryptography is not usable: " + py.output);
  auto req2 = Reg(kObjectSymmetricKey, Named("fromPython"));
  req2->SymmetricKey = Aes(crypto_ex::HexDecode(py.output).value(), 256, Wrapped(kekId));
  auto r2 = Run<RegisterResponse>(&dispatcher::Register, Batch(3, req2));
  ASSERT_TRUE(r2) << r2.error().Message();
  EXPECT_EQ(KeyValueOf(*platform_, (*r2)->UniqueIdentifier), key);
}

TEST_F(KmipRegister, Refusals) {
  // A lambda run on the spot builds the key bytes, which keeps the OpenSSL cleanup next to the
  // allocation.
  const std::string rsaKek = Key("/kmip/srv/data/rsakek", "RSA2048", [] {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048});
    unsigned char* p = nullptr;
    // Given a null pointer, OpenSSL allocates the buffer itself and returns its length. The bytes
    // must be copied before the buffer is released with OPENSSL_free.
    const int n = i2d_PrivateKey(k, &p);
    Bytes b(p, p + n);
    OPENSSL_free(p);
    EVP_PKEY_free(k);
    return b;
  }());
  auto pgp = Reg(kObjectCertificate, Named("pgp"));
  // The type is checked before the content, so two arbitrary bytes are enough.
  pgp->Certificate = Certificate{2, Bytes{1, 2}};
  auto pub = Reg(kObjectPublicKey, Named("pub"));
  // The mask has the wrong variant type and the object type is refused too; only the order of the
  // checks decides which error appears.
  auto badMask = Reg(kObjectPublicKey, {Attr("Name", Name{"pub", 1}), Attr("Cryptographic Usage Mask", std::string("x"))});
  auto emptyOpaque = Reg(kObjectOpaqueData, Named("o"));
  emptyOpaque->OpaqueObject = OpaqueObject{0x80000000u, {}};
  auto notText = Reg(kObjectOpaqueData, Named("bin"));
  // The byte 0xff cannot occur in UTF-8, so the text check refuses this value.
  notText->OpaqueObject = OpaqueObject{0x80000000u, Bytes{0xff, 0xfe, 0x00, 0x80}};
  auto underRsa = Reg(kObjectSymmetricKey, Named("k"));
  // 24 bytes is a proper wrapped length for a 128-bit key, so the KEK's type is the only thing
  // left to fail on.
  underRsa->SymmetricKey = Aes(Bytes(24, 1), 128, Wrapped(rsaKek));
  auto plainEmpty = Reg(kObjectSymmetricKey, Named("k"));
  plainEmpty->SymmetricKey = Aes({}, 128);
  auto notMultiple = Reg(kObjectSymmetricKey, Named("k"));
  // AES Key Wrap works in blocks of eight bytes, and 25 is not a multiple of eight. The KEK is a
  // proper AES key, so the request gets as far as the unwrap.
  notMultiple->SymmetricKey = Aes(Bytes(25, 1), 128, Wrapped(Key("/kmip/srv/data/kek", "AES256GCM", Bytes(32, 9))));
  // An empty want asks only for a failure; that row's message is compared by prefix after the
  // loop.
  struct Case {
    const char* what;
    std::shared_ptr<Payload> payload;
    std::string want;
  } cases[] = {
      {"no name", Reg(kObjectOpaqueData, {}),
       "invalid register request: can't extract object name: <nil>: unexpected name attribute"},
      {"PGP", pgp, "invalid register request: Certificate with PGP type is not supported."},
      {"a public key", pub, "invalid register request: PUBLIC_KEY: unexpected object type"},
      {"the mask is read first", badMask, ""},
      {"empty opaque data", emptyOpaque, "invalid register request: missing key material"},
      {"opaque data that is not text", notText,
       "invalid register request: opaque object 'bin' is not valid UTF-8 text and cannot be stored unchanged"},
      {"an RSA KEK", underRsa, "invalid register request: failed to load KEK value: NIST Key Wrap requires AES KEK"},
      {"plain and empty", plainEmpty, "invalid register request: missing KeyMaterial for plaintext Register"},
      {"another record", std::make_shared<GetRequest>(), "register has type '*kmip.GetRequest': invalid request payload"},
  };
  // Calls the handler directly, since the error message is what matters and no typed response is
  // expected.
  for (const auto& c : cases) {
    auto r = d_.Register(ctx_, Batch(3, c.payload));
    ASSERT_FALSE(r) << c.what;
    if (!c.want.empty()) {
      EXPECT_EQ(r.error().Message(), c.want) << c.what;
    }
  }
  // Only the start of the message is pinned, because the rest comes from the attribute reader.
  auto r = d_.Register(ctx_, Batch(3, badMask));
  EXPECT_THAT(r.error().Message(), StartsWith("invalid register request: can't extract cryptographic usage mask: "));
  auto odd = d_.Register(ctx_, Batch(3, notMultiple));
  ASSERT_FALSE(odd);
  EXPECT_THAT(odd.error().Message(), StartsWith("invalid register request: AES Key Unwrap failed: "));
}

TEST_F(KmipRegister, KeysCertificatesAndOpaqueObjects) {
  // Makes the EC key start out disabled, which the state check below relies on.
  auth_->client->ActivateKeysOnCreation = false;
  EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  unsigned char* p = nullptr;
  // For an EC key this writes the SEC1 structure, not PKCS#8, and the same bytes are expected back
  // from the platform.
  const int n = i2d_PrivateKey(ec, &p);
  const Bytes sec1(p, p + n);
  OPENSSL_free(p);
  EVP_PKEY_free(ec);
  auto priv = Reg(kObjectPrivateKey, Named("ec"));
  priv->PrivateKey = PrivateKey{};
  priv->PrivateKey->KeyBlock.CryptographicAlgorithm = kAlgorithmEC;
  priv->PrivateKey->KeyBlock.CryptographicLength = 256;
  priv->PrivateKey->KeyBlock.Value.KeyMaterial = sec1;
  auto r = Run<RegisterResponse>(&dispatcher::Register, Batch(3, priv));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_TRUE((*r)->UniqueIdentifier.ends_with("_priv"));
  // Drops the five characters of "_priv", because the platform knows the key by its bare
  // identifier.
  const std::string keyId = (*r)->UniqueIdentifier.substr(0, (*r)->UniqueIdentifier.size() - 5);
  types::DescribeItemInput in;
  in.Name = "/kmip/srv/data/ec";
  EXPECT_EQ(p_->client->DescribeItem(in)->Item->ItemState.str(), "Disabled");
  // The key is switched on before its value is read back.
  types::SetItemStateInput enable;
  enable.ItemName = in.Name;
  enable.ItemState = std::string("Enabled");
  ASSERT_TRUE(p_->client->SetItemState(enable));
  EXPECT_EQ(KeyValueOf(*platform_, keyId), sec1);

  // 16 bytes with length 0: stored as an AES256GCM key of length 256, the
  // platform's own check decides.
  auto short0 = Reg(kObjectSymmetricKey, Named("short"));
  short0->SymmetricKey = Aes(Bytes(16, 3), 0);
  auto s = d_.Register(ctx_, Batch(3, short0));
  // Either outcome is accepted. If the key is stored, its length must be the defaulted 256; if it
  // is refused, the error must come from key creation and not from request validation.
  if (s) {
    const std::string id = dynamic_cast<RegisterResponse&>(**s).UniqueIdentifier;
    EXPECT_EQ(AttributesOf(id)["Cryptographic Length"], std::vector<std::string>{"256"});
  } else {
    EXPECT_THAT(s.error().Message(), StartsWith("can't register key 'short': "));
  }

  // The euro sign takes three bytes in UTF-8, so this shows that valid text outside ASCII passes
  // the check and returns byte for byte.
  const std::string text = "opaque \xe2\x82\xac text";
  auto v2 = std::make_shared<kmip20::RegisterRequest>();
  v2->ObjectType = kObjectOpaqueData;
  // No usage mask is sent, which is allowed for opaque data.
  v2->Attributes.Values = {Attr("Name", Name{"opaque", 1})};
  v2->OpaqueObject = OpaqueObject{0x80000000u, Bytes(text.begin(), text.end())};
  auto o = Run<kmip::RegisterResponse>(&dispatcher::Register, Batch(3, v2));
  ASSERT_TRUE(o) << o.error().Message();
  // Only private keys get the suffix; a secret's identifier is returned as the platform gave it.
  EXPECT_FALSE((*o)->UniqueIdentifier.ends_with("_priv"));
  auto got = Get([&] {
    auto g = std::make_shared<GetRequest>();
    g->UniqueIdentifier = (*o)->UniqueIdentifier;
    return Batch(10, g);
  }());
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ((*got)->OpaqueObject->OpaqueDataValue, Bytes(text.begin(), text.end()));

  // The DER certificate is turned into hex by the shell pipeline, so the binary output travels as
  // plain text and is decoded below.
  auto pem = testing::RunTool(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=reg -days 2 -keyout /dev/null "
      "-outform DER 2>/dev/null | od -An -v -tx1 | tr -d ' \\n'",
      {});
  ASSERT_EQ(pem.status, 0) << pem.output;
  const Bytes der = crypto_ex::HexDecode(pem.output).value();
  auto cert = Reg(kObjectCertificate, Named("cert"));
  cert->Certificate = Certificate{1, der};
  auto c = Run<RegisterResponse>(&dispatcher::Register, Batch(3, cert));
  ASSERT_TRUE(c) << c.error().Message();
  auto back = Get([&] {
    auto g = std::make_shared<GetRequest>();
    g->UniqueIdentifier = (*c)->UniqueIdentifier;
    return Batch(10, g);
  }());
  ASSERT_TRUE(back) << back.error().Message();
  // The certificate went in as DER and was stored as PEM, so equality here covers the conversion
  // in both directions.
  EXPECT_EQ((*back)->Certificate->CertificateValue, der);
}

TEST_F(KmipRegister, NoObjectIsStoredForAClientThatCannotBeFound) {
  // Without a client, preparing the new object fails after the request itself has passed
  // validation.
  auth_->client = nullptr;
  auto req = Reg(kObjectSymmetricKey, Named("lost"));
  req->SymmetricKey = Aes(Bytes(32, 1), 256);
  auto r = d_.Register(ctx_, Batch(3, req));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "could not locate kmip client");
  types::DescribeItemInput in;
  in.Name = "/kmip/srv/data/lost";
  // The lookup has to fail, which shows that the refusal came before the create call.
  EXPECT_FALSE(p_->client->DescribeItem(in));
}

}  // namespace
}  // namespace morvelin::kmip::operation
