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

// Every command of the registry, by path, and whether it hands over a
// secret.
void walk(const CmdFactoryMap& m, const std::string& prefix, std::map<std::string, bool>& seen) {
  for (const auto& [word, e] : m) {
    if (e.CmdRunner) {
      auto r = e.CmdRunner();
      if (r && r->AsRunnerCommand() != nullptr)
        seen[prefix + word] = dynamic_cast<HandsOverSecret*>(r.get()) != nullptr;
    }
    if (e.SubCmd) walk(*e.SubCmd, prefix + word + " ", seen);
  }
}

// What a command hands over is named for each one that hands over a
// secret, and only for such a command: a command left out would succeed
// on a reply without its secret.
TEST(HandedOver, EveryCommandThatHandsOverASecretNamesWhatItHandsOver) {
  std::map<std::string, bool> commands;
  walk(GlobalRegistry().Entries(), "", commands);
  ASSERT_GT(commands.size(), 100u);
  int handing = 0;
  for (const auto& [path, handsOver] : commands) {
    if (!handsOver) continue;
    ++handing;
    EXPECT_NE(HandedOverEntryOf(path), nullptr) << path << " hands over a secret and names nothing it hands over";
  }
  EXPECT_GT(handing, 20);
  for (const HandedOverEntry& e : HandedOverEntries()) {
    auto it = commands.find(std::string(e.path));
    ASSERT_NE(it, commands.end()) << e.path << " is no command's path";
    // A command that hands over no secret is named for what its reply must
    // hold (a value, credentials, a certificate, fragments).
    if (!it->second) {
      EXPECT_FALSE(e.fields.empty()) << e.path << " is named for nothing";
    }
  }
}

Any parsed(const std::string& text) { return json::ParseAny(text).value_or(Any()); }

TEST(HandedOver, WhatARecordMustHold) {
  struct Case {
    std::string path, record;
    bool optionalDue;
    std::string error;  // "" when it holds what it hands over
  };
  const std::vector<Case> cases = {
      {"uid-generate-token", R"({"token":"u-YWJj"})", false, ""},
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
      {"uid-generate-token", R"(["Token: u-YWJj"])", false, ""},
      {"uid-generate-token", R"(["u-YWJj"])", false, ""},
      {"uid-create-child-token", R"(["Child Token: u-YWJj\n"])", false, ""},
      {"uid-rotate-token", R"(["ROTATED TOKEN: [u-YWJj]"])", false, ""},
      {"uid-generate-token", R"(["Token: "])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Token:"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Token: u-a\u001bb"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["the token was generated"])", false, "the reply holds no token"},
      {"reset-access-key", R"(["- Access Key: "])", false, "the reply holds no access key"},
      {"reset-access-key", R"(["- Access Key: a2V5"])", false, ""},
      {"kmip-create-client", R"(["Client ID: 1", "Client Key:", "-----BEGIN KEY-----", "azE=", "-----END KEY-----"])",
       false, ""},
      {"kmip-create-client", R"(["Client ID: 1", "Client Key:", "-----BEGIN KEY-----", "-----END KEY-----"])", false,
       "the reply holds no client key"},
      {"gen-customer-fragment", R"(["WARNING: back it up", "{", "\"customer_fragments\": [{\"value\": \"v\"}]", "}"])",
       false, ""},
      {"gen-customer-fragment", R"(["WARNING: back it up", "{\"customer_fragments\": []}"])", false,
       "the reply holds no customer fragment"},
      {"uid-generate-token", R"([42])", false, "the reply holds no token"},
      {"auth-method create api-key", R"({"access_id":"p-abcdef123456","access_key":"a2V5"})", false, ""},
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
      {"list-items", "{}", false, "the command list-items names nothing it hands over"},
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
      {"uid-generate-token", R"(["Token: u-YWJj and more"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Token:u-YWJj"])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Child Token: u-YWJjZA=="])", false, "the reply holds no token"},
      {"uid-generate-token", R"(["Access Key: u-YWJjZA=="])", false, "the reply holds no token"},
      {"uid-create-child-token", R"(["Warning: deprecated", "Child Token: "])", false, "the reply holds no token"},
      {"uid-create-child-token", R"(["Child Token: <nil>"])", false, "the reply holds no token"},
      {"reset-access-key", R"(["Success"])", false, "the reply holds no access key"},
      {"reset-access-key", R"(["- Access Key: - Access ID: p-abcdef123456"])", false, "the reply holds no access key"},
      {"reset-access-key", R"(["a2V5"])", false, "the reply holds no access key"},
      {"create-auth-method", R"(["- Access ID: p-abcdef123456", "- Access Key: a2V5"])", false, ""},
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
      {"get-rotated-secret-value", R"({"value":{"password":" "}})", false, ""},
      {"get-rotated-secret-value", R"(["ok"])", false, ""},
      {"get-rotated-secret-value", R"([" "])", false, ""},
      {"get-rotated-secret-value", "null", false, "the reply holds no value"},
      {"get-rotated-secret-value", "{}", false, "the reply holds no value"},
      {"get-rotated-secret-value", "[]", false, "the reply holds no value"},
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
      {"a token", "uid-generate-token", Any::Of(TypedToken{.Token = "u-YWJj"}), ""},
      {"an empty token, left out", "uid-generate-token", Any::Of(TypedToken{}), "the reply holds no token"},
      {"a member never written", "uid-generate-token", Any::Of(TypedToken{.Shadow = "u-YWJj"}),
       "the reply holds no token"},
      // The record could not be written as JSON text; its token is still
      // what it holds.
      {"a member no JSON text can hold beside the token", "uid-generate-token",
       Any::Of(TypedToken{.Token = "u-YWJj", .Ratio = std::numeric_limits<double>::quiet_NaN()}), ""},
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
