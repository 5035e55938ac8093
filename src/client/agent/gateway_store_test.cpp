/*
 * Runs ProxyClient against a fake gateway and checks both directions: the bodies that the gateway
 * recorded and the values or errors made from its replies. The fixture uses the real token
 * provider, so relay logins take place and can be counted. Tests change the fake's answers between
 * fetches on the same store, which makes the order of statements within a test matter. The
 * PostJSON test works without the store and needs no login.
 */
#include "client/agent/gateway_store.h"

#include <gtest/gtest.h>

#include "client/agent/renderer.h"
#include "core/json.h"
#include "fake/gateway/fake_gateway.h"

namespace morvelin::agent {
namespace {

using namespace std::chrono_literals;

// gtest builds a new fixture for each test, so recorded requests and the login count start afresh.
class GatewayStore : public ::testing::Test {
 protected:
  void SetUp() override {
    gw_ = fake::FakeGateway::Start();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use gw_ and
    // store_ without checking them.
    ASSERT_TRUE(gw_);
    gw_->AnswerRelayLogins("tok-1");
    // Filled by position: access type, id, key, K8s config name, gateway URL. All five are
    // strings, so reordering the struct's fields would still compile and mix them up.
    AuthConfig auth{"access_key", "p-1", "k", "", gw_->BaseUrl()};
    auto tokens = NewCurlTokenProviderFromConfig(auth);
    ASSERT_TRUE(tokens);
    // A trailing "/" on the base URL gives no "//" in the request path.
    store_ = std::make_unique<ProxyClient>(gw_->BaseUrl() + "//", *tokens);
  }

  // Gives the latest body sent to the path, so read it before the next fetch to that path. No
  // request at all is recorded as a failure; a body that is not a JSON object gives an empty map.
  AnyMap lastBody(const std::string& path) {
    auto sent = gw_->Requests("POST", path);
    EXPECT_FALSE(sent.empty()) << path;
    if (sent.empty()) return {};
    auto any = json::ParseAny(sent.back().body);
    return any && any->As<AnyMap>() ? *any->As<AnyMap>() : AnyMap{};
  }

  // Builds a new context on each use, so every fetch gets its own ten seconds.
  Context ctx() const { return Context::Background().WithTimeout(Seconds(10)); }

  // Declared before store_ so that it is destroyed after it: the gateway still exists while the
  // store waits for its calls in flight.
  std::unique_ptr<fake::FakeGateway> gw_;
  std::unique_ptr<ProxyClient> store_;
};

TEST_F(GatewayStore, SendsTheBodiesOfEachFetch) {
  gw_->SetAgentSecret("/s", "v1");
  gw_->SetAgentRotatedSecret("/r", "u", "p");
  auto s = store_->GetSecretValue(ctx(), "/s");
  ASSERT_TRUE(s) << s.error().Message();
  EXPECT_EQ(*s, R"({"Value":"v1"})");
  auto sb = lastBody("/v2/get-secret-value");
  ASSERT_TRUE(sb["names"].As<AnyList>());
  EXPECT_EQ(*sb["names"].As<AnyList>()->at(0).As<std::string>(), "/s");
  EXPECT_EQ(*sb["token"].As<std::string>(), "tok-1");
  // The store was given a base URL ending in "//"; the exact target shows that none of it reached
  // the request.
  EXPECT_EQ(gw_->Requests("POST", "/v2/get-secret-value").back().target, "/v2/get-secret-value");

  auto r = store_->GetRotatedSecretValue(ctx(), "/r");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Username, "u");
  EXPECT_EQ(r->Password, "p");
  EXPECT_EQ(*lastBody("/v2/get-rotated-secret-value")["names"].As<std::string>(), "/r");

  ASSERT_TRUE(store_->GetSSHCertificate(ctx(), "/ssh", "ubuntu", "ssh-rsa AAA", 3600));
  auto ssh = lastBody("/v2/get-ssh-certificate");
  // JSON numbers are read back as double. The PKI ttl below is compared as a string because it is
  // sent as text.
  EXPECT_EQ(*ssh["ttl"].As<double>(), 3600);
  EXPECT_EQ(*ssh["public-key-data"].As<std::string>(), "ssh-rsa AAA");
  EXPECT_EQ(*ssh["cert-username"].As<std::string>(), "ubuntu");
  // With no key and a ttl of 0 the fields must be absent, not empty or zero.
  ASSERT_TRUE(store_->GetSSHCertificate(ctx(), "/ssh", "ubuntu", "", 0));
  EXPECT_FALSE(lastBody("/v2/get-ssh-certificate").contains("ttl"));
  EXPECT_FALSE(lastBody("/v2/get-ssh-certificate").contains("public-key-data"));

  auto pki = store_->GetPKICertificate(ctx(), "/pki", "KEY", "CSR", 3600);
  ASSERT_TRUE(pki);
  EXPECT_EQ(*pki, "cert of /pki");
  auto pb = lastBody("/v2/get-pki-certificate");
  EXPECT_EQ(*pb["ttl"].As<std::string>(), "3600");
  // The base64 forms of "KEY" and, on the next line, "CSR".
  EXPECT_EQ(*pb["key-data-base64"].As<std::string>(), "S0VZ");
  EXPECT_EQ(*pb["csr-data-base64"].As<std::string>(), "Q1NS");
  ASSERT_TRUE(store_->GetPKICertificate(ctx(), "/pki", "", "", 0));
  for (const char* k : {"ttl", "key-data-base64", "csr-data-base64"})
    EXPECT_FALSE(lastBody("/v2/get-pki-certificate").contains(k)) << k;

  // One relay login per fetch.
  EXPECT_EQ(gw_->RelayLogins(), 6);
}

// The rows follow the order in which the store tests a reply. The null row shows the whole object
// coming back, with its "value" key still in it.
TEST_F(GatewayStore, ReadsDynamicRepliesInOrder) {
  struct Case {
    const char* reply;
    const char* want;  // %v of the value, or the error
    bool ok;
  } cases[] = {
      {R"({"user":"a","password":"b"})", "map[password:b user:a]", true},
      {R"({"value":null,"user":"a"})", "map[user:a value:<nil>]", true},
      {R"({"value":{"user":"a"}})", "map[user:a]", true},
      {R"({"value":"{\"user\":\"a\"}"})", "map[user:a]", true},
      {R"({"value":""})", "dynamic secret value is empty", false},
      {R"({"value":"[1]"})", "failed to parse dynamic secret value payload: json: cannot unmarshal array", false},
      {R"({"value":7})", "unexpected dynamic secret value type: float64", false},
      {R"({"error":"producer down","value":{}})", "failed to get dynamic secret value: producer down", false},
      {R"("text")", "failed to parse dynamic secret value response: json: cannot unmarshal string", false},
      {"not json", "failed to parse dynamic secret value response: ", false},
  };
  // 100000 nested arrays must end in an ordinary parse error and not exhaust the stack.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  gw_->SetAgentDynamicReply("/d", deep);
  auto nested = store_->GetDynamicSecretValue(ctx(), "/d");
  ASSERT_FALSE(nested);
  EXPECT_TRUE(nested.error().Message().starts_with("failed to parse dynamic secret value response: "))
      << nested.error().Message().substr(0, 200);
  gw_->SetAgentSecret("/s", "v");
  gw_->Server().Route("POST", "/v2/get-secret-value", fake::Reply::Json(200, deep));
  // This reply is decoded by json::Unmarshal into a map of strings, so it tries the depth on
  // another route than the ParseAny call above.
  auto nestedSecret = store_->GetSecretValue(ctx(), "/s");
  ASSERT_FALSE(nestedSecret);
  EXPECT_TRUE(nestedSecret.error().Message().starts_with("failed to parse secret value response: "))
      << nestedSecret.error().Message().substr(0, 200);
  for (const auto& c : cases) {
    gw_->SetAgentDynamicReply("/d", c.reply);
    auto v = store_->GetDynamicSecretValue(ctx(), "/d");
    if (c.ok) {
      ASSERT_TRUE(v) << c.reply << ": " << v.error().Message();
      // V prints map keys in sorted order, so "password" comes before "user" although the reply
      // has them the other way round.
      EXPECT_EQ(V(Any::Of(*v)), c.want) << c.reply;
    } else {
      ASSERT_FALSE(v) << c.reply;
      // Only the start is compared, since the parser's own text may follow it.
      EXPECT_TRUE(v.error().Message().starts_with(c.want)) << c.reply << ": " << v.error().Message();
    }
  }
}

TEST_F(GatewayStore, FailuresOfTheGatewayAndTheLogin) {
  // A reply without the requested name fails rather than writing "".
  auto absent = store_->GetSecretValue(ctx(), "/nope");
  ASSERT_FALSE(absent);
  // Searches for the name with its quotation marks, as Q writes it into the message.
  EXPECT_NE(absent.error().Message().find("\"/nope\""), std::string::npos) << absent.error().Message();

  // 502 then 200: the request layer's retries carry it.
  gw_->SetAgentSecret("/s", "v");
  gw_->SetAgentFault("/v2/get-secret-value", {.failures = 1, .failureStatus = 502});
  auto retried = store_->GetSecretValue(ctx(), "/s");
  ASSERT_TRUE(retried) << retried.error().Message();

  // A gateway that does not answer in time (it holds the answer until the
  // client leaves) fails the fetch at the deadline.
  gw_->SetAgentFault("/v2/get-secret-value", {.delay = std::chrono::hours(24)});
  // Uses its own short deadline instead of ctx(). The answer is held for 24 hours, so only the 300
  // ms can end this fetch.
  auto slow = store_->GetSecretValue(Context::Background().WithTimeout(Milliseconds(300)), "/s");
  ASSERT_FALSE(slow);
  EXPECT_NE(slow.error().Message().find("context deadline exceeded"), std::string::npos) << slow.error().Message();

  // A refused login stops the fetch before the data request.
  gw_->SetRelay([](const AnyMap&) { return fake::FakeGateway::Failure("failure", "bad creds"); });
  // Counted before the fetch, so the comparison at the end proves that no data request followed
  // the refused login.
  size_t before = gw_->Requests("POST", "/v2/get-rotated-secret-value").size();
  auto login = store_->GetRotatedSecretValue(ctx(), "/r");
  ASSERT_FALSE(login);
  // The prefix shows both layers: the first part is added by call(), the second by the token
  // function.
  EXPECT_TRUE(login.error().Message().starts_with("failed to get token: failed to get credentials from curl proxy: "))
      << login.error().Message();
  EXPECT_EQ(gw_->Requests("POST", "/v2/get-rotated-secret-value").size(), before);
}

TEST(PostJSON, JoinsWithOneSlashAndReportsThePath) {
  auto gw = fake::FakeGateway::Start();
  gw->Server().Route("POST", "/v2/x", fake::Reply::Json(404, R"({"error":"no"})"));
  // "///" and "/v2/x" must still meet in a single slash, or the request would not be found under
  // "/v2/x" below.
  auto r = PostJSON(Context::Background(), gw->BaseUrl() + "///", "/v2/x", {}, "morvelin-agent", 200);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("request to /v2/x failed: ")) << r.error().Message();
  auto sent = gw->Requests("POST", "/v2/x");
  // Exactly one request: a 404 is reported at once and not retried.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, "{}");
  EXPECT_EQ(sent[0].Header("Morvelinclienttype"), "morvelin-agent");
  // Fails while the URL is being split, and the message quotes the joined text, not only the base.
  auto bad = PostJSON(Context::Background(), "no-scheme", "/v2/x", {}, "morvelin-agent", 200);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("failed to parse URL \"no-scheme/v2/x\"")) << bad.error().Message();
}

}  // namespace
}  // namespace morvelin::agent
