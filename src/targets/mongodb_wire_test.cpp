#include "targets/mongodb_wire.h"

#include <gtest/gtest.h>

#include "core/urlx.h"

namespace morvelin::targets::mongowire {
namespace {

std::string b64(const std::string& s) { return urlx::Base64StdEncode(s); }

TEST(MongoScram, ClientProofAndServerSignatureOfThePublishedExchanges) {
  struct Case {
    bool sha256;
    std::string clientNonce, serverFirst, combined, salt, clientFinal, serverSignature;
  } cases[] = {
      {true, "rOprNGfwEbeRWgbNEkqO",
       "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
       "rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0", "W22ZaJ0SNY7soEsUEjb6gQ==",
       "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
       "6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
      {false, "fyko+d2lbbFgONRv9qkxdawL", "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
       "fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j", "QSXCR+Q6sek8bf92",
       "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
       "rmF9pqV8S7suAoZWja4dJRkFsKQ="},
  };
  for (const auto& c : cases) {
    auto salt = urlx::Base64StdDecode(c.salt);
    ASSERT_TRUE(salt);
    const std::string salted = scram::SaltedPassword(c.sha256, "pencil", *salt, 4096);
    auto proof = scram::ClientProof(c.sha256, "n=user,r=" + c.clientNonce, c.serverFirst, c.combined, salted,
                                    [](const std::string& s) { return b64(s); });
    EXPECT_EQ(proof.clientFinal, c.clientFinal);
    EXPECT_EQ(b64(proof.serverSignature), c.serverSignature);
  }
}

TEST(MongoScram, TheSha1PasswordIsTheHexDigestOfUserMongoPassword) {
  // MD5("user:mongo:pencil")
  EXPECT_EQ(scram::MechanismPassword(false, "user", "pencil"), "1c33006ec1ffd90f9cadcbcc0e118200");
  EXPECT_EQ(scram::MechanismPassword(true, "user", "pencil"), "pencil");
  EXPECT_EQ(scram::SaslName("a=b,c"), "a=3Db=2Cc");
}

TEST(MongoBson, DocumentsKeepTheirKeyOrderAndTypes) {
  auto hello = EncodeDocument(Doc{{"hello", "world"}});
  ASSERT_TRUE(hello);
  EXPECT_EQ(*hello, std::string("\x16\x00\x00\x00\x02hello\x00\x06\x00\x00\x00world\x00\x00", 22));

  Doc d = Doc::parse(R"({"z": 1, "a": {"y": [true, null, "s"], "b": 2.5}, "m": -5000000000})");
  auto bytes = EncodeDocument(d);
  ASSERT_TRUE(bytes);
  auto back = DecodeDocument(*bytes);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->dump(), R"({"z":1,"a":{"y":[true,null,"s"],"b":2.5},"m":-5000000000})");
  EXPECT_NE(bytes->find(std::string("\x12m\x00", 3)), std::string::npos);
  // A signed integer that fits 32 bits is an int32; an unsigned one (a
  // cursor id) always an int64.
  auto small = EncodeDocument(Doc{{"n", 1}, {"id", uint64_t(1)}});
  ASSERT_TRUE(small);
  EXPECT_EQ(*small, std::string("\x18\x00\x00\x00\x10n\x00\x01\x00\x00\x00\x12id\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00", 24));
}

TEST(MongoBson, ValuesOfTheServerAsRowValues) {
  std::string b;
  PutI32(b, 0);
  b += std::string("\x07id\x00", 4) + std::string("\x65\x0a\x1b\x2c\x3d\x4e\x5f\x60\x71\x82\x93\xa4", 12);
  b += std::string("\x09when\x00", 6);
  PutI64(b, 1700000000123);
  b += std::string("\x13price\x00", 7);
  PutI64(b, 12345);                               // coefficient 12345
  PutI64(b, int64_t((6176ULL - 2) << 49));        // exponent -2
  b += std::string("\x05raw\x00", 5);
  PutI32(b, 2);
  b += std::string("\x04\x01\x02", 3);
  b.push_back('\0');
  std::string len;
  PutI32(len, int32_t(b.size()));
  b.replace(0, 4, len);
  auto d = DecodeDocument(b);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ((*d)["id"], "650a1b2c3d4e5f60718293a4");
  EXPECT_EQ((*d)["when"], "2023-11-14T22:13:20.123Z");
  EXPECT_EQ((*d)["price"], "123.45");
  ASSERT_TRUE((*d)["raw"].is_binary());
  EXPECT_EQ((*d)["raw"].get_binary().subtype(), 4);
}

TEST(MongoBson, HostileBytesGiveAnErrorNotACrash) {
  std::string deep;
  for (int i = 0; i < 200; ++i) deep = "{\"a\":" + deep + "1}";
  std::string nested;
  {
    // 200 nested documents written by hand (the encoder refuses them).
    std::string inner = std::string("\x05\x00\x00\x00\x00", 5);
    for (int i = 0; i < 200; ++i) {
      std::string doc;
      PutI32(doc, int32_t(4 + 3 + inner.size() + 1));
      doc += std::string("\x03" "a\x00", 3) + inner + std::string(1, '\0');
      inner = doc;
    }
    nested = inner;
  }
  struct Case {
    std::string name, bytes, err;
  } cases[] = {
      {"cut", std::string("\x10\x00\x00\x00\x02", 5), "bson: document length out of range"},
      {"string past its end", std::string("\x0e\x00\x00\x00\x02s\x00\xff\x00\x00\x00x\x00\x00", 14),
       "bson: string length out of range"},
      {"unknown type", std::string("\x08\x00\x00\x00\x42x\x00\x00", 8), "bson: unknown element type 0x42"},
      {"not terminated", std::string("\x05\x00\x00\x00\x01", 5), "bson: document not terminated"},
      {"nested too deeply", nested, "bson: document nested too deeply"},
  };
  for (const auto& c : cases) {
    auto d = DecodeDocument(c.bytes);
    ASSERT_FALSE(d) << c.name;
    EXPECT_EQ(d.error().Message(), c.err) << c.name;
  }
}

TEST(MongoMsg, MessagesAreFramedAndOversizedOnesRefused) {
  auto m = EncodeMsg(7, 3, Doc{{"ping", 1}, {"$db", "admin"}});
  ASSERT_TRUE(m);
  EXPECT_EQ(GetI32(m->data()), int32_t(m->size()));
  EXPECT_EQ(GetI32(m->data() + 12), kOpMsg);
  size_t at = 0;
  auto read = [&](char* out, size_t n) {
    if (m->size() - at < n) return false;
    std::memcpy(out, m->data() + at, n);
    at += n;
    return true;
  };
  auto back = ReadMsg(read);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->requestID, 7);
  EXPECT_EQ(back->responseTo, 3);
  EXPECT_EQ(back->body.dump(), R"({"ping":1,"$db":"admin"})");

  std::string huge = *m;
  std::string len;
  PutI32(len, 0x7fffffff);
  huge.replace(0, 4, len);
  at = 0;
  m = huge;
  auto refused = ReadMsg(read);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "message of 2147483647 bytes is out of range");
}

}  // namespace
}  // namespace morvelin::targets::mongowire
