#include "remote/ldap/token.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "infra/pki_utils/test_certs_testing.h"

namespace morvelin::remote::ldap {
namespace {

Config TokenConfig() {
  Config c;
  auto key = pki_testing::NewRsaKey(2048);
  c.TokenToSign.SigningKey = jwt::Key::FromPkey(key.pkey, true);
  c.TokenToSign.TokenExpirationInSec = 60;
  c.TokenToSign.AccessId = "p-ldap1";
  return c;
}

nlohmann::ordered_json Segment(const std::string& token, int i) {
  size_t a = 0;
  for (int k = 0; k < i; k++) a = token.find('.', a) + 1;
  size_t b = token.find('.', a);
  auto text = jwt::DecodeSegment(token.substr(a, b == std::string::npos ? std::string::npos : b - a));
  return nlohmann::ordered_json::parse(*text);
}

TEST(CreateLdapToken, ClaimsInOrderAndVerifiable) {
  Config c = TokenConfig();
  Manager m;
  UserInfo info{{"Admins", "devs", "ops"}, {"a@corp.com", "b@corp.com"}};
  Time t = Time::Unix(Time::Now().UnixSeconds() + 1000);
  auto token = m.CreateLdapToken(c, t, "alice", &info);
  ASSERT_TRUE(token.has_value()) << token.error().Message();
  EXPECT_EQ(std::count(token->begin(), token->end(), '.'), 2);

  auto header = Segment(*token, 0);
  EXPECT_EQ(header.dump(), R"({"alg":"RS256","typ":"JWT"})");
  auto claims = Segment(*token, 1);
  std::vector<std::string> keys;
  for (auto it = claims.begin(); it != claims.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"access_id", "signing_key_id", "nonce", "token_type", "custom_claims", "exp",
                                            "iat", "sub"}));
  EXPECT_EQ(claims["exp"], t.UnixSeconds() + 60);
  EXPECT_EQ(claims["sub"], "alice");
  EXPECT_EQ(claims["token_type"], "ldap");
  EXPECT_EQ(claims["signing_key_id"], "p-ldap1");
  EXPECT_EQ(claims["custom_claims"].dump(),
            R"([{"name":"users","values":["alice"]},{"name":"mail","values":["a@corp.com","b@corp.com"]},)"
            R"({"name":"groups","values":["Admins","devs","ops"]}])");
  EXPECT_EQ(claims["nonce"].get<std::string>().size(), 16u);

  // The signature verifies with the public key.
  jwt::Key pub = jwt::PublicOf(c.TokenToSign.SigningKey);
  LDAPClaims parsed;
  auto verified = jwt::Parser{}.ParseWithClaims(*token, jwt::ClaimsRef::Of(parsed),
                                                [&](const jwt::Token&) -> Result<jwt::Key> { return pub; });
  ASSERT_TRUE(verified.has_value()) << verified.error().Message();
  EXPECT_EQ(parsed.StandardClaims.Subject, "alice");
  std::string tampered = *token;
  tampered[tampered.size() - 5] = tampered[tampered.size() - 5] == 'A' ? 'B' : 'A';
  LDAPClaims other;
  EXPECT_FALSE(jwt::Parser{}
                   .ParseWithClaims(tampered, jwt::ClaimsRef::Of(other),
                                    [&](const jwt::Token&) -> Result<jwt::Key> { return pub; })
                   .has_value());

  auto again = m.CreateLdapToken(c, t, "alice", &info);
  EXPECT_NE(Segment(*again, 1)["nonce"], claims["nonce"]);
}

TEST(CreateLdapToken, AudienceMailAndGroupsEdges) {
  Config c = TokenConfig();
  c.TokenToSign.Audience = "aud-1";
  Manager m;
  UserInfo noMail{{}, {}};
  auto token = m.CreateLdapToken(c, Time{}, "bob", &noMail);
  ASSERT_TRUE(token.has_value());
  auto claims = Segment(*token, 1);
  EXPECT_EQ(claims["aud"], "aud-1");
  EXPECT_EQ(claims["custom_claims"].dump(), R"([{"name":"users","values":["bob"]},{"name":"groups","values":[]}])");
  int64_t now = Time::Now().UnixSeconds();
  EXPECT_NEAR(claims["exp"].get<int64_t>(), now + 60, 2);

  auto none = m.CreateLdapToken(TokenConfig(), Time{}, "bob", nullptr);
  ASSERT_TRUE(none.has_value());
  auto noneClaims = Segment(*none, 1);
  EXPECT_FALSE(noneClaims.contains("aud"));
  EXPECT_EQ(noneClaims["custom_claims"][1].dump(), R"({"name":"groups","values":null})");

  Config noKey = TokenConfig();
  noKey.TokenToSign.SigningKey = jwt::Key();
  auto err = m.CreateLdapToken(noKey, Time{}, "bob", nullptr);
  ASSERT_FALSE(err.has_value());
  EXPECT_EQ(err.error().Message(), "unable to sign LDAP token - private key is nil");
}

}  // namespace
}  // namespace morvelin::remote::ldap
