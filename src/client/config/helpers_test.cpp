/*
 * Checks the shared helpers by their exact output and error texts, so a changed wording or JSON
 * key order fails here. The RSA cases use freshly generated keys and compare them by their base64
 * bodies.
 */
#include "client/config/helpers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "infra/crypto_ex/adapter.h"
#include "infra/morvelin_api/auth/test_keys.h"

namespace morvelin::config {
namespace {

TEST(Helpers, EncryptionContextBytes) {
  // Trimming comes after joining: "a" and " 1 " make "a 1 ", so the inner space stays and only the
  // last one goes.
  EXPECT_EQ(EncryptionContextToBytes({{"b", "2"}, {"a", " 1 "}}), (std::vector<std::string>{"a 1", "b2"}));
  EXPECT_TRUE(EncryptionContextToBytes({}).empty());
}

// The body of a PEM key is the base64 of its DER bytes.
std::string PemBody(const std::string& pem) {
  std::string b64;
  std::istringstream lines(pem);
  for (std::string line; std::getline(lines, line);) {
    // Drops the BEGIN and END lines and joins the rest, as the decoder is given one unbroken
    // string.
    if (!line.starts_with("-----")) b64 += line;
  }
  return b64;
}

TEST(Helpers, RsaPublicKeyFromBase64) {
  const std::string pem = auth::testkeys::NewRsa().publicPem;
  auto key = ExtractRSAPubKey(PemBody(pem));
  ASSERT_TRUE(key) << key.error().Message();
  // A failed conversion becomes an empty body, which can't equal the real one, so it fails the
  // comparison.
  EXPECT_EQ(PemBody(crypto_ex::SharedCryptoAdapter().Rsa()->ConvertPublicKeyToPEM(*key).value_or("")),
            PemBody(pem));

  EXPECT_EQ(ExtractRSAPubKey("not base64!").error().Message().rfind("failed to decode public key value. Error: ", 0),
            0u);
  // Valid base64 whose bytes aren't a key, so the failure comes from the parser and not from the
  // decoder.
  EXPECT_EQ(ExtractRSAPubKey("AAAA").error().Message(), "Unable to parse RSA Public Key. x509: malformed public key");
  // Well-formed key bytes of another algorithm get a message of their own.
  EXPECT_EQ(ExtractRSAPubKey(PemBody(auth::testkeys::NewEc().publicPem)).error().Message(),
            "Public key is not in RSA format");
}

TEST(Helpers, PasswordManagementSecret) {
  auto r = BuildPasswordManagementSecret("pw", {{"username", "u"}, {"pin", "1"}, {"note", "n"}});
  ASSERT_TRUE(r) << r.error().Message();
  // The value is built in a sorted map, so "note" precedes "password" and "pin" whatever the input
  // order; "username" is gone from both texts.
  EXPECT_EQ(r->first, R"({"note":"n","password":"pw","pin":"1"})");
  EXPECT_EQ(r->second, R"({"fields":[{"label":"note"},{"label":"pin"}]})");
  auto bare = BuildPasswordManagementSecret("pw", {});
  EXPECT_EQ(bare->first, R"({"password":"pw"})");
  EXPECT_EQ(bare->second, "");
  EXPECT_EQ(BuildPasswordManagementSecret("", {}).error().Message(),
            "Missing required parameter for password management - password can't be empty");
}

TEST(Helpers, Websites) {
  EXPECT_TRUE(ValidateWebsites({}));
  EXPECT_TRUE(ValidateWebsites({"https://a.example/x"}));
  EXPECT_EQ(ValidateWebsites({"https://a.example", "a.example"}).error().Message(),
            "website a.example is not valid");
}

TEST(Helpers, PrivateKeyFromRelayOutput) {
  EXPECT_EQ(ExtractPrivateKey("PrivateKey:  abc== \n"), "abc==");
  // The second colon makes the whole text unusable, so the result is empty and not "a" or "a:b".
  EXPECT_EQ(ExtractPrivateKey("PrivateKey: a:b"), "");
  EXPECT_EQ(ExtractPrivateKey("Key: abc"), "");
  std::smatch m;
  std::string text = "created kc-0123456789abcdef0123456789ABCDEF ok";
  // The id is found inside a longer sentence, which needs regex_search; regex_match would demand
  // that the whole text be the id.
  ASSERT_TRUE(std::regex_search(text, m, kmipClientIDPattern()));
  EXPECT_EQ(m[1], "kc-0123456789abcdef0123456789ABCDEF");
}

}  // namespace
}  // namespace morvelin::config
