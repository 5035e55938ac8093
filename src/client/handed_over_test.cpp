#include "client/handed_over.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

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
    EXPECT_TRUE(it->second) << e.path << " hands over no secret";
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
      {"uid-generate-token", R"({"token":"u-abc"})", false, ""},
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
      {"uid-generate-token", R"(["Token: u-abc"])", false, ""},
      {"uid-generate-token", R"(["u-abc"])", false, ""},
      {"uid-create-child-token", R"(["Child Token: u-abc\n"])", false, ""},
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
      {"auth-method create api-key", R"({"access_id":"p-1","access_key":"k"})", false, ""},
      {"auth-method create api-key", R"({"access_id":"p-1"})", false, "the reply holds no access key"},
      {"auth-method create aws-iam", R"({"name":"/a"})", false, "the reply holds no access id"},
      // A PEM text keeps its line breaks; a blank one holds nothing.
      {"kmip-create-client", R"({"key":"-----BEGIN-----\nk\n","certificate":"c\r\n"})", false, ""},
      {"kmip-create-client", R"({"key":" \n","certificate":"c"})", false, "the reply holds no client key"},
      {"kmip-create-client", R"({"key":"k"})", false, "the reply holds no client certificate"},
      {"kmip-create-client", R"({"key":"k\u0000","certificate":"c"})", false, "the reply holds no client key"},
      // Optional members are due only when the run asked for them.
      {"share-item", R"({"sharing_url":"u"})", false, ""},
      {"share-item", R"({"sharing_url":"u"})", true, "the reply holds no shareable token"},
      {"auth-method create k8s", R"({"access_id":"p-1"})", false, ""},
      {"auth-method create k8s", R"({"access_id":"p-1"})", true, "the reply holds no private key"},
      {"auth-method update oci", "{}", true, ""},
      {"gen-customer-fragment", R"({"customer_fragments":[{"id":"1","value":"v"}]})", false, ""},
      {"gen-customer-fragment", R"({"customer_fragments":[]})", false, "the reply holds no customer fragment"},
      {"gen-customer-fragment", R"({"customer_fragments":[{"id":"1","value":""}]})", false,
       "the reply holds no customer fragment"},
      {"list-items", "{}", false, "the command list-items names nothing it hands over"},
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

}  // namespace
}  // namespace morvelin::client
