#include "certificate/hvclient/policy.h"

#include <gtest/gtest.h>

#include <random>

#include "core/json.h"

namespace morvelin::certificate::hvclient {
namespace {

std::string errorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// Every record and enumeration once, in the order the encoder writes them.
constexpr const char* kGoldenPolicy =
    R"({"validity":{"secondsmin":3600,"secondsmax":31536000,"not_before_negative_skew":60,)"
    R"("not_before_positive_skew":120,"issuer_expiry":1},)"
    R"("subject_dn":{"common_name":{"presence":"REQUIRED","format":"^[a-z.]+$"},)"
    R"("organizational_unit":{"static":false,"list":["ops"],"mincount":0,"maxcount":2},)"
    R"("country":{"presence":"STATIC","format":"GB"},)"
    R"("extra_attributes":{"2.5.4.97":{"static":false,"value_type":"UTF8STRING","value_format":"",)"
    R"("mincount":0,"maxcount":1}}},)"
    R"("san":{"dns_names":{"static":false,"list":["*.example.com"],"mincount":1,"maxcount":10},"emails":null,)"
    R"("ip_addresses":null,"uris":null,"other_names":{"1.3.6.1.4.1.311.20.2.3":{"static":true,)"
    R"("value_type":"IA5STRING","value_format":"x","mincount":1,"maxcount":1}}},)"
    R"("extended_key_usages":{"ekus":{"static":true,"list":["1.3.6.1.5.5.7.3.1"],"mincount":1,"maxcount":1},)"
    R"("critical":false},)"
    R"("key_usages":{"digital_signature":"STATIC_TRUE","key_encipherment":"OPTIONAL","crl_sign":"STATIC_FALSE"},)"
    R"("subject_da":{"gender":{"presence":"OPTIONAL","format":"^[MF]$"},"date_of_birth":"FORBIDDEN"},)"
    R"("qualified_statements":{"semantics":{"identifier":{"presence":"OPTIONAL","format":""},)"
    R"("name_authorities":null},"etsi_qc_compliance":"STATIC_TRUE","etsi_qc_sscd_compliance":"OPTIONAL",)"
    R"("etsi_qc_type":null,"etsi_qc_retention_period":{"presence":"REQUIRED","min":1,"max":30},)"
    R"("etsi_qc_pds":{"presence":"OPTIONAL","policies":{"en":"https://pds.example/en"}}},)"
    R"("ms_extension_template":{"critical":true,"major_version":{"presence":"OPTIONAL","min":0,"max":9}},)"
    R"("signature":{"algorithm":{"presence":"REQUIRED","list":["RSA"]},"hash_algorithm":null},)"
    R"("public_key":{"key_type":"ECDSA","allowed_lengths":[256,384],"key_format":"PKCS8"},)"
    R"("public_key_signature":"REQUIRED",)"
    R"("custom_extensions":{"1.2.3":{"presence":"OPTIONAL","critical":true,"value_type":"DER",)"
    R"("value_format":"3003"},"1.2.4":{"presence":"FORBIDDEN","critical":false,"value_type":"NIL"}}})";

TEST(ValidationPolicy, GoldenPolicyRoundTrips) {
  Policy p;
  ASSERT_EQ(errorOf(json::Unmarshal(kGoldenPolicy, p)), "");
  ASSERT_TRUE(p.PublicKey.has_value());
  EXPECT_EQ(p.PublicKey->KeyType.value, 2);
  ASSERT_EQ(p.CustomExtensions.entries.size(), 2u);
  EXPECT_EQ(p.CustomExtensions.entries[0].OID, (OID{1, 2, 3}));
  auto text = json::Marshal(p);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, kGoldenPolicy);
}

TEST(ValidationPolicy, EnumerationsReadWithoutRegardToCase) {
  struct Case {
    std::string presence;
    int64_t want;
    std::string err;
  } cases[] = {
      {R"("required")", 2, ""},
      {R"("Required")", 2, ""},
      {R"("static")", 4, ""},
      {R"("MANDATORY")", 0, R"(unknown presence value "MANDATORY")"},
      {R"("")", 0, R"(unknown presence value "")"},
      {R"("a\"b")", 0, R"(unknown presence value "a\"b")"},
  };
  for (const auto& c : cases) {
    StringPolicy s;
    EXPECT_EQ(errorOf(json::Unmarshal(R"({"presence":)" + c.presence + "}", s)), c.err) << c.presence;
    EXPECT_EQ(s.Presence.value, c.want) << c.presence;
  }
  PublicKeyPolicy k;
  EXPECT_EQ(errorOf(json::Unmarshal(R"({"key_type":"rsa","key_format":"Pkcs10"})", k)), "");
  EXPECT_EQ(k.KeyType.value, 1);
  EXPECT_EQ(k.KeyFormat.value, 2);
  EXPECT_EQ(errorOf(json::Unmarshal(R"({"key_type":"DSA"})", k)), R"(unknown key type value "DSA")");
  EXPECT_EQ(errorOf(json::Unmarshal(R"({"key_format":"PEM"})", k)), R"(unknown key format value "PEM")");
  CustomExtensionsPolicy e;
  EXPECT_EQ(errorOf(json::Unmarshal(R"({"value_type":"BMPSTRING"})", e)), R"(unknown value_type value "BMPSTRING")");
  KeyUsagesPolicy u;
  EXPECT_EQ(errorOf(json::Unmarshal(R"({"crl_sign":"TRUE"})", u)), R"(unknown optional static presence value "TRUE")");
}

TEST(ValidationPolicy, UnsetOrUnknownEnumerationsCannotBeWritten) {
  struct Case {
    Result<std::string> got;
    std::string want;
  } cases[] = {
      {json::Marshal(Policy{}), "invalid presence value: 0"},
      {json::Marshal(PublicKeyPolicy{.KeyType = {1}, .KeyFormat = {3}}), "invalid key format value: 3"},
      {json::Marshal(PublicKeyPolicy{.KeyType = {0}, .KeyFormat = {1}}), "invalid key type value: 0"},
      {json::Marshal(TypeAndValuePolicy{.OID = {1}, .ValueType = {7}}), "invalid value_type value: 7"},
      {json::Marshal(QualifiedStatementsPolicy{}), "invalid optional static presence value: 0"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << *c.got;
    EXPECT_NE(c.got.error().Message().find(c.want), std::string::npos) << c.got.error().Message();
  }
  // An entry that cannot be written fails its whole list.
  SANPolicy san;
  san.OtherNames.entries = {{.OID = {1, 2}, .ValueType = {1}}, {.OID = {1, 3}}};
  auto r = json::Marshal(san);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("invalid value_type value: 0"), std::string::npos) << r.error().Message();
}

TEST(ValidationPolicy, EmptyMembersAndNulls) {
  struct Case {
    Result<std::string> got;
    std::string want;
  } cases[] = {
      {json::Marshal(KeyUsagesPolicy{.DigitalSignature = {2}}), R"({"digital_signature":"STATIC_TRUE"})"},
      {json::Marshal(Policy{.PublicKeySignature = {1}}), R"({"public_key_signature":"OPTIONAL","custom_extensions":{}})"},
      {json::Marshal(SANPolicy{}), R"({"dns_names":null,"emails":null,"ip_addresses":null,"uris":null,"other_names":{}})"},
      {json::Marshal(SubjectDNPolicy{}), R"({"extra_attributes":{}})"},
      {json::Marshal(SubjectDAPolicy{}), R"({})"},
      {json::Marshal(CustomExtensionsPolicy{.OID = {1}, .Presence = {1}, .ValueType = {5}}),
       R"({"presence":"OPTIONAL","critical":false,"value_type":"DER"})"},
      {json::Marshal(TypeAndValuePolicy{.OID = {1}, .ValueType = {3}}),
       R"({"static":false,"value_type":"UTF8STRING","value_format":"","mincount":0,"maxcount":0})"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.got) << c.got.error().Message();
    EXPECT_EQ(*c.got, c.want);
  }
}

TEST(ValidationPolicy, IdentifierKeyedListsWriteInListOrderAndReadSorted) {
  Policy p{.PublicKeySignature = {3}};
  p.CustomExtensions.entries = {{.OID = {1, 2, 3}, .Presence = {1}, .ValueType = {6}},
                                {.OID = {1, 10}, .Presence = {2}, .ValueType = {6}}};
  auto text = json::Marshal(p);
  ASSERT_TRUE(text) << text.error().Message();
  EXPECT_EQ(*text, R"({"public_key_signature":"FORBIDDEN","custom_extensions":{)"
                   R"("1.2.3":{"presence":"OPTIONAL","critical":false,"value_type":"NIL"},)"
                   R"("1.10":{"presence":"REQUIRED","critical":false,"value_type":"NIL"}}})");
  Policy back;
  ASSERT_EQ(errorOf(json::Unmarshal(*text, back)), "");
  ASSERT_EQ(back.CustomExtensions.entries.size(), 2u);
  EXPECT_EQ(back.CustomExtensions.entries[0].OID, (OID{1, 10}));
  EXPECT_EQ(back.CustomExtensions.entries[1].OID, (OID{1, 2, 3}));
  EXPECT_EQ(back.CustomExtensions.entries[1].Presence.value, 1);

  // Identifiers sort as text; a member's own "OID" is ignored.
  SubjectDNPolicy dn;
  ASSERT_EQ(errorOf(json::Unmarshal(R"({"extra_attributes":{"2.5.4.97":{"value_type":"der"},)"
                                    R"(" 1.3.6.1 ":{"OID":[9],"value_type":"nil"},)"
                                    R"("1.3.6.1.4.1.311.60.2.1.3":{"value_type":"der"}}})",
                                    dn)),
            "");
  ASSERT_EQ(dn.ExtraAttributes.entries.size(), 3u);
  EXPECT_EQ(dn.ExtraAttributes.entries[0].OID, (OID{1, 3, 6, 1}));
  EXPECT_EQ(OIDString(dn.ExtraAttributes.entries[1].OID), "1.3.6.1.4.1.311.60.2.1.3");
  EXPECT_EQ(OIDString(dn.ExtraAttributes.entries[2].OID), "2.5.4.97");

  Policy bad;
  EXPECT_EQ(errorOf(json::Unmarshal(R"({"public_key_signature":"OPTIONAL","custom_extensions":{"1.3.x":{}}})", bad)),
            R"(strconv.Atoi: parsing "x": invalid syntax)");
  EXPECT_TRUE(json::Unmarshal(R"({"public_key_signature":"OPTIONAL"})", bad));
  EXPECT_TRUE(bad.CustomExtensions.entries.empty());
}

TEST(ValidationPolicy, StringToOID) {
  struct Case {
    std::string in;
    std::string want;  // dotted, or the error
  } cases[] = {
      {"1.2.840.113549", "1.2.840.113549"},
      {"\t2.5.4.3 ", "2.5.4.3"},
      {"+1.-2", "1.-2"},
      {"", R"(strconv.Atoi: parsing "": invalid syntax)"},
      {"1..2", R"(strconv.Atoi: parsing "": invalid syntax)"},
      {"1.2.", R"(strconv.Atoi: parsing "": invalid syntax)"},
  };
  for (const auto& c : cases) {
    auto r = StringToOID(c.in);
    EXPECT_EQ(r ? OIDString(*r) : r.error().Message(), c.want) << c.in;
  }
}

TEST(ValidationPolicy, StringOfEachEnumeration) {
  EXPECT_EQ(Presence{2}.String(), "REQUIRED");
  EXPECT_EQ(Presence{5}.String(), "UNKNOWN PRESENCE VALUE");
  EXPECT_EQ(ValueType{0}.String(), "UNKNOWN VALUE_TYPE VALUE");
  EXPECT_EQ(ValueType{6}.String(), "NIL");
  EXPECT_EQ(KeyType{3}.String(), "UNKNOWN KEY TYPE VALUE");
  EXPECT_EQ(KeyFormat{-1}.String(), "UNKNOWN KEY FORMAT VALUE");
  EXPECT_EQ(OptionalStaticPresence{4}.String(), "UNKNOWN OPTIONAL STATIC PRESENCE VALUE");
  EXPECT_EQ(OptionalStaticPresence{3}.String(), "STATIC_FALSE");
}

// Cut and flipped forms of the golden policy give a record or an error value.
TEST(ValidationPolicy, DamagedDocumentsGiveErrorValues) {
  const std::string golden = kGoldenPolicy;
  std::mt19937 rng(20261228);
  for (int i = 0; i < 3000; ++i) {
    std::string doc = golden.substr(0, rng() % (golden.size() + 1));
    if (i % 2 == 1) {
      doc = golden;
      for (int k = 0; k < 3; ++k) doc[rng() % doc.size()] = static_cast<char>(rng() % 256);
    }
    Policy p;
    (void)json::Unmarshal(doc, p);
  }
  Policy p;
  EXPECT_FALSE(json::Unmarshal(golden.substr(0, golden.size() / 2), p));
}

}  // namespace
}  // namespace morvelin::certificate::hvclient
