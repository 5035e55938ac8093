#include "infra/crypto_ex/rsa.h"

#include <gtest/gtest.h>

#include <sstream>

#include "infra/crypto_ex/ecdsa.h"

namespace morvelin::crypto_ex {
namespace {

const RsaEngine& Rsa() { return *SharedCryptoAdapter().Rsa(); }
const RsaPrivateKey& Key2048() {
  static const RsaPrivateKey k = *Rsa().GenerateRSA2048Key();
  return k;
}
const RsaPrivateKey& Key1024() {
  static const RsaPrivateKey k = *Rsa().GenerateRSA1024Key();
  return k;
}

std::vector<BigInt> Partials(const std::vector<std::unique_ptr<MpcFragment>>& frags, const BigInt& x) {
  std::vector<BigInt> out;
  RandSource& src = *SystemRandSource();
  for (const auto& f : frags) out.push_back(*f->Decrypt(&src, x, 65537));
  return out;
}

TEST(RsaSplit, SharesSumToTheExponent) {
  const auto& key = Key2048();
  auto frags = Rsa().SplitPrvKey(*SystemRandSource(), key, 3, nullptr);
  ASSERT_TRUE(frags.has_value()) << frags.error().Message();
  ASSERT_EQ(frags->size(), 3u);
  BigInt phi = calcPhi(key.Primes());
  BigInt bound = (phi - BigInt(1)) / BigInt(4);
  BigInt sum;
  for (const auto& f : *frags) sum = sum + f->D();
  EXPECT_EQ(sum % phi, key.D() % phi);
  EXPECT_LT((*frags)[0]->D(), bound);
  EXPECT_LT((*frags)[1]->D(), bound);
  EXPECT_EQ((*frags)[2]->N(), key.Public().N());
  EXPECT_NE(&(*frags)[2]->N(), &key.Public().N());
}

TEST(RsaSplit, ExternalFragment) {
  const auto& key = Key2048();
  BigInt phi = calcPhi(key.Primes());
  size_t len = ((phi - BigInt(1)) / BigInt(3)).ToBytes().size();
  Bytes shortOne(len - 1, 0x11), ok(len, 0x11);
  EXPECT_EQ(Rsa().SplitPrvKey(*SystemRandSource(), key, 2, &shortOne).error().Message(),
            "invalid external fragment");
  auto frags = Rsa().SplitPrvKey(*SystemRandSource(), key, 2, &ok);
  ASSERT_TRUE(frags.has_value());
  BigInt x(123456789);
  const BigInt& n = key.Public().N();
  BigInt c = BigInt::FromBytes(ok);
  auto customer = Rsa().CreateCustomFragment(c, n);
  std::vector<BigInt> parts = Partials(*frags, x);
  parts.push_back(*customer->Decrypt(nullptr, x, 65537));
  EXPECT_EQ(*Rsa().CombineFragmentsDecryptRes(parts, n), x.ModExp(key.D(), n));

  auto single = Rsa().SplitPrvKey(*SystemRandSource(), key, 1, &ok);
  ASSERT_EQ(single->size(), 1u);
  BigInt expect = (key.D() + phi - c % phi) % phi;
  EXPECT_EQ((*single)[0]->D(), expect);
}

TEST(RsaMpc, SignaturesFromFragmentsVerify) {
  const auto& key = Key2048();
  auto frags = *Rsa().SplitPrvKey(*SystemRandSource(), key, 3, nullptr);
  Bytes digest = HashData(Hash::SHA256, AsBytes("message"));
  const RsaPublicKey& pub = key.Public();

  Bytes em = *Rsa().MpcPreSignPKCS1v15(pub.N(), Hash::SHA256, digest);
  Bytes sig = *Rsa().MpcPostSignPKCS1v15(Partials(frags, BigInt::FromBytes(em)), pub, em);
  EXPECT_EQ(sig.size(), 256u);
  EXPECT_TRUE(Rsa().VerifyWithOptions(digest, sig, pub, {true, "SHA256"}).has_value());
  EXPECT_TRUE(Rsa().Verify(AsBytes("message"), sig, pub).has_value());

  Bytes pssEm = *Rsa().MpcPreSignSsaPss(pub.N(), pub.Size(), Hash::SHA256, digest);
  Bytes pss = *Rsa().MpcPostSignSsaPss(Partials(frags, BigInt::FromBytes(pssEm)), pub, pssEm);
  EXPECT_TRUE(Rsa().VerifyPssSsa(digest, pss, Hash::SHA256, pub).has_value());

  std::vector<BigInt> missing = Partials(frags, BigInt::FromBytes(em));
  missing.pop_back();
  EXPECT_EQ(Rsa().MpcPostSignPKCS1v15(missing, pub, em).error().Message(), "rsa-mpc: internal error");
}

TEST(RsaMpc, PreSignEncodings) {
  const BigInt& n = Key2048().Public().N();
  Bytes digest(32, 0xAB);
  Bytes em = *Rsa().MpcPreSignPKCS1v15(n, Hash::SHA256, digest);
  ASSERT_EQ(em.size(), 256u);
  EXPECT_EQ(HexEncode(ByteView(em).first(3)), "0001ff");
  EXPECT_EQ(em[203], 0xff);
  EXPECT_EQ(HexEncode(ByteView(em).subspan(204, 20)), "003031300d060960864801650304020105000420");
  EXPECT_EQ(Rsa().MpcPreSignPKCS1v15(n, Hash::SHA256, Bytes(31)).error().Message(),
            "crypto/rsa: input must be hashed message");
  EXPECT_EQ(Rsa().MpcPreSignPKCS1v15(n, Hash::SHA3_256, Bytes(32)).error().Message(),
            "crypto/rsa: unsupported hash function");
  EXPECT_TRUE(Rsa().MpcPreSignPKCS1v15(n, std::nullopt, Bytes(245, 1)).has_value());
  EXPECT_EQ(Rsa().MpcPreSignPKCS1v15(n, std::nullopt, Bytes(246, 1)).error().Message(),
            "crypto/rsa: message too long for RSA key size");

  const BigInt& n1024 = Key1024().Public().N();
  EXPECT_EQ(Rsa().MpcPreSignSsaPss(n1024, 128, Hash::SHA512, Bytes(64)).error().Message(),
            "crypto/rsa: message too long for RSA key size");
  Bytes pss = *Rsa().MpcPreSignSsaPss(n1024, 128, Hash::SHA256, Bytes(32, 1));
  EXPECT_EQ(pss.size(), 128u);
  EXPECT_EQ(pss.back(), 0xbc);
  EXPECT_EQ(pss[0] & 0x80, 0);
  EXPECT_EQ(Rsa().MpcPreSignSsaPss(n1024, 128, Hash::SHA1, Bytes(20)).error().Message(),
            "invalid hash function");
}

// Builds EM = 00 02 PS 00 M with the separator at `sep` and encrypts it.
BigInt Encrypted(const RsaPublicKey& pub, size_t sep, uint8_t second = 2) {
  Bytes em(static_cast<size_t>(pub.Size()), 0x5A);
  em[0] = 0;
  em[1] = second;
  em[sep] = 0;
  return Rsa().Encrypt(pub, BigInt::FromBytes(em));
}

TEST(RsaMpc, DecryptionPostStep) {
  const auto& key = Key2048();
  const RsaPublicKey& pub = key.Public();
  auto frags = *Rsa().SplitPrvKey(*SystemRandSource(), key, 2, nullptr);
  auto decrypt = [&](const BigInt& c) { return Rsa().MpcPostDecryptPKCS1v15(Partials(frags, c), pub); };

  EXPECT_EQ(decrypt(Encrypted(pub, 240))->size(), 15u);
  EXPECT_TRUE(decrypt(Encrypted(pub, 255))->empty());
  EXPECT_EQ(decrypt(Encrypted(pub, 240, 1)).error().Message(), "crypto/rsa: decryption error");
  EXPECT_EQ(decrypt(Encrypted(pub, 9)).error().Message(), "crypto/rsa: decryption error");

  auto session = [&](const BigInt& c, ByteView fallback) {
    std::vector<std::optional<BigInt>> parts;
    for (auto& p : Partials(frags, c)) parts.emplace_back(p);
    return Rsa().MpcPostDecryptPKCS1v15SessionKey(parts, &pub, fallback);
  };
  Bytes fallback(16, 0xEE);
  EXPECT_EQ(session(Encrypted(pub, 256 - 17), fallback), Bytes(16, 0x5A));
  EXPECT_EQ(session(Encrypted(pub, 256 - 25), fallback), fallback);
  Bytes ten(10, 0xEE), expect = ten;
  expect.resize(16, 0);
  EXPECT_EQ(session(Encrypted(pub, 240, 1), ten), expect);
  EXPECT_EQ(Rsa().MpcPostDecryptPKCS1v15SessionKey({std::nullopt}, &pub, ten), expect);
}

TEST(RsaMpc, FragmentExponentiation) {
  const BigInt& n = Key2048().Public().N();
  auto f = Rsa().CreateCustomFragment(BigInt(3), n);
  EXPECT_EQ(f->Decrypt(SystemRandSource().get(), n + BigInt(1), 65537).error().Message(),
            "crypto/rsa: decryption error");
  EXPECT_TRUE(f->Decrypt(SystemRandSource().get(), BigInt(0), 65537)->IsZero());
  EXPECT_EQ(*f->Decrypt(SystemRandSource().get(), BigInt(5), 65537), BigInt(125));
  EXPECT_EQ(Rsa().MpcPreDecryptPKCS1v15(nullptr).error().Message(), "crypto/rsa: missing public modulus");
  EXPECT_TRUE(Rsa().MpcPreDecryptPKCS1v15(&Key2048().Public()).has_value());
}

TEST(RsaKeys, EncodingsAndParsing) {
  const auto& key = Key2048();
  std::string pem = *Rsa().ConvertPublicKeyToPEM(key.Public());
  EXPECT_EQ(pem.rfind("-----BEGIN RSA PUBLIC KEY-----\n", 0), 0u);
  EXPECT_EQ(Rsa().ConvertPublicKeyFromPEM(AsBytes(pem))->N(), key.Public().N());
  std::string relabelled = pem;
  relabelled.replace(relabelled.find("RSA PUBLIC KEY"), 14, "PUBLIC KEY");
  relabelled.replace(relabelled.rfind("RSA PUBLIC KEY"), 14, "PUBLIC KEY");
  EXPECT_EQ(Rsa().ConvertPublicKeyFromPEM(AsBytes(relabelled))->N(), key.Public().N());
  EXPECT_EQ(Rsa().ConvertPublicKeyFromPEM(AsBytes("nothing")).error().Message(),
            "Unable to decode RSA public Key.");

  std::string pkcs1 = *Rsa().ConvertPrivateKeyToPEM(key);
  std::string pkcs8 = *Rsa().ConvertPrivateKeyToPkcs8PEM(key);
  EXPECT_NE(pkcs1.find("BEGIN RSA PRIVATE KEY"), std::string::npos);
  EXPECT_NE(pkcs8.find("BEGIN PRIVATE KEY"), std::string::npos);
  for (const std::string& text : {pkcs1, pkcs8}) {
    EXPECT_EQ(Rsa().ParsePrivateKey(AsBytes(text))->D(), key.D());
    Bytes der = *Base64Decode([&] {
      std::string body;
      for (size_t i = text.find('\n') + 1; text.compare(i, 5, "-----") != 0; i = text.find('\n', i) + 1)
        body += text.substr(i, text.find('\n', i) - i);
      return body;
    }());
    EXPECT_EQ(Rsa().ParsePrivateKey(der)->D(), key.D());
  }
  auto ec = *SharedCryptoAdapter().Ecdsa()->GeneratePublicPrivateKeyPair(Curve::P256);
  EXPECT_EQ(Rsa().ParsePrivateKey(ec.first).error().Message(), "failed to parse private key");
  EXPECT_EQ(Rsa().BytesToPrvKey(Bytes{1, 2, 3}).error().Message(), "Unable to parse RSA Private Key");
  EXPECT_EQ(Rsa().BytesToPubKey(ec.second).error().Message(), "Public key is not in RSA format");

  std::string ssh = *ConvertRawKeyToSshKey(key.Public());
  EXPECT_EQ(ssh.rfind("ssh-rsa AAAAB3NzaC1yc2E", 0), 0u);
  EXPECT_EQ(ssh.find('\n'), std::string::npos);
}

// Keys written by OpenSSH's own ssh-keygen (unencrypted), read by the SSH
// private-key reader path.
constexpr std::string_view kOpenSshRsa = R"(-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAlwAAAAdzc2gtcn
NhAAAAAwEAAQAAAIEAzFAYAXldRn2TAnFNH1tdDCxh/CzdgJ7j1iH2eAA6RTJtmSTw8h+I
aL+cCqmsz3k5teyWG65OS1foeeNsOCoQiJKm9AKC3uOZwqkxqd3UYBAVxgDmFFPAdgqg9X
IoVA1zfgbgVozELU3aR389L1aegE4X1Yqx+SlzSw8aQvLAUgkAAAH4OildyDopXcgAAAAH
c3NoLXJzYQAAAIEAzFAYAXldRn2TAnFNH1tdDCxh/CzdgJ7j1iH2eAA6RTJtmSTw8h+IaL
+cCqmsz3k5teyWG65OS1foeeNsOCoQiJKm9AKC3uOZwqkxqd3UYBAVxgDmFFPAdgqg9XIo
VA1zfgbgVozELU3aR389L1aegE4X1Yqx+SlzSw8aQvLAUgkAAAADAQABAAAAgQC5sFWRCW
ePyFNTFfx88kFn7fKECZaq7j2uASILQFG1UDaxyBRASg5k/ThprHpF+ixMPqDSuaGo8lV0
ahCSHxD0HuFFuGMAPv1pYalYir4QI26hbaZ6RCvDxqV6PoACSCMz2vIKhtzh1ift4JX91R
Iixdtq2+iHP7CfRvcgiMkLsQAAAEBx9rcHT4MOAWaESLpzKH15jsO9MHxk62pwXRvbvKa/
wsFpJVeuzyTVSFP4zLC4cilMCycDS/qf7f4EYo5CDLWzAAAAQQDxIgDvv3ujnuRmVHZK8m
8mP/JoWgr0hnVUWYLuby6H7YTQJOeiMGe9DXQSFxhXjspF4196LxbqWuF18VTI8cNtAAAA
QQDY6O48OP+55cxHNeKI/7sWerFngfDnt5KP11xsTopoPlSl7xn3pCyQ+jHzDF51WsNMxz
mmnKZBJEm1iIlZuguNAAAAAAEC
-----END OPENSSH PRIVATE KEY-----
)";
constexpr std::string_view kOpenSshRsaPublic =
    "ssh-rsa "
    "AAAAB3NzaC1yc2EAAAADAQABAAAAgQDMUBgBeV1GfZMCcU0fW10MLGH8LN2AnuPWIfZ4ADpFMm2ZJPDyH4hov5wKqazPeTm17JYbrk5L"
    "V+h542w4KhCIkqb0AoLe45nCqTGp3dRgEBXGAOYUU8B2CqD1cihUDXN+BuBWjMQtTdpHfz0vVp6AThfVirH5KXNLDxpC8sBSCQ==";
constexpr std::string_view kOpenSshEc = R"(-----BEGIN OPENSSH PRIVATE KEY-----
b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAAAAAABAAAAaAAAABNlY2RzYS
1zaGEyLW5pc3RwMjU2AAAACG5pc3RwMjU2AAAAQQTLFHmArbWoPvGDsLUj5n6A7WjwNhzq
QiR0bkvy309RIvcd3YO/sS7ZXbxqWNMO4R+CuGTA08g4xtMIYjvtQGEkAAAAmE+DYiBPg2
IgAAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBMsUeYCttag+8YOw
tSPmfoDtaPA2HOpCJHRuS/LfT1Ei9x3dg7+xLtldvGpY0w7hH4K4ZMDTyDjG0whiO+1AYS
QAAAAgbbyiHOMPucjxqns02otqjVzL/yFMJb1lrak0tgFKM80AAAAA
-----END OPENSSH PRIVATE KEY-----
)";

TEST(RsaKeys, OpenSshPrivateKeys) {
  auto rsa = Rsa().ParsePrivateKey(AsBytes(kOpenSshRsa));
  ASSERT_TRUE(rsa.has_value()) << rsa.error().Message();
  EXPECT_EQ(*ConvertRawKeyToSshKey(rsa->Public()), kOpenSshRsaPublic);
  Bytes sig = *Rsa().Sign(AsBytes("x"), *rsa);
  EXPECT_TRUE(Rsa().Verify(AsBytes("x"), sig, rsa->Public()).has_value());
  auto ec = SharedCryptoAdapter().Ecdsa()->BytesToPrvKey(AsBytes(kOpenSshEc));
  ASSERT_TRUE(ec.has_value()) << ec.error().Message();
  EXPECT_EQ(ec->curve(), Curve::P256);
  EXPECT_EQ(Rsa().BytesToPrvKey(AsBytes(kOpenSshEc)).error().Message(), "Private key is not in RSA format");
}

TEST(RsaKeys, WholeKeySignatures) {
  const auto& key = Key2048();
  Bytes sig = *Rsa().Sign(AsBytes("data"), key);
  EXPECT_EQ(sig, *Rsa().Sign(AsBytes("data"), key));  // deterministic
  EXPECT_TRUE(Rsa().Verify(AsBytes("data"), sig, key.Public()).has_value());
  EXPECT_EQ(Rsa().Verify(AsBytes("other"), sig, key.Public()).error().Message(),
            "crypto/rsa: verification error");
  EXPECT_EQ(Rsa().SignWithOptions(AsBytes("d"), key, {false, "sha256"}).error().Message(),
            "wrong sign option sha256");
  EXPECT_EQ(Rsa().SignWithOptions(Bytes(31), key, {true, "SHA256"}).error().Message(),
            "crypto/rsa: input must be hashed message");
  Bytes d384 = HashData(Hash::SHA384, AsBytes("x"));
  Bytes pss = *Rsa().SignPssSsa(d384, Hash::SHA384, key);
  EXPECT_TRUE(Rsa().VerifyPssSsa(d384, pss, Hash::SHA384, key.Public()).has_value());
  EXPECT_FALSE(Rsa().GenerateRSA128Key().has_value());
  auto pair = Rsa().GenerateRSA2048KeyPair();
  ASSERT_TRUE(pair.has_value());
  EXPECT_EQ(Rsa().BytesToPrvKey(pair->first)->Public().Size(), 256);
}

TEST(Ecdsa, KeysAndSignatures) {
  const ECDSAEngine& e = *SharedCryptoAdapter().Ecdsa();
  auto pair = *e.GeneratePublicPrivateKeyPair(Curve::P256);
  auto priv = e.BytesToPrvKey(pair.first);
  auto pub = e.BytesToPubKey(pair.second);
  ASSERT_TRUE(priv.has_value() && pub.has_value());
  EXPECT_EQ(priv->curve(), Curve::P256);
  std::string pem = *e.ConvertPrivateKeyToPEM(*priv);
  EXPECT_NE(pem.find("BEGIN EC PRIVATE KEY"), std::string::npos);
  EXPECT_TRUE(e.ParsePrivateKey(AsBytes(pem)).has_value());
  EXPECT_NE(e.ConvertPublicKeyToPEM(*pub)->find("BEGIN PUBLIC KEY"), std::string::npos);

  Bytes sig = *e.Sign(AsBytes("data"), *priv);
  EXPECT_TRUE(e.Verify(AsBytes("data"), sig, *pub).has_value());
  EXPECT_EQ(e.Verify(AsBytes("other"), sig, *pub).error().Message(), "ECDSA signature verification failed");
  Bytes padded = sig;
  padded.push_back(0);
  padded.push_back(0);
  EXPECT_TRUE(e.Verify(AsBytes("data"), padded, *pub).has_value());
  Bytes digest64(64, 0x33);
  Bytes hsig = *e.SignWithOptions(digest64, *priv, {true, "SHA512"});
  EXPECT_TRUE(e.VerifyWithOptions(digest64, hsig, *pub, {true, "SHA512"}).has_value());
  EXPECT_EQ(e.SignWithOptions(AsBytes("d"), *priv, {false, "SHA1"}).error().Message(),
            "wrong sign option SHA1");
  EXPECT_EQ(e.SignWithOptions(AsBytes("d"), *priv, {false, "sha256"}).error().Message(),
            "wrong sign option sha256");

  std::string rsaPkcs8 = *SharedCryptoAdapter().Rsa()->ConvertPrivateKeyToPkcs8PEM(Key1024());
  EXPECT_EQ(e.ParsePrivateKey(AsBytes(rsaPkcs8)).error().Message(), "failed to parse private key");
  // The same key as PKCS #8 DER parses, but is no ECDSA key.
  std::string body;
  std::istringstream lines(rsaPkcs8);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("-----", 0) != 0) body += line;
  EXPECT_EQ(e.BytesToPrvKey(*Base64Decode(body)).error().Message(), "Unable to parse ECDSA Private Key");
  EXPECT_EQ(e.BytesToPrvKey(Bytes{9, 9, 9}).error().Message(), "ssh: no key found");

  auto restored = e.RestoreKeyFromSeed(Bytes{1, 2, 3, 4}, Curve::P384);
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->D(), BigInt(0x01020304));
}

TEST(KeyGen, SigningKeysByType) {
  const ECDSAEngine& e = *SharedCryptoAdapter().Ecdsa();
  auto p256 = AuthSigningKeyGen("").Generate();
  EXPECT_EQ(e.BytesToPrvKey(p256->first)->curve(), Curve::P256);
  auto p521 = AuthSigningKeyGen("EC521").Generate();
  EXPECT_EQ(e.BytesToPrvKey(p521->first)->curve(), Curve::P521);
  EXPECT_TRUE(AuthSigningKeyGen("Ed25519").Generate().has_value());
  EXPECT_EQ(AuthSigningKeyGen("ed25519").Generate().error().Message(), "unsupported key type ed25519");
  EXPECT_EQ(AuthSigningKeyGen("RSA1024").Generate().error().Message(), "unsupported key type RSA1024");

  auto pkcs1 = GenerateRsaKeyPairWithAlg("RSA2048", "PKCS1", true);
  ASSERT_TRUE(pkcs1.has_value());
  EXPECT_EQ(ToString(*Base64Decode(pkcs1->PrivateKey)).rfind("-----BEGIN RSA PRIVATE KEY-----", 0), 0u);
  EXPECT_TRUE(SharedCryptoAdapter().Rsa()->BytesToPubKey(*Base64Decode(pkcs1->PublicKey)).has_value());
  auto pkcs8 = GenerateRsaKeyPairWithAlg("RSA2048", "PKCS8", false);
  EXPECT_EQ(pkcs8->PrivateKey.rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(GenerateRsaKeyPairWithAlg("RSA1000", "PKCS1", true).error().Message(),
            "can't generate key pair: invalid rsa algorithm");
}

}  // namespace
}  // namespace morvelin::crypto_ex
