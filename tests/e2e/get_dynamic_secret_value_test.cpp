// Fetching a dynamic secret's value through the real binary against the
// fake platform: the printed value, and the Kubernetes credentials kept in
// the per-user folder and reused while their token lives.
#include <filesystem>
#include <fstream>

#include "road.h"

namespace morvelin::e2e {
namespace {

class GetDynamicSecretValueRoad : public MainRoad {
 protected:
  void SetUp() override {
    const std::string seed = seedDir_.path() + "/seed.json";
    auto k8s = [](const std::string& name, int ttl) {
      return R"({"kind":"item","name":")" + name + R"(","item_type":"DYNAMIC_SECRET","k8s":{"cluster_name":"c",)" +
             R"("cluster_endpoint":"https://c:6443","token_ttl_seconds":)" + std::to_string(ttl) + "}}";
    };
    std::ofstream(seed) << "[" << k8s("/prod/k8s", 3600) << "," << k8s("/prod/short", 30) << ","
                        << R"({"kind":"item","name":"/db","item_type":"DYNAMIC_SECRET",)"
                        << R"("value":{"user":"u1","msg":"Created user\nGroup(s): a\nb"}},)"
                        << R"({"kind":"item","name":"/none","item_type":"DYNAMIC_SECRET","value":{}},)"
                        << R"({"kind":"item","name":"/blank","item_type":"DYNAMIC_SECRET",)"
                        << R"("value":{"user":" "}}])";
    Start({.kfmCount = 3, .seedFile = seed});
  }
  std::string CacheFile(const std::string& file) const {
    return home_.path() + "/.morvelin/.tmp_kubectl_exec_creds/" + file;
  }
  static std::string Token(const std::string& out) {
    auto any = json::ParseAny(out);
    const auto* m = any ? any->As<AnyMap>() : nullptr;
    if (m == nullptr || !m->contains("status")) return "<none: " + out + ">";
    return *m->at("status").As<AnyMap>()->at("token").As<std::string>();
  }
  TempDir seedDir_;
};

TEST_F(GetDynamicSecretValueRoad, TheValuePrintsAsJsonWithGroupListsOnOneLine) {
  auto r = Run({"dynamic-secret", "get-value", "-n", "db", "--timeout", "0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"msg\": \"Created user Group(s): a b\",\n  \"user\": \"u1\"\n}\n");
  auto bad = Run({"dynamic-secret", "get-value", "-n", "/db", "--args", "foo"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("invalid arguments: invalid input argument 'foo'"), std::string::npos) << bad.err;
  // The hidden command is the same.
  EXPECT_EQ(Run({"--help"}).out.find("get-dynamic-secret-value"), std::string::npos);
  EXPECT_EQ(Run({"get-dynamic-secret-value", "-n", "/db"}).out, r.out);
}

// A value that holds no credentials (an empty record, a blank) fails on the
// platform's road as relayed, and prints nothing.
TEST_F(GetDynamicSecretValueRoad, AValueWithoutCredentialsFails) {
  for (const std::string name : {"/none", "/blank"}) {
    for (const std::string command : {"get-dynamic-secret-value", "dynamic-secret"}) {
      SCOPED_TRACE(command + " " + name);
      std::vector<std::string> args = {command};
      if (command == "dynamic-secret") args.push_back("get-value");
      args.insert(args.end(), {"-n", name});
      auto r = Run(args);
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_NE(r.err.find("the reply holds no credentials"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(GetDynamicSecretValueRoad, KubernetesCredentialsAreKeptWhileTheirTokenLives) {
  const std::vector<std::string> cmd{"get-dynamic-secret-value", "--name", "/prod/k8s", "--args", "use_k8s_cache=true"};
  auto first = Run(cmd);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string file = CacheFile("_prod_k8s__.cache");
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(Mode(file), 0600);
  auto second = Run(cmd);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(Token(second.out), Token(first.out)) << "the kept credentials were not used";
  EXPECT_EQ(second.err.find(Token(first.out)), std::string::npos);

  // A kept file that cannot be used gives a fresh fetch, which replaces it.
  std::ofstream(file, std::ios::trunc) << "garbage";
  auto fresh = Run(cmd);
  ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
  EXPECT_NE(Token(fresh.out), Token(first.out));
  EXPECT_NE(ReadAll(file).find(Token(fresh.out)), std::string::npos);

  // A token with under a minute left is fetched again each time.
  const std::vector<std::string> shortCmd{"get-dynamic-secret-value", "-n", "/prod/short", "--args",
                                          "use_k8s_cache=true"};
  auto s1 = Run(shortCmd);
  auto s2 = Run(shortCmd);
  ASSERT_EQ(s2.exitCode, 0) << s2.err;
  EXPECT_NE(Token(s1.out), Token(s2.out));
  EXPECT_NE(ReadAll(CacheFile("_prod_short__.cache")).find(Token(s2.out)), std::string::npos);
}

// (Relay context, which never uses the file, needs a relay token the fake
// platform does not issue; its proxy-first path is tested in client_test.)
TEST_F(GetDynamicSecretValueRoad, OnlyTheTextSwitchUsesTheFile) {
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
           {"--args", R"({"use_k8s_cache":true})"},
       }) {
    std::filesystem::remove_all(home_.path() + "/.morvelin/.tmp_kubectl_exec_creds");
    std::vector<std::string> cmd{"get-dynamic-secret-value", "-n", "/prod/k8s"};
    cmd.insert(cmd.end(), extra.begin(), extra.end());
    auto a = Run(cmd);
    auto b = Run(cmd);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    EXPECT_NE(Token(a.out), Token(b.out)) << extra[1];
    EXPECT_FALSE(std::filesystem::exists(CacheFile("_prod_k8s__.cache"))) << extra[1];
  }
}

}  // namespace
}  // namespace morvelin::e2e
