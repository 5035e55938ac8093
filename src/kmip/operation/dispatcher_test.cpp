#include "kmip/operation/dispatcher.h"

#include <gtest/gtest.h>

#include "kmip/operation/testing/fake_authorizer.h"
#include "sdk/internal/platform_client_testing.h"

namespace morvelin::kmip::operation {
namespace {

Attribute Attr(std::string name, Value v) {
  Attribute a;
  a.Name = std::move(name);
  a.Value = std::move(v);
  return a;
}

TEST(KmipIdentifiers, OneSuffixAtTheEndGivesTheObjectType) {
  struct Case {
    const char* id;
    const char* displayId;
    uint32_t type;
  } cases[] = {
      {"a_pub_priv", "a_pub", 4}, {"_priv", "", 4},       {"abc_pub", "abc", 3},
      {"abc", "abc", 2},          {"a_priv_x", "a_priv_x", 2}, {"", "", 2},
  };
  for (const auto& c : cases) {
    auto [id, type] = extractKeyFixedIdAndType(c.id);
    EXPECT_EQ(id, c.displayId) << c.id;
    EXPECT_EQ(type, c.type) << c.id;
  }
}

TEST(KmipKeyTypes, ClassicKeyTypesAndKmipAlgorithms) {
  auto ec = getKmipKeyAlgorithmAndLength(types::ClassicKeyType(std::string("EC521")));
  ASSERT_TRUE(ec);
  EXPECT_EQ(ec->first, 26u);
  EXPECT_EQ(ec->second, 521);
  auto aes = getKmipKeyAlgorithmAndLength(types::ClassicKeyType(std::string("AES128SIV")));
  ASSERT_TRUE(aes);
  EXPECT_EQ(aes->first, 3u);
  EXPECT_EQ(aes->second, 128);
  auto bad = getKmipKeyAlgorithmAndLength(types::ClassicKeyType(std::string("EC224")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "key type 'EC224': unexpected object type");
  EXPECT_TRUE(bad.error().Is(ErrUnexpectedObjectType()));

  for (const char* pq : {"MLDSA44", "MLDSA65", "MLDSA87", "MLKEM768", "MLKEM1024", "MLKEM768X25519"}) {
    auto r = rejectPostQuantum(types::ClassicKeyType(std::string(pq)));
    ASSERT_FALSE(r) << pq;
    EXPECT_EQ(r.error().Message(), fmt::format("key type '{}': unexpected object type", pq));
  }
  for (const char* other : {"AES256GCM", "MLDSA88", "MLKEM768X2551", "mldsa44", ""})
    EXPECT_TRUE(rejectPostQuantum(types::ClassicKeyType(std::string(other)))) << other;

  struct Case {
    uint32_t alg;
    int32_t len;
    std::string want;  // key type or error
  } asym[] = {
      {4, 1024, "RSA1024"}, {4, 4096, "RSA4096"}, {26, 384, "EC384"},
      {26, 224, "224: unsupported cryptographic length"},
      {4, 2047, "2047: unsupported cryptographic length"},
      {3, 256, "algorithm 'AES': unsupported cryptographic algorithm"},
      {99, 256, "algorithm '99': unsupported cryptographic algorithm"},
  };
  for (const auto& c : asym) {
    auto r = getAsymmetricKeyType(c.alg, c.len);
    EXPECT_EQ(r ? r->str() : r.error().Message(), c.want) << c.alg << "/" << c.len;
  }
  EXPECT_EQ(getSymmetricKeyType(128)->str(), "AES128GCM");
  EXPECT_EQ(getSymmetricKeyType(256)->str(), "AES256GCM");
  EXPECT_EQ(getSymmetricKeyType(192).error().Message(), "192: unsupported cryptographic length");
}

TEST(KmipExtract, TheNamedAttributeMustHoldItsType) {
  auto missing = extractName({});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "<nil>: unexpected name attribute");
  EXPECT_TRUE(missing.error().Is(ErrUnexpectedNameAttribute()));
  auto text = extractName({Attr("Name", std::string("k"))});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Message(), "string: unexpected name attribute");
  EXPECT_EQ(extractName({Attr("Name", Name{"k", 1}), Attr("Name", Name{"second", 1})}).value(), "k");
  EXPECT_EQ(extractName({Attr("Name", Name{})}).value(), "");

  EXPECT_EQ(extractCryptographicAlgorithm({Attr("Cryptographic Algorithm", int32_t{3})}).error().Message(),
            "int32: unexpected cryptographic algorithm attribute");
  EXPECT_EQ(extractCryptographicLength({Attr("Cryptographic Length", Enum(3))}).error().Message(),
            "kmip.Enum: unexpected cryptographic length attribute");
  EXPECT_EQ(extractCryptographicUsageMask({Attr("cryptographic usage mask", int32_t{3})}).error().Message(),
            "<nil>: unexpected cryptographic usage mask attribute");
  EXPECT_EQ(extractCryptographicUsageMask({Attr("Cryptographic Usage Mask", int32_t{-1})}).value(), -1);
}

TEST(KmipStoredAttributes, BuildFieldValueReadsTheStoredForm) {
  struct Case {
    const char* name;
    const char* text;
    Value want;
    const char* error;  // null when it reads
  } cases[] = {
      {"Activation Date", "0", DateTime::Unix(0), nullptr},
      {"Destroy Date", "-5", DateTime::Unix(-5), nullptr},
      {"State", "2", Enum(2), nullptr},
      {"Cryptographic Algorithm", "+4", Enum(4), nullptr},
      {"Cryptographic Length", "256", int32_t{256}, nullptr},
      {"Extractable", "T", true, nullptr},
      {"Sensitive", "False", false, nullptr},
      {"Name", "my key", Name{"my key", 1}, nullptr},
      {"x-note", "any text", std::string("any text"), nullptr},
      {"Link", R"({"Type":262,"Value":"abc"})", Link{262, "abc"}, nullptr},
      {"Link", R"({"Type":264,"Value":"abc"})", {}, "unsupported link type '264' for attribute 'Link'"},
      {"Object Group", "g", {}, "unsupported attribute 'Object Group'"},
      {"Object Type", "2", {}, "unsupported attribute 'Object Type'"},
      {"Cryptographic Length", "4294967296", {},
       "failed to parse 'Cryptographic Length' attribute: strconv.ParseInt: parsing \"4294967296\": value out of range"},
      {"State", "two", {}, "failed to parse 'State' attribute: strconv.ParseInt: parsing \"two\": invalid syntax"},
      {"Sensitive", "yes", {}, "failed to parse 'Sensitive' attribute: strconv.ParseBool: parsing \"yes\": invalid syntax"},
  };
  for (const auto& c : cases) {
    auto v = buildFieldValue(c.name, c.text);
    if (c.error) {
      ASSERT_FALSE(v) << c.name << " " << c.text;
      EXPECT_EQ(v.error().Message(), c.error);
    } else {
      ASSERT_TRUE(v) << c.name << " " << c.text << ": " << v.error().Message();
      EXPECT_EQ(*v, c.want) << c.name << " " << c.text;
    }
  }
  auto badJson = buildFieldValue("Link", "{not json");
  ASSERT_FALSE(badJson);
  EXPECT_TRUE(badJson.error().Message().starts_with("failed to parse 'Link' attribute: ")) << badJson.error().Message();
}

TEST(KmipNewItemPath, NamesStayInsideTheDataFolder) {
  struct Case {
    const char* root;
    const char* name;
    const char* want;  // the path, or "" when refused
  } cases[] = {
      {"/kmip/srv", "k", "/kmip/srv/data/k"},
      {"/kmip/srv/", "a//b/./c", "/kmip/srv/data/a/b/c"},
      {"/kmip/srv", "a/../b", "/kmip/srv/data/b"},
      {"/", "k", "/data/k"},
      {"", "k", "data/k"},
      {"/kmip/srv", "/abs", "/kmip/srv/data/abs"},
      {"/kmip/srv", "../../x", ""},
      {"/kmip/srv", "../data-other/x", ""},
      {"/kmip/srv", "..", ""},
      {"/kmip/srv", "x/../..", ""},
      {"", "../x", ""},
  };
  for (const auto& c : cases) {
    auto p = newItemPath(c.root, c.name);
    if (*c.want == '\0') {
      ASSERT_FALSE(p) << c.root << " + " << c.name << " gave " << *p;
      EXPECT_NE(p.error().Message().find(std::string("'") + c.name + "'"), std::string::npos) << p.error().Message();
    } else {
      ASSERT_TRUE(p) << c.root << " + " << c.name << ": " << p.error().Message();
      EXPECT_EQ(*p, c.want);
    }
  }
}

TEST(KmipEnumNames, CodesOutsideTheirTablePrintAsNumbers) {
  EXPECT_EQ(cryptoAlgoString(0), "0");
  EXPECT_EQ(cryptoAlgoString(57), "57");
  EXPECT_EQ(cryptoAlgoString(56), "ED448");
  EXPECT_EQ(objectTypeString(10), "CERTIFICATE_REQUEST");
  EXPECT_EQ(objectTypeString(11), "11");
  EXPECT_EQ(keyFormatString(22), "PKCS_12");
  EXPECT_EQ(keyCompressionTypeString(1), "EC_PUBLIC_KEY_TYPE_UNCOMPRESSED");
  EXPECT_EQ(keyCompressionTypeString(5), "5");
}

TEST(KmipOperationTable, CodesMethodsAndAuthorisationNames) {
  EXPECT_EQ(OperationTable().size(), 17u);
  EXPECT_EQ(MethodFor(1), &dispatcher::Create);
  EXPECT_EQ(MethodFor(2), &dispatcher::CreateKeyPair);
  EXPECT_EQ(MethodFor(24), nullptr);
  for (const auto& e : OperationTable()) {
    // Using a key is not reading it.
    if (e.code == 31) { EXPECT_EQ(e.authorizeAs, "ENCRYPT"); }
    if (e.code == 32) { EXPECT_EQ(e.authorizeAs, "DECRYPT"); }
    EXPECT_TRUE(CapabilityMask(e.authorizeAs)) << e.authorizeAs;  // a name of the authorisation tables
  }
  EXPECT_EQ(SupportedOperations().size(), 18u);
}

// A key-encryption key must be an AES classic key the session may read.
class KmipLoadKeyMaterial : public ::testing::Test {
 protected:
  void SetUp() override {
    p_ = std::make_unique<sdk::internal::platformtest::PlatformClient>("[]");
    ASSERT_TRUE(p_->client);
    auth_ = std::make_shared<testing::FakeAuthorizer>();
    d_.Authorizer = auth_;
    d_.Client = NewSdkPlatform(p_->client);
  }
  std::string MakeKey(const std::string& name, const std::string& type) {
    types::CreateClassicKeyInput in;
    in.Name = name;
    in.KeyType = type;
    auto out = p_->client->CreateClassicKey(in);
    EXPECT_TRUE(out) << out.error().Message();
    return out ? out->DisplayId : "";
  }
  std::unique_ptr<sdk::internal::platformtest::PlatformClient> p_;
  std::shared_ptr<testing::FakeAuthorizer> auth_;
  dispatcher d_;
  Session session_ = std::make_shared<int>(1);
};

TEST_F(KmipLoadKeyMaterial, OnlyAnAesKeyTheClientMayReadWraps) {
  const std::string aes = MakeKey("/kek/aes", "AES128GCM");
  const std::string rsa = MakeKey("/kek/rsa", "RSA2048");
  auto loaded = loadKeyMaterial(d_, session_, aes);
  ASSERT_TRUE(loaded) << loaded.error().Message();
  EXPECT_EQ(loaded->item.ItemName, "/kek/aes");
  EXPECT_EQ(loaded->value.Value.size(), 16u);
  ASSERT_EQ(auth_->Asks().size(), 1u);
  EXPECT_EQ(auth_->Asks()[0].path, "/kek/aes");
  EXPECT_EQ(auth_->Asks()[0].operation, "GET");
  EXPECT_EQ(auth_->Asks()[0].session, session_);

  auto notAes = loadKeyMaterial(d_, session_, rsa + "_priv");
  ASSERT_FALSE(notAes);
  EXPECT_EQ(notAes.error().Message(), "NIST Key Wrap requires AES KEK");

  auth_->refused.insert({"/kek/aes", "GET"});
  const auto valueReads = p_->Received("POST", "/get-classic-key-value").size();
  auto refused = loadKeyMaterial(d_, session_, aes);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "authorization failed: client may not GET /kek/aes");
  EXPECT_EQ(p_->Received("POST", "/get-classic-key-value").size(), valueReads);

  auto missing = loadKeyMaterial(d_, session_, "nosuch");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("failed to describe KEK 'nosuch': ")) << missing.error().Message();
}

TEST_F(KmipLoadKeyMaterial, UpdateItemReplacesTheWholeAttributeMap) {
  types::CreateClassicKeyInput in;
  in.Name = "/kmip/srv/data/u";
  in.KeyType = std::string("AES256GCM");
  in.Attributes = {{"Name", {"u"}}, {"State", {"1"}}, {"x-old", {"a"}}};
  auto made = p_->client->CreateClassicKey(in);
  ASSERT_TRUE(made) << made.error().Message();
  const std::map<std::string, std::vector<std::string>> next = {{"Name", {"u"}}, {"State", {"2"}}};
  ASSERT_TRUE(updateItem(made->DisplayId, "/kmip/srv/data/u", d_, next));
  types::DescribeItemInput describe;
  describe.Name = "/kmip/srv/data/u";
  auto item = p_->client->DescribeItem(describe);
  ASSERT_TRUE(item && item->Item);
  EXPECT_EQ(item->Item->ItemGeneralInfo->ClassicKeyInfo->ClassicKeyAttributes, next);

  auto missing = updateItem("gone-id", "/kmip/srv/data/gone", d_, next);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("failed to update object 'gone-id': ")) << missing.error().Message();
}

}  // namespace
}  // namespace morvelin::kmip::operation
