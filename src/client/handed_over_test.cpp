#include "client/handed_over.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/interfaces.h"
#include "client/registry.h"
#include "core/json.h"

namespace morvelin::client {
namespace {

Any parsed(const std::string& text) { return json::ParseAny(text).value_or(Any()); }

TEST(HandedOver, WhatARecordMustHold) {
  struct Case {
    std::string path, record;
    bool optionalDue;
    std::string error;  // "" when it holds what it hands over
  };
  const std::vector<Case> cases = {
      {"uid-generate-token", R"({"token":"u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})", false, ""},
      {"uid-generate-token", R"({"token":""})", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":null})", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":42})", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":"u-a\u001bb"})", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":"u-a\nb"})", false, "the reply holds no token"},
      {"uid-generate-token", "{}", false, "the reply holds no token"},
      {"uid-generate-token", "null", false, "the reply holds no token"},
      {"uid-generate-token", R"("u-abc")", false, "the reply holds no token"},
      {"uid-generate-token", "[]", false, "the reply holds no token"},
      {"uid-generate-token", R"(["", " "])", false, "the reply holds no token"},
      // The lines a gateway printed name no member: a line carries a value
      // of the member's shape, after its label or bare.
      {"uid-generate-token", R"(["Token: u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"])", false, ""},
      {"uid-generate-token", R"(["u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"])", false, ""},
      {"uid-create-child-token", R"(["Child Token: u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"])", false, ""},
      {"uid-rotate-token", R"(["ROTATED TOKEN: [u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA]"])", false, ""},
      {"uid-generate-token", R"(["Token: "])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Token:"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Token: u-a\u001bb"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["the token was generated"])", false, "the reply holds no token"},
      {"reset-access-key", R"(["- Access Key: "])", false, "the reply holds no access key"},
      {"reset-access-key", R"(["- Access Key: a2V5QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE="])", false, ""},
      {"kmip-create-client", R"(["Client ID: 1", "Client Key:", "-----BEGIN KEY-----", "azE=", "-----END KEY-----"])",
       false, ""},
      {"kmip-create-client", R"(["Client ID: 1", "Client Key:", "-----BEGIN KEY-----", "-----END KEY-----"])", false,
       "the reply holds no client key"},
      {"gen-customer-fragment", R"(["WARNING: back it up", "{", "\"customer_fragments\": [{\"value\": \"v\"}]", "}"])",
       false, ""},
      {"gen-customer-fragment", R"(["WARNING: back it up", "{\"customer_fragments\": []}"])", false,
       "the reply holds no customer fragment"},
      {"uid-generate-token", R"([42])", false, "the reply holds no token"},
      {"auth-method create api-key", R"({"access_id":"p-abcdef123456","access_key":"a2V5QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE="})", false, ""},
      {"auth-method create api-key", R"({"access_id":"p-abcdef123456"})", false, "the reply holds no access key"},
      {"auth-method create aws-iam", R"({"name":"/a"})", false, "the reply holds no access id"},
      // A PEM text keeps its line breaks; a blank one holds nothing.
      {"kmip-create-client", R"({"key":"-----BEGIN-----\nk\n","certificate":"c\r\n"})", false, ""},
      {"kmip-create-client", R"({"key":" \n","certificate":"c"})", false, "the reply holds no client key"},
      {"kmip-create-client", R"({"key":"k"})", false, "the reply holds no client certificate"},
      {"kmip-create-client", R"({"key":"k\u0000","certificate":"c"})", false, "the reply holds no client key"},
      // Optional members are due only when the run asked for them.
      {"share-item", R"({"sharing_url":"u"})", false, ""},
      {"share-item", R"({"sharing_url":"u"})", true, "the reply holds no shareable token"},
      {"auth-method create k8s", R"({"access_id":"p-abcdef123456"})", false, ""},
      {"auth-method create k8s", R"({"access_id":"p-abcdef123456"})", true, "the reply holds no private key"},
      {"auth-method update oci", "{}", true, ""},
      {"gen-customer-fragment", R"({"customer_fragments":[{"id":"1","value":"v"}]})", false, ""},
      {"gen-customer-fragment", R"({"customer_fragments":[]})", false, "the reply holds no customer fragment"},
      {"gen-customer-fragment", R"({"customer_fragments":[{"id":"1","value":""}]})", false,
       "the reply holds no customer fragment"},
      {"list-items", "{}", false, ""},
      {"no-such-command", "{}", false, "the command no-such-command names nothing it hands over"},
      // A value of its field's form: no blank (Unicode's too), no word
      // that stands for none, no lone prefix, no word of another form.
      {"uid-generate-token", R"({"token":" "})", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":"\u00a0\u3000"})", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":"u-"})", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":"u-YW Jj"})", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":"p-abcdef123456"})", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":"null"})", false, "the reply holds no token"},
      {"auth-method create aws-iam", R"({"access_id":"p-"})", false, "the reply holds no access id"},
      {"auth-method create aws-iam", R"({"access_id":"p-abc"})", false, "the reply holds no access id"},
      {"auth-method create aws-iam", R"({"access_id":"p-abcdef12345678"})", false, ""},
      {"reset-access-key", R"({"access_key":"true"})", false, "the reply holds no access key"},
      {"reset-access-key", R"({"access_key":"x"})", false, "the reply holds no access key"},
      // 33 bytes: longer than an API key's scalar.
      {"reset-access-key", R"({"access_key":"QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"})", false,
       "the reply holds no access key"},
      {"reset-access-key", R"({"access_key":"QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE="})", false, ""},
      {"rotate-oidc-client-secret", R"({"new_secret":"undefined"})", false, "the reply holds no client secret"},
      {"rotate-oidc-client-secret", R"({"new_secret":"\u200b"})", false, "the reply holds no client secret"},
      {"rotate-oidc-client-secret", R"({"new_secret":"0f3c9a"})", false, ""},
      // A command that prints its record as JSON hands it over as JSON lines.
      {"rotate-oidc-client-secret", R"(["{", "  \"new_secret\": \"0f3c9a\"", "}"])", false, ""},
      {"rotate-oidc-client-secret", R"(["0f3c9a"])", false, "the reply holds no client secret"},
      {"share-item", R"({"s_token":"s-"})", true, "the reply holds no shareable token"},
      {"share-item", R"({"s_token":"s-YWJj"})", true, ""},
      // The value after the field's own label, alone.
      {"uid-generate-token", R"(["ok"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Token: null"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Token: u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA and more"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Token:u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Child Token: u-YWJjZA=="])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Access Key: u-YWJjZA=="])", false, "the reply holds no token"},
      {"uid-create-child-token", R"(["Warning: deprecated", "Child Token: "])", false, "the reply holds no token"},
      {"uid-create-child-token", R"(["Child Token: <nil>"])", false, "the reply holds no token"},
      {"reset-access-key", R"(["Success"])", false, "the reply holds no access key"},
      {"reset-access-key", R"(["- Access Key: - Access ID: p-abcdef123456"])", false, "the reply holds no access key"},
      {"reset-access-key", R"(["a2V5"])", false, "the reply holds no access key"},
      {"create-auth-method", R"(["- Access ID: p-abcdef123456", "- Access Key: a2V5QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE="])", false, ""},
      {"create-auth-method", R"(["p-abcdef123456", "- Access Key: []"])", false, "the reply holds no access key"},
      {"uid-rotate-token", R"(["ROTATED TOKEN: []"])", false, "the reply holds no token"},
      // A certificate is a PEM block; a pending one's display id stands in.
      {"get-pki-certificate", R"({"data":"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"})",
       false, ""},
      {"get-pki-certificate", R"({"cert_display_id":"d1"})", false, ""},
      {"get-pki-certificate", R"({"data":"ok"})", false, "the reply holds no certificate"},
      {"get-pki-certificate", R"({"data":" "})", false, "the reply holds no certificate"},
      {"get-pki-certificate", R"({"data":"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----"})", false,
       "the reply holds no certificate"},
      {"get-pki-certificate", R"({"data":"-----BEGIN CERTIFICATE-----"})", false,
       "the reply holds no certificate"},
      {"get-pki-certificate", R"({"cert_display_id":" "})", false, "the reply holds no certificate"},
      {"get-pki-certificate", R"({"data":"","cert_display_id":"d1"})", false, ""},
      {"get-pki-certificate", R"({"data":null,"cert_display_id":"d1"})", false, ""},
      {"get-pki-certificate", R"({"data":"ok","cert_display_id":"d1"})", false, "the reply holds no certificate"},
      {"get-pki-certificate", R"({"data":7,"cert_display_id":"d1"})", false, "the reply holds no certificate"},
      {"get-pki-certificate", "{}", false, "the reply holds no certificate"},
      {"get-ssh-certificate", R"({"data":"ssh-rsa-cert-v01@openssh.com AAAAHHNzaA== u"})", false, ""},
      {"get-ssh-certificate", R"({"data":"ssh-ed25519-cert-v01@openssh.com AAAA\n"})", false, ""},
      {"get-ssh-certificate", R"({"data":""})", false, "the reply holds no certificate"},
      {"get-ssh-certificate", R"({"data":"ok"})", false, "the reply holds no certificate"},
      {"get-ssh-certificate", R"({"data":"-cert-v01@openssh.com AAAA"})", false,
       "the reply holds no certificate"},
      {"get-ssh-certificate", R"({"data":"ssh-rsa-cert-v01@openssh.com "})", false,
       "the reply holds no certificate"},
      {"get-ssh-certificate", R"({"data":"ssh-rsa AAAAHHNzaA=="})", false, "the reply holds no certificate"},
      {"get-ssh-certificate", "{}", false, "the reply holds no certificate"},
      // Credentials: something that is neither blank nor a status word.
      {"get-dynamic-secret-value", R"({"user":"u1","password":"p"})", false, ""},
      {"get-dynamic-secret-value", R"(["user: u1"])", false, ""},
      {"get-dynamic-secret-value", "{}", false, "the reply holds no credentials"},
      {"get-dynamic-secret-value", "null", false, "the reply holds no credentials"},
      {"get-dynamic-secret-value", R"(["ok"])", false, "the reply holds no credentials"},
      {"get-dynamic-secret-value", R"([" "])", false, "the reply holds no credentials"},
      {"get-dynamic-secret-value", R"({"user":null,"password":" "})", false,
       "the reply holds no credentials"},
      {"get-dynamic-secret-value", "[]", false, "the reply holds no credentials"},
      // Issued credentials are listed as records with an id; none is an empty list.
      {"dynamic-secret tmp-creds get", R"([{"id":"t1","access_id":"p-abcdef123456"}])", false, ""},
      {"dynamic-secret tmp-creds get", "[]", false, ""},
      {"dynamic-secret tmp-creds get", "{}", false, "the reply holds no credentials"},
      {"dynamic-secret tmp-creds get", "null", false, "the reply holds no credentials"},
      {"dynamic-secret tmp-creds get", R"(["ok"])", false, "the reply holds no credentials"},
      {"dynamic-secret tmp-creds get", R"([{"id":" "}])", false, "the reply holds no credentials"},
      // A value is any text that is there.
      {"get-rotated-secret-value", R"({"value":{"password":"pw-Kx7Rq2"}})", false, ""},
      {"get-rotated-secret-value", R"({"value":{"password":" "}})", false, "the reply holds no value"},
      {"get-rotated-secret-value", R"({"result":"ok"})", false, "the reply holds no value"},
      {"get-rotated-secret-value", R"(["ok"])", false, "the reply holds no value"},
      {"get-rotated-secret-value", R"([" "])", false, "the reply holds no value"},
      {"get-rotated-secret-value", "null", false, "the reply holds no value"},
      {"get-rotated-secret-value", "{}", false, "the reply holds no value"},
      {"get-rotated-secret-value", "[]", false, "the reply holds no value"},
      // A token and an access key of the platform's length: a token is "u-"
      // and 60 characters; a key the base64 of 28 to 32 bytes, none of them
      // a leading zero.
      {"uid-generate-token", R"({"token":"u-AA=="})", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Token: u-AA=="])", false, "the reply holds no token"},
      {"uid-generate-token", R"({"token":"u-YWJj"})", false, "the reply holds no token"},
      {"reset-access-key", R"({"access_key":"AAAA"})", false, "the reply holds no access key"},
      {"reset-access-key", R"({"access_key":"a2V5"})", false, "the reply holds no access key"},
      {"reset-access-key", R"({"access_key":"AEFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUE="})", false,
       "the reply holds no access key"},
      // Credentials: a text under a key that names no status; numbers,
      // switches and status words alone are none.
      {"get-dynamic-secret-value", R"({"ok":true})", false, "the reply holds no credentials"},
      {"get-dynamic-secret-value", R"({"status":"success","code":200})", false, "the reply holds no credentials"},
      {"get-dynamic-secret-value", R"({"status":"tmp-user-Hq2"})", false, "the reply holds no credentials"},
      {"get-dynamic-secret-value", R"(["Operation failed"])", false, "the reply holds no credentials"},
      {"get-dynamic-secret-value", R"({"ttl":3600})", false, "the reply holds no credentials"},
      {"get-dynamic-secret-value", R"({"id":"tmp-user-Hq2","ttl":3600})", false, ""},
      {"get-dynamic-secret-value", R"({"creds":[{"password":"p-Wq3"}]})", false, ""},
      // A ciphertext is base64; a plaintext any text that is there (on
      // printed lines more than a status word).
      {"encrypt", R"({"result":"c2VjcmV0"})", false, ""},
      {"encrypt", R"({"result":""})", false, "the reply holds no ciphertext"},
      {"encrypt", R"({"result":"ok"})", false, "the reply holds no ciphertext"},
      {"encrypt", R"({"result":null})", false, "the reply holds no ciphertext"},
      {"encrypt", R"(["c2Vj", "cmV0"])", false, ""},
      {"encrypt", R"(["Operation failed"])", false, "the reply holds no ciphertext"},
      {"decrypt", R"({"result":"ok"})", false, ""},
      {"decrypt", R"({"result":""})", false, ""},
      {"decrypt", R"({"result":null})", false, "the reply holds no plaintext"},
      {"decrypt", R"({"result":7})", false, "the reply holds no plaintext"},
      {"decrypt", "{}", false, "the reply holds no plaintext"},
      {"decrypt", R"(["the secret words"])", false, ""},
      {"decrypt", R"(["ok"])", false, "the reply holds no plaintext"},
      {"decrypt", R"([" "])", false, "the reply holds no plaintext"},
      // A signature, a CSR, a public key.
      {"sign-pkcs1", R"({"result":"c2lnbmVk"})", false, ""},
      {"sign-pkcs1", R"({"result":"ok"})", false, "the reply holds no signature"},
      {"sign-jwt-with-classic-key", R"({"result":"eyJh.eyJi.c2ln"})", false, ""},
      {"generate-csr", R"({"data":"-----BEGIN CERTIFICATE REQUEST-----\nMIIB\n-----END CERTIFICATE REQUEST-----\n"})",
       false, ""},
      {"generate-csr", R"({"data":"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"})", false,
       "the reply holds no CSR"},
      {"get-rsa-public", R"({"raw":"TUlJQg==","ssh":"ssh-rsa AAAAB3Nz","pem":"-----BEGIN RSA PUBLIC KEY-----\nMIIB\n-----END RSA PUBLIC KEY-----"})",
       false, ""},
      {"get-rsa-public", R"({"raw":"TUlJQg==","ssh":"ssh-rsa AAAAB3Nz"})", false, "the reply holds no PEM public key"},
      // A certificate of its format: a PEM block or the base64 of its DER.
      {"get-certificate-value", R"({"certificate_pem":"MIIB"})", true, "the reply holds no certificate"},
      {"get-certificate-value", R"({"certificate_pem":"MAMCAQE="})", true, "the reply holds no private key"},
      {"gateway-download-customer-fragments", "{}", false, "the reply holds no customer fragment"},
      {"gateway-download-customer-fragments", R"({"customer_fragments":[{"id":"1","value":"v"}]})", false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.record);
    auto held = CheckHandedOver(c.path, parsed(c.record), c.optionalDue);
    if (c.error.empty()) {
      EXPECT_TRUE(held) << held.error().Message();
      continue;
    }
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().Message(), c.error);
    EXPECT_NE(held.error().As<MalformedHandOver>(), nullptr);
  }
}

// A secret's values: each name asked holds one (any text, "" included);
// one name's printed value is any line.
TEST(HandedOver, ValuesByNameHoldEachNameAsked) {
  struct Case {
    std::string record;
    std::vector<std::string> names;
    bool held;
  };
  const std::vector<Case> cases = {
      {R"({"/db/pw":"ok"})", {"/db/pw"}, true},
      {R"({"/db/pw":" "})", {"/db/pw"}, true},
      {R"({"/db/pw":""})", {"/db/pw"}, true},
      {R"({"db/pw":"v"})", {"/db/pw"}, true},
      {R"({"/a":"1","/b":""})", {"/a", "/b"}, true},
      {R"({"/a":"1"})", {"/a", "/b"}, false},
      {R"({"/db/pw":null})", {"/db/pw"}, false},
      {R"({"/other":"v"})", {"/db/pw"}, false},
      {"{}", {"/db/pw"}, false},
      {"null", {"/db/pw"}, false},
      {R"(["ok"])", {"/db/pw"}, true},
      {R"([" "])", {"/db/pw"}, true},
      {"[]", {"/db/pw"}, false},
      {R"(["{", "\"/a\": \"1\"", "}"])", {"/a", "/b"}, false},
      {R"(["{\"/a\": \"1\", \"/b\": \"2\"}"])", {"/a", "/b"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    auto held = CheckHandedOver("get-secret-value", parsed(c.record), false, c.names);
    EXPECT_EQ(held.has_value(), c.held);
    if (!held) {
      EXPECT_EQ(held.error().Message(), "the reply holds no value");
    }
  }
}

// A command's typed record, judged in place as its JSON form shows it.
struct TypedToken {
  std::string Token;
  std::string Shadow;
  double Ratio = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Token", Token, R"(json:"token,omitempty")");
    f("Shadow", Shadow, R"(json:"-")");
    f("Ratio", Ratio, R"(json:"ratio")");
  }
};

struct TypedIssued {
  std::string ID;
  void Reflect(reflect::DeferredFields auto& f) { f("ID", ID, R"(json:"id")"); }
};

TEST(HandedOver, ATypedRecordIsJudgedByItsMembersAsItsJsonFormShowsThem) {
  struct Case {
    const char* what;
    std::string path;
    Any record;
    std::string error;  // "" when it holds what it hands over
  };
  const std::vector<Case> cases = {
      {"a token", "uid-generate-token", Any::Of(TypedToken{.Token = "u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}), ""},
      {"an empty token, left out", "uid-generate-token", Any::Of(TypedToken{}), "the reply holds no token"},
      {"a member never written", "uid-generate-token", Any::Of(TypedToken{.Shadow = "u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}),
       "the reply holds no token"},
      // The record could not be written as JSON text; its token is still
      // what it holds.
      {"a member no JSON text can hold beside the token", "uid-generate-token",
       Any::Of(TypedToken{.Token = "u-YWJjAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", .Ratio = std::numeric_limits<double>::quiet_NaN()}), ""},
      {"issued credentials", "gateway-get-producer-tmp-creds",
       Any::Of(std::vector<TypedIssued>{{.ID = "tmp-1"}}), ""},
      {"a credential without its id", "gateway-get-producer-tmp-creds",
       Any::Of(std::vector<TypedIssued>{{.ID = "tmp-1"}, {}}), "the reply holds no credentials"},
      {"none issued", "gateway-get-producer-tmp-creds", Any::Of(std::vector<TypedIssued>{}), ""},
      {"no list", "gateway-get-producer-tmp-creds", Any::Of(std::optional<std::vector<TypedIssued>>()),
       "the reply holds no credentials"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto held = CheckHandedOver(c.path, c.record, false);
    EXPECT_EQ(held.has_value(), c.error.empty());
    if (!held) {
      EXPECT_EQ(held.error().Message(), c.error);
    }
  }
}

}  // namespace
}  // namespace morvelin::client
