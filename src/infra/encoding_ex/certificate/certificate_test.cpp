/*
 * Checks the certificate parsers and the PKCS#12 and JKS writers on freshly made keys and
 * certificates. Chain supplies a root, an intermediate and a leaf; the writers' output is then
 * read back by the project's own parser, by a small JKS walker in this file, or by the openssl and
 * keytool programs, which must be installed. The outside readers matter because a writer and a
 * parser that share a mistake would still agree with each other.
 */
#include <gtest/gtest.h>
#include <openssl/pkcs12.h>

#include <filesystem>
#include <fstream>

#include "infra/encoding_ex/certificate/certificate.h"
#include "infra/encoding_ex/certificate/jks/jks.h"
#include "infra/encoding_ex/certificate/pkcs12/pkcs12.h"
#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::encoding_ex::certificate {
namespace {

using pki_testing::CertSpec;
using pki_testing::MakeCert;
using pki_testing::NewEcKey;
using pki_testing::NewRsaKey;
using pki_testing::RunCommand;
using pki_testing::TestCert;

// keytool without the JVM's file of performance data, which it would leave
// in /tmp/hsperfdata_<account> whatever TMPDIR says.
const std::string kKeytool = "keytool -J-XX:-UsePerfData ";
using pki_testing::TestKey;

// Success gives the empty string, so one comparison covers both "no error" and an exact message,
// and a failing test prints the message.
std::string ErrorOf(const auto& r) { return r ? "" : r.error().Message(); }

// Dereferenced unchecked, here and in KeyOf: the input must be a certificate or key that the test
// itself made.
types::X509Cert Parsed(const TestCert& c) { return *types::X509Cert::ParseDER(c.Der()); }
types::PrivateKey KeyOf(const TestKey& k) { return *types::ParsePrivateKeyDER(k.PrivateDer()); }

using pki_testing::TempDir;

// Root, intermediate and leaf with their keys.
struct Chain {
  // Members are initialized in the order they are declared, so the keys must stay above the
  // certificates, and each issuer above the certificate it signs.
  TestKey rootKey = NewEcKey(), interKey = NewEcKey(), leafKey = NewEcKey();
  TestCert root = MakeCert(rootKey, {.commonName = "Root CA", .ca = true, .serial = 1});
  TestCert inter = MakeCert(interKey, {.commonName = "Inter CA", .ca = true, .serial = 2}, &rootKey, &root);
  TestCert leaf = MakeCert(leafKey, {.commonName = "leaf.example", .serial = 3}, &interKey, &inter);
  // Leaf first and root last: the writer tests pair this list with the leaf's key and expect the
  // same order back.
  std::vector<types::X509Cert> Certs() const { return {Parsed(leaf), Parsed(inter), Parsed(root)}; }
};

// Moves on by one character after a hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, std::string_view what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(NewParserByFormat, Formats) {
  for (const char* f : {"p12", "pfx", "pem", "cer", "crt"}) EXPECT_TRUE(NewParserByFormat(f, "pw")) << f;
  EXPECT_EQ(ErrorOf(NewParserByFormat("PFX", "")), R"(unsupported format: "PFX")");
  EXPECT_EQ(ErrorOf(NewParserByFormat("der", "")), R"(unsupported format: "der")");
}

TEST(PemParser, VerifyAndParseChain) {
  Chain c;
  auto parser = *NewParserByFormat("pem", "");
  std::string two = c.leaf.Pem() + c.inter.Pem();
  EXPECT_EQ(ErrorOf(parser->Verify(two, std::nullopt)), "");
  // One extra newline after the last block is enough to fail Verify, so nothing may follow the
  // final PEM block.
  EXPECT_EQ(ErrorOf(parser->Verify(two + "\n", std::nullopt)), "failed to parse PEM certificate");
  EXPECT_EQ(ErrorOf(parser->Verify("no pem here", std::nullopt)), "failed to parse PEM certificate");
  EXPECT_EQ(ErrorOf(parser->Verify(two, c.leafKey.PrivatePem())), "");
  // The intermediate's key fits the second certificate in the file, but Verify compares with the
  // first.
  EXPECT_EQ(ErrorOf(parser->Verify(two, c.interKey.PrivatePem())), "private key does not match certificate");
  EXPECT_EQ(ErrorOf(parser->Verify(two, std::string_view("not a pem key"))), "failed to pem-decoded private key");

  auto chain = parser->ParseChain(two);
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_EQ((*chain)[0].Subject.CommonName, "leaf.example");
  EXPECT_EQ((*chain)[1].Subject.CommonName, "Inter CA");
  // ParseChain is more lenient than Verify: text without a PEM block gives an empty list, not an
  // error.
  EXPECT_TRUE(parser->ParseChain("nothing")->empty());
  // Blocks that are not certificates are not skipped; the private key's block makes the whole call
  // fail.
  EXPECT_TRUE(ErrorOf(parser->ParseChain(c.leaf.Pem() + c.leafKey.PrivatePem())).starts_with("error parsing certificate: "));
}

TEST(DerParser, VerifyAndParseChain) {
  Chain c;
  auto parser = *NewParserByFormat("crt", "");
  // DER certificates carry their own length, so a chain is simply one after the other with no
  // separator.
  std::string two = c.leaf.Der() + c.inter.Der();
  EXPECT_EQ(ErrorOf(parser->Verify(two, std::nullopt)), "");
  EXPECT_EQ(ErrorOf(parser->Verify(two, c.leafKey.PrivateDer(true))), "");
  EXPECT_EQ(ErrorOf(parser->Verify(two, c.interKey.PrivateDer())), "private key does not match certificate");
  // This format wants the key in DER, so the right key in PEM is still refused, at parsing and
  // before any comparison.
  EXPECT_TRUE(ErrorOf(parser->Verify(two, c.leafKey.PrivatePem())).starts_with("error parsing private key: "));
  // Empty input is an error for Verify, while ParseChain below returns an empty list for it.
  EXPECT_EQ(ErrorOf(parser->Verify("", std::nullopt)), "empty certificate provided");
  EXPECT_EQ(ErrorOf(parser->Verify(c.leaf.Pem(), std::nullopt)), "failed to parse certificate: x509: malformed certificate");
  auto chain = parser->ParseChain(two);
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_EQ((*chain)[1].Subject.CommonName, "Inter CA");
  EXPECT_TRUE(parser->ParseChain("")->empty());
}

// What an independent reader reports about the container.
std::string OpensslInfo(const TempDir& dir, const std::string& p12, const std::string& password) {
  std::string file = dir.Write("info.p12", p12);
  // File name and password enter the command line unquoted, so neither may hold spaces or shell
  // characters.
  auto [out, status] = RunCommand("openssl pkcs12 -info -nodes -in " + file + " -passin pass:" + password);
  EXPECT_EQ(status, 0) << out;
  return out;
}

TEST(Pkcs12Encode, TrustStoreWithLegacyProfile) {
  Chain c;
  TempDir dir;
  // Without a key the writer makes a trust store, with certificates only.
  auto p12 = pkcs12::Encode(c.Certs(), nullptr, "s3cret");
  ASSERT_TRUE(p12) << p12.error().Message();
  std::string info = OpensslInfo(dir, *p12, "s3cret");
  EXPECT_NE(info.find("MAC: sha1, Iteration 1"), std::string::npos) << info;
  EXPECT_NE(info.find("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"), std::string::npos)
      << info;
  EXPECT_EQ(Count(info, "Certificate bag"), 3u) << info;
  EXPECT_EQ(Count(info, "Key bag"), 0u);
  EXPECT_NE(info.find("friendlyName: CN=leaf.example"), std::string::npos) << info;
  EXPECT_NE(info.find("friendlyName: CN=Root CA"), std::string::npos) << info;
  EXPECT_EQ(Count(info, "2.16.840.1.113894.746875.1.1: <Unsupported tag 6>"), 3u) << info;

  // Java reads it as three trusted certificates named after their subjects.
  std::string file = dir.Write("trust.p12", *p12);
  auto [list, status] = RunCommand(kKeytool + "-list -storetype PKCS12 -keystore " + file + " -storepass s3cret");
  ASSERT_EQ(status, 0) << list;
  EXPECT_EQ(Count(list, "trustedCertEntry"), 3u) << list;
  EXPECT_NE(list.find("cn=leaf.example"), std::string::npos) << list;

  // Without a key it is no uploadable container.
  pkcs12::Parser parser("s3cret");
  // The password is right, so the refusal comes from the missing key alone, in Verify as well as
  // in ParseChain.
  EXPECT_EQ(ErrorOf(parser.Verify(*p12, std::nullopt)), "failed to parse pkcs12: pkcs12: private key missing");
  EXPECT_EQ(ErrorOf(parser.ParseChain(*p12)), "pkcs12: private key missing");
  EXPECT_EQ(ErrorOf(pkcs12::Encode({}, nullptr, "pw")), "no certificates provided to encode");
}

TEST(Pkcs12Encode, KeyWithChainRoundTrip) {
  Chain c;
  TempDir dir;
  // The key must belong to the first certificate of the list, here the leaf.
  types::PrivateKey key = KeyOf(c.leafKey);
  auto p12 = pkcs12::Encode(c.Certs(), &key, "pw");
  ASSERT_TRUE(p12) << p12.error().Message();
  std::string info = OpensslInfo(dir, *p12, "pw");
  EXPECT_NE(info.find("MAC: sha1, Iteration 1"), std::string::npos) << info;
  EXPECT_NE(info.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"), std::string::npos)
      << info;
  EXPECT_NE(info.find("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"), std::string::npos)
      << info;
  EXPECT_EQ(Count(info, "Certificate bag"), 3u) << info;
  EXPECT_EQ(Count(info, "localKeyID"), 2u) << info;  // the key and the leaf

  pkcs12::Parser parser("pw");
  // No separate key is passed, as the container brings its own; Verify checks that one against the
  // first certificate.
  EXPECT_EQ(ErrorOf(parser.Verify(*p12, std::nullopt)), "");
  auto chain = parser.ParseChain(*p12);
  ASSERT_TRUE(chain) << chain.error().Message();
  ASSERT_EQ(chain->size(), 3u);
  EXPECT_EQ((*chain)[0].Subject.CommonName, "leaf.example");
  EXPECT_EQ((*chain)[1].Subject.CommonName, "Inter CA");
  EXPECT_EQ((*chain)[2].Subject.CommonName, "Root CA");
  // A wrong password must be reported as such and not as a damaged container.
  EXPECT_EQ(ErrorOf(pkcs12::Parser("wrong").Verify(*p12, std::nullopt)),
            "failed to parse pkcs12: pkcs12: decryption password incorrect");
}

TEST(Pkcs12Parser, KeyOfAnotherCertificate) {
  Chain c;
  // A container whose key belongs to the second certificate, assembled by
  // hand (the writers refuse such a pair).
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  // The leaf goes in first, and the key added below is the intermediate's, so the first
  // certificate and the key do not match.
  PKCS12_add_cert(&bags, c.leaf.x509.get());
  PKCS12_add_cert(&bags, c.inter.x509.get());
  STACK_OF(PKCS12_SAFEBAG)* keyBags = nullptr;
  PKCS12_add_key(&keyBags, c.interKey.pkey.get(), 0, 2048, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, "pw");
  STACK_OF(PKCS7)* safes = nullptr;
  PKCS12_add_safe(&safes, bags, NID_pbe_WithSHA1And3_Key_TripleDES_CBC, 2048, "pw");
  // A cipher id of -1 stores this safe as plain data; the key bag inside was already encrypted by
  // PKCS12_add_key.
  PKCS12_add_safe(&safes, keyBags, -1, 0, nullptr);
  PKCS12* p12 = PKCS12_add_safes(safes, 0);
  // Length -1 takes the password up to its terminating zero; the null salt pointer asks for 8
  // random bytes, and the MAC uses one iteration.
  PKCS12_set_mac(p12, "pw", -1, nullptr, 8, 1, EVP_sha1());
  unsigned char* der = nullptr;
  // With a null output pointer i2d_PKCS12 allocates the buffer itself, so it is copied and then
  // released with OPENSSL_free.
  int n = i2d_PKCS12(p12, &der);
  std::string data(reinterpret_cast<char*>(der), n);
  OPENSSL_free(der);
  PKCS12_free(p12);
  // Packing encodes the bags and safes without taking the stacks over, so each of the three is
  // freed here besides the PKCS12 object.
  sk_PKCS7_pop_free(safes, PKCS7_free);
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  sk_PKCS12_SAFEBAG_pop_free(keyBags, PKCS12_SAFEBAG_free);

  EXPECT_EQ(ErrorOf(pkcs12::Parser("pw").Verify(data, std::nullopt)), "private key does not match certificate");
}

// Reads the structure of a keystore: entry tags and aliases, and checks the
// integrity hash.
struct JksEntry {
  uint32_t tag;
  std::string alias;
  size_t chainLength;
};
std::vector<JksEntry> ReadJks(const std::string& data, const std::string& password) {
  // Numbers are big-endian: 01 02 reads as 258. The cast to uint8_t keeps bytes from 0x80 up from
  // turning negative where char is signed.
  auto u16 = [&](size_t at) { return (uint32_t(uint8_t(data[at])) << 8) | uint8_t(data[at + 1]); };
  auto u32 = [&](size_t at) { return (u16(at) << 16) | u16(at + 2); };
  EXPECT_EQ(u32(0), 0xFEEDFEEDu);
  EXPECT_EQ(u32(4), 2u);
  // The last 20 bytes are the integrity hash, computed from the password and everything before
  // them.
  EXPECT_EQ(data.substr(data.size() - 20), jks::IntegrityHash(password, data.substr(0, data.size() - 20)));
  std::vector<JksEntry> entries;
  // Entries start after three 4-byte fields: magic, version and entry count.
  size_t at = 12;
  for (uint32_t i = 0; i < u32(8); ++i) {
    JksEntry e{u32(at), "", 0};
    at += 4;
    e.alias = data.substr(at + 2, u16(at));
    // For the alias "certificate-0" this moves 2 + 13 + 8 = 23 bytes.
    at += 2 + u16(at) + 8;  // alias, timestamp
    auto skipCert = [&] {
      // Two steps, because the certificate's length can only be read once the type name is passed;
      // "X.509" takes 2 + 5 = 7 bytes.
      at += 2 + u16(at);  // "X.509"
      at += 4 + u32(at);
    };
    // Tag 1 is a private key followed by a counted chain; any other tag is read as one trusted
    // certificate, and chainLength stays 0.
    if (e.tag == 1) {
      at += 4 + u32(at);  // protected key
      e.chainLength = u32(at);
      at += 4;
      for (size_t k = 0; k < e.chainLength; ++k) skipCert();
    } else {
      skipCert();
    }
    entries.push_back(e);
  }
  // The walk must stop exactly where the hash begins, which shows that no length field was wrong
  // and no bytes are left over.
  EXPECT_EQ(at + 20, data.size());
  return entries;
}

TEST(JksEncode, TrustedCertificates) {
  Chain c;
  TempDir dir;
  std::vector<types::X509Cert> certs = {Parsed(c.leaf), Parsed(c.inter)};
  // An empty alias still gives usable names: the entries are called "certificate-" plus their
  // index.
  auto ks = jks::EncodeWithAlias(certs, nullptr, "changeit", "");
  ASSERT_TRUE(ks) << ks.error().Message();
  auto entries = ReadJks(*ks, "changeit");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].tag, 2u);
  EXPECT_EQ(entries[0].alias, "certificate-0");
  EXPECT_EQ(entries[1].alias, "certificate-1");

  std::string file = dir.Write("trust.jks", *ks);
  auto [list, status] = RunCommand(kKeytool + "-list -storetype JKS -keystore " + file + " -storepass changeit");
  ASSERT_EQ(status, 0) << list;
  EXPECT_EQ(Count(list, "trustedCertEntry"), 2u) << list;
  EXPECT_NE(list.find("certificate-1,"), std::string::npos) << list;
  // A wrong password fails the integrity check.
  EXPECT_NE(RunCommand(kKeytool + "-list -storetype JKS -keystore " + file + " -storepass wrongpass").second, 0);

  EXPECT_EQ(ErrorOf(jks::EncodeWithAlias({}, nullptr, "changeit", "certificate")), "no certificates provided to encode");
}

TEST(JksEncode, PrivateKeyEntryOpensInJava) {
  Chain c;
  TempDir dir;
  types::PrivateKey key = KeyOf(c.leafKey);
  auto ks = jks::EncodeWithAlias(c.Certs(), &key, "changeit", "certificate");
  ASSERT_TRUE(ks) << ks.error().Message();
  auto entries = ReadJks(*ks, "changeit");
  // The key and its three certificates form a single entry, which carries the given alias without
  // an index.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, 1u);
  EXPECT_EQ(entries[0].alias, "certificate");
  EXPECT_EQ(entries[0].chainLength, 3u);

  // Java must recover the key: convert to PKCS#12 and compare with OpenSSL.
  std::string file = dir.Write("key.jks", *ks);
  std::string out = dir.path() + "/key.p12";
  // keytool is told only the store password, so the key entry must open with that same password.
  auto [conv, status] = RunCommand(kKeytool + "-importkeystore -noprompt -srckeystore " + file +
                                   " -srcstoretype JKS -srcstorepass changeit -destkeystore " + out +
                                   " -deststoretype PKCS12 -deststorepass changeit");
  ASSERT_EQ(status, 0) << conv;
  auto [keyPem, st2] = RunCommand("openssl pkcs12 -in " + out + " -passin pass:changeit -nocerts -nodes");
  ASSERT_EQ(st2, 0) << keyPem;
  auto recovered = types::ParsePrivateKeyPem(keyPem);
  ASSERT_TRUE(recovered) << keyPem;
  // EVP_PKEY_eq returns 1 only for equal keys and may return negative values, which a plain truth
  // test would accept.
  EXPECT_EQ(EVP_PKEY_eq(static_cast<const EVP_PKEY*>(recovered->Handle()), c.leafKey.pkey.get()), 1);
}

TEST(JksEncode, PasswordBytesAreUtf16) {
  // The expected strings are given a length because they contain zero bytes. Each unit is two
  // bytes, high byte first, with no byte-order mark.
  EXPECT_EQ(jks::PasswordBytes("ab"), std::string("\0a\0b", 4));
  EXPECT_EQ(jks::PasswordBytes("\xc3\xa9"), std::string("\0\xe9", 2));  // é
  // Beyond U+FFFF a surrogate pair is needed: 0x1F511 - 0x10000 = 0xF511, whose upper bits 0x3D
  // give D83D and lower ten bits 0x111 give DD11.
  EXPECT_EQ(jks::PasswordBytes("\xf0\x9f\x94\x91"), std::string("\xd8\x3d\xdd\x11", 4));  // U+1F511
}

}  // namespace
}  // namespace morvelin::encoding_ex::certificate
