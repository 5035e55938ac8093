#include "infra/encoding_ex/encoding.h"

#include <gtest/gtest.h>

#include <map>

#include "core/urlx.h"

namespace morvelin::encoding_ex {
namespace {

std::string Jwt(std::string_view header, std::string_view claims, std::string_view sig = "c2ln") {
  return urlx::Base64RawURLEncode(header) + "." + urlx::Base64RawURLEncode(claims) + "." + std::string(sig);
}

TEST(GetSubClaimsFromJwt, ReadsClaimsWithoutChecks) {
  // Expired and signed with nothing that verifies: still read.
  auto claims = GetSubClaimsFromJwt(Jwt(R"({"alg":"RS256","typ":"JWT"})", R"({"sub":"me","exp":1,"n":{"a":[1]}})"));
  ASSERT_TRUE(claims) << claims.error().Message();
  EXPECT_EQ(*claims->at("sub").As<std::string>(), "me");
  EXPECT_EQ(*claims->at("exp").As<double>(), 1.0);
  EXPECT_NE(claims->at("n").As<AnyMap>(), nullptr);
}

TEST(GetSubClaimsFromJwt, Errors) {
  const std::string cases[] = {
      "not a token",
      "a.b",
      Jwt(R"({"alg":"RS256"})", "not json"),
      Jwt(R"({"typ":"JWT"})", R"({"sub":"x"})"),       // no signing method
      Jwt(R"({"alg":"XX999"})", R"({"sub":"x"})"),     // unknown signing method
      "%%%." + urlx::Base64RawURLEncode(R"({"sub":"x"})") + ".sig",
  };
  for (const auto& token : cases) {
    auto r = GetSubClaimsFromJwt(token);
    ASSERT_FALSE(r) << token;
    EXPECT_EQ(r.error().Message(), "failed to decode token") << token;
  }
  auto list = GetSubClaimsFromJwt(Jwt(R"({"alg":"none"})", "[1,2]"));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(), "unable to extract claims");
}

struct FormRecord {
  std::string Csr;
  bool Flag = true;
  int64_t Count = 7;
  int16_t Small = 3;
  int32_t Mid = -2;
  std::string Untagged = "skip";
  std::string Extra = "b";
  std::vector<std::string> List = {"x"};
  void Reflect(reflect::Fields& f) {
    f("Csr", Csr, R"(json:"csr")");
    f("Flag", Flag, R"(form:"flag")");
    f("Count", Count, R"(form:"count" json:"ignored")");
    f("Small", Small, R"(form:"small")");
    f("Mid", Mid, R"(json:"mid,omitempty")");
    f("Untagged", Untagged);
    f("Extra", Extra, R"(form:"csr")");
    f("List", List, R"(form:"list")");
  }
};

struct NoNames {
  std::string A = "a";
  void Reflect(reflect::Fields& f) { f("A", A); }
};

TEST(MarshalForm, KeysValuesAndSkippedKinds) {
  FormRecord r;
  r.Csr = "-----BEGIN CERTIFICATE REQUEST-----\nAB+/=\n";
  auto form = MarshalForm(r);
  ASSERT_TRUE(form);
  // Keys sorted; "csr" holds both of its fields' values in field order; the
  // JSON name is taken whole, options included; bool, int16 and list fields
  // are left out.
  EXPECT_EQ(*form,
            "count=7&csr=-----BEGIN+CERTIFICATE+REQUEST-----%0AAB%2B%2F%3D%0A&csr=b&mid%2Comitempty=-2");
  EXPECT_EQ(*MarshalForm(NoNames{}), "");
  EXPECT_FALSE(MarshalForm(std::string("not a record")));
}

TEST(JsonEncodeWithIndent, IndentAndHtml) {
  std::map<std::string, std::vector<std::string>> v = {{"a", {"<b>&"}}, {"c", {}}};
  auto plain = JsonEncodeWithIndent(v, false, "", "  ");
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, "{\n  \"a\": [\n    \"<b>&\"\n  ],\n  \"c\": null\n}\n");
  auto escaped = JsonEncodeWithIndent(v, true, "> ", "\t");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(*escaped, "{\n> \t\"a\": [\n> \t\t\"\\u003cb\\u003e\\u0026\"\n> \t],\n> \t\"c\": null\n> }\n");
}

}  // namespace
}  // namespace morvelin::encoding_ex
