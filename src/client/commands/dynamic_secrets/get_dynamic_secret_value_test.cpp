#include "client/commands/dynamic_secrets/get_dynamic_secret_value.h"

#include <gtest/gtest.h>

#include "client/commands/common/local_gateway_testing.h"
#include "client/run_context.h"
#include "core/json.h"
#include "core/urlx.h"

namespace morvelin::commands {
namespace {

TEST(DynamicSecretArgs, PairsAndObjectsMergeAndBadTextsFail) {
  auto merged = parseDynamicSecretArgs({"role_arn=arn1", R"({"username":"u","role_arn":"arn2"})", "  a  =  b "});
  ASSERT_TRUE(merged) << merged.error().Message();
  EXPECT_EQ(json::Marshal(*merged).value_or(""), R"({"a":"b","role_arn":"arn2","username":"u"})");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"foo"}, "invalid input argument 'foo': must be in `key=value` or json object format"},
           {{"=x"}, "invalid input argument '=x': key and value must not be empty"},
           {{"x="}, "invalid input argument 'x=': key and value must not be empty"},
           {{"csr=abc!"}, "csr argument must be in base64"},
           {{R"({"csr":5})"}, "csr must be a string"},
       }) {
    auto r = parseDynamicSecretArgs(c.args);
    ASSERT_FALSE(r) << c.args[0];
    EXPECT_EQ(r.error().Message(), c.err);
  }
  EXPECT_TRUE(parseDynamicSecretArgs({"csr=YWJj"}));
}

TEST(DynamicSecretGetValue, PreRunNormalisesTheNameAndTheTimeout) {
  for (int64_t t : {0, -3}) {
    GetDynamicSecretValueParams p;
    p.DynamicSecretName = "db";
    p.TimeoutSec = t;
    ASSERT_TRUE(p.preRun());
    EXPECT_EQ(p.DynamicSecretName, "/db");
    EXPECT_EQ(p.TimeoutSec, 15);
  }
  GetDynamicSecretValueParams bad;
  bad.Arguments = {"foo"};
  auto r = bad.preRun();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("invalid arguments: invalid input argument 'foo'")) << r.error().Message();
}

std::string tokenExpiringIn(int64_t now, int64_t seconds) {
  return urlx::Base64RawURLEncode(R"({"alg":"none"})") + "." +
         urlx::Base64RawURLEncode(R"({"exp":)" + std::to_string(now + seconds) + "}") + ".sig";
}

TEST(DynamicSecretGetValue, KeptKubernetesCredentialsAreChecked) {
  const int64_t now = 1'700'000'000;
  auto creds = [](const std::string& token) { return R"({"status":{"token":")" + token + R"("}})"; };
  EXPECT_TRUE(checkCachedK8sCreds(creds(tokenExpiringIn(now, 61)), now));
  struct Case {
    std::string json;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {"not json", "failed to parse response"},
           {creds(""), "cannot locate token in cached creds"},
           {creds("tok-123"), "failed to decode token"},
           {creds(tokenExpiringIn(now, 59)), "k8s token does not live long enough"},
           {creds(tokenExpiringIn(now, -10)), "failed to validate token: "},
       }) {
    auto r = checkCachedK8sCreds(c.json, now);
    ASSERT_FALSE(r) << c.json;
    EXPECT_TRUE(r.error().Message().starts_with(c.err)) << r.error().Message();
  }
  EXPECT_EQ(k8sCacheFileName("/prod/k8s", "", ""), "_prod_k8s__.cache");
  EXPECT_EQ(k8sCacheFileName("/a", "t/1", "h"), "_a_t_1_h.cache");
}

TEST(DynamicSecretGetValue, TheGatewayCacheIdentifierSortsTheSetParameters) {
  GetDynamicSecretValueParams p;
  p.DynamicSecretName = "/db";
  p.ProfileName = "dev";
  auto id = p.BuildIdForCache("dynamic-secret-get-value");
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(*id, "--profile,--timeout,15,dev,dynamic-secret-get-value,itemName=/db");
  p.DynamicSecretName = "db";
  p.Arguments = {"a=1", "b=2"};
  p.Host = "h";
  p.Json = true;
  EXPECT_EQ(*p.BuildIdForCache("x"), "--args,--host,--profile,--timeout,15,[a=1 b=2],dev,h,itemName=/db,x");
}

// In relay context the gateway's proxy is asked first; its failures fall
// back to the platform client.
class RelayedGetValue : public testing::LocalGatewayTest {
 protected:
  struct Client : client::testing::FakeClient {
    int calls = 0;
    Result<types::GetDynamicSecretValueOutput> GetDynamicSecretValue(const types::GetDynamicSecretValueInput&) override {
      calls++;
      types::GetDynamicSecretValueOutput out;
      out.Value = R"({"from":"platform"})";
      return out;
    }
  };
  Result<AnyMap> Get() {
    GetDynamicSecretValueParams p;
    p.DynamicSecretName = "/db";
    p.Arguments = {"username=u"};
    EXPECT_TRUE(p.preRun());
    return p.getDynamicSecretValue(client::RunContext{}, &sdk_, true);
  }
  Client sdk_;
};

TEST_F(RelayedGetValue, TheProxyIsAskedFirstWithEveryQueryValue) {
  server_->Route("GET", "/api/item/dynamic-secret/value",
                 fake::Reply::Json(200, R"({"value":"{\"from\":\"proxy\"}"})"));
  auto v = Get();
  ASSERT_TRUE(v) << v.error().Message();
  EXPECT_EQ(json::Marshal(*v).value_or(""), R"({"from":"proxy"})");
  EXPECT_EQ(sdk_.calls, 0);
  fake::RecordedRequest asked;
  for (const auto& r : server_->Requests())
    if (r.path == "/api/item/dynamic-secret/value") asked = r;
  auto q = [&](const char* key) {
    auto it = asked.query.find(key);
    return it == asked.query.end() || it->second.empty() ? std::string("<absent>") : it->second[0];
  };
  EXPECT_EQ(q("timeout_sec"), "15000000000");
  EXPECT_EQ(q("item_name"), "/db");
  EXPECT_EQ(q("dynamic_secret_val_preparation_data"), R"({"username":"u"})");
  for (const char* key : {"target_name", "host", "dbname"}) EXPECT_TRUE(asked.query.contains(key)) << key;
}

TEST_F(RelayedGetValue, AProxyFailureFallsBackToThePlatform) {
  for (const char* reply : {R"({"error":"busy","value":"{}"})", R"({"value":""})", R"({})", "not json"}) {
    server_->Route("GET", "/api/item/dynamic-secret/value", fake::Reply::Json(200, reply));
    const int before = sdk_.calls;
    auto v = Get();
    ASSERT_TRUE(v) << v.error().Message();
    EXPECT_EQ(json::Marshal(*v).value_or(""), R"({"from":"platform"})") << reply;
    EXPECT_EQ(sdk_.calls, before + 1) << reply;
  }
}

}  // namespace
}  // namespace morvelin::commands
