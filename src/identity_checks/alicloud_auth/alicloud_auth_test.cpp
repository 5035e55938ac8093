/*
 * Tests the proof checks, the ARN split and the full replay. The two table tests call parseToken
 * and parseArn directly and need no server. The FakeAliSts tests run Authenticate against a local
 * TLS server that verifies the query signature. Proofs come from Signed, which uses the platform
 * signer, and pass through Encode, and most cases alter one part in between. Since the cache and
 * the STS client are shared by the process, the fixture clears the one and restores the other.
 */
#include "identity_checks/alicloud_auth/alicloud_auth.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/fake_server.h"
#include "platform/alicloud.h"

namespace morvelin::authentication::alicloud_auth {
namespace {

// Signs the proofs and also lets the fake server recompute the signature, so both sides must use
// this same value.
const platform::alicloud::Credential kCred{"LTAIEXAMPLE", "secret-example", ""};

// The proof before encoding, so that a case can edit plain text. An edit made after Signed is not
// signed again.
struct ProofParts {
  std::string method = "POST";
  std::string url;
  std::optional<std::string> body;  // nullopt: member left out
  http_ex::Header headers;
};

// Time and nonce are fixed, so a proof does not depend on when the test runs. The fake server
// compares the signature and does not look at the age of the request.
ProofParts Signed(std::string host = "sts.aliyuncs.com") {
  auto r = platform::alicloud::GetCallerIdentityRequest(kCred, "cn-hangzhou", host, 1700000000, "nonce-1");
  EXPECT_TRUE(r);
  return {r->method, r->url, "", r->headers};
}

// The method goes in as plain text and the other members as Base64, the headers after being
// marshalled to JSON. A body of "" still writes the member, with an empty value. Only nullopt
// leaves it out.
std::string Encode(const ProofParts& p) {
  std::map<std::string, std::string> m{{"sts_request_method", p.method},
                                       {"sts_request_url", urlx::Base64StdEncode(p.url)},
                                       {"sts_request_headers", urlx::Base64StdEncode(*json::Marshal(p.headers))}};
  if (p.body) m["sts_request_body"] = urlx::Base64StdEncode(*p.body);
  return *json::Marshal(m);
}

// Success maps to "", so a table needs a single expected string per case and an empty one means
// the call must succeed.
std::string ErrorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// Changes the first match only. If the text is absent, find gives npos and std::string::replace
// throws out_of_range, so a case whose edit no longer applies cannot pass unnoticed.
std::string Replace(std::string s, std::string_view from, std::string_view to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// Editing the URL breaks its signature, which does not matter here: parseToken looks at the form
// and calls no server.
TEST(AliCloudProof, ParseTokenTable) {
  const ProofParts good = Signed();
  // Each case edits its own copy of the good proof, so changes do not add up across the table.
  auto with = [&](auto change) {
    ProofParts p = good;
    change(p);
    return Encode(p);
  };
  struct Case {
    const char* name;
    std::string proof, endpoint, want;
  } cases[] = {
      {"signed by the platform signer, empty body", Encode(good), "", ""},
      {"no body member", with([](ProofParts& p) { p.body.reset(); }), "", ""},
      {"method in lower case", with([](ProofParts& p) { p.method = "post"; }), "",
       "sts_request_method is invalid: post"},
      {"plain http", with([](ProofParts& p) { p.url = Replace(p.url, "https:", "http:"); }), "",
       "invalid sts url scheme"},
      {"Format XML", with([](ProofParts& p) { p.url = Replace(p.url, "Format=JSON", "Format=XML"); }), "",
       "query Format must be JSON but received XML"},
      {"Format json in lower case", with([](ProofParts& p) { p.url = Replace(p.url, "Format=JSON", "Format=json"); }),
       "", ""},
      {"no Format", with([](ProofParts& p) { p.url = Replace(p.url, "Format=JSON&", ""); }), "", ""},
      {"Action in the body", with([](ProofParts& p) {
         // Format=JSON stays in the URL, so only the Action is taken from the body.
         p.url = Replace(p.url, "Action=GetCallerIdentity&", "");
         p.body = "Action=GetCallerIdentity&Format=JSON";
       }),
       "", ""},
      {"body that is no query", with([](ProofParts& p) {
         p.url = Replace(p.url, "Action=GetCallerIdentity&", "");
         // An invalid percent escape makes the query parse fail. Action then stays empty, which is
         // why the expected message ends right after "received ".
         p.body = "%zz";
       }),
       "", "query Action must be GetCallerIdentity but received "},
      {"another Action", with([](ProofParts& p) { p.url = Replace(p.url, "GetCallerIdentity", "AssumeRole"); }), "",
       "query Action must be GetCallerIdentity but received AssumeRole"},
      {"regional host", Encode(Signed("sts.cn-hangzhou.aliyuncs.com")), "", ""},
      {"VPC host with a region", Encode(Signed("sts-vpc.cn-shanghai.aliyuncs.com")), "", ""},
      {"two labels before the domain", Encode(Signed("sts.a.b.aliyuncs.com")), "",
       "invalid sts url: invalid sts host"},
      {"look-alike domain", Encode(Signed("sts.evilaliyuncs.com")), "", "invalid sts url: invalid sts host"},
      {"other service", Encode(Signed("ecs.aliyuncs.com")), "", "invalid sts url: invalid sts host"},
      {"region label with an underscore", Encode(Signed("sts.cn_x.aliyuncs.com")), "",
       "invalid sts url: invalid sts host"},
      {"endpoint on the same host", Encode(good), "https://STS.aliyuncs.com", ""},
      {"endpoint on the global host, proof for a region", Encode(Signed("sts.cn-hangzhou.aliyuncs.com")),
       "https://sts.aliyuncs.com",
       "signed sts host sts.cn-hangzhou.aliyuncs.com does not match configured sts endpoint host sts.aliyuncs.com"},
      {"endpoint outside the domain", Encode(good), "https://sts.example.com", "invalid sts url: invalid sts host"},
      {"no headers member", R"({"sts_request_method":"POST","sts_request_url":")" +
                                urlx::Base64StdEncode(good.url) + R"("})",
       "", "sts_request_headers is missing "},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(parseToken(c.proof, c.endpoint)), c.want) << c.name;
}

// Fields not named in a row are empty, and some rows rely on it. Of the two good assumed-role
// rows, the first has RoleId 301 and session sess-1, which win over "300:sess-9" in UserId. The
// second lacks both, so 300 and sess-9 are taken from there.
TEST(AliCloudProof, ParseArnTable) {
  struct Case {
    GetCallerIdentityResult reply;
    types::AliCloudResourceParams want;
    std::string err;
  } cases[] = {
      {{.UserId = "2161", .Arn = "acs:ram::123:root"}, {.UserID = "2161"}, ""},
      {{.UserId = "2162", .Arn = "acs:ram::123:user/alice"}, {.UserName = "alice", .UserID = "2162"}, ""},
      {{.Arn = "acs:ram::123:role/dev", .RoleId = "300"}, {.RoleName = "dev", .RoleID = "300"}, ""},
      {{.UserId = "300:sess-9", .Arn = "acs:ram::123:assumed-role/dev/sess-1", .RoleId = "301"},
       {.RoleName = "dev", .RoleID = "301", .ResourceID = "sess-1"}, ""},
      {{.UserId = "300:sess-9", .Arn = "acs:ram::123:assumed-role/dev"},
       {.RoleName = "dev", .RoleID = "300", .ResourceID = "sess-9"}, ""},
      {{.Arn = "acs:sts::123:assumed-role/dev/s"}, {}, "invalid RAM ARN format: acs:sts::123:assumed-role/dev/s"},
      {{.Arn = "arn:ram::123:user/a"}, {}, "invalid RAM ARN format: arn:ram::123:user/a"},
      {{.Arn = "acs:ram::123"}, {}, "invalid RAM ARN format: acs:ram::123"},
      {{.Arn = "acs:ram::123:/x"}, {}, "missing resource type in ARN: acs:ram::123:/x"},
      {{.Arn = "acs:ram::123:role"}, {}, "invalid role ARN format: acs:ram::123:role"},
      {{.Arn = "acs:ram::123:user"}, {}, "invalid user ARN format: acs:ram::123:user"},
      {{.Arn = "acs:ram::123:assumed-role"}, {}, "invalid assumed-role ARN format: acs:ram::123:assumed-role"},
      {{.Arn = "acs:ram::123:group/g"}, {}, "unsupported identity resource type: group"},
      {{.Arn = ""}, {}, "empty ARN in caller identity response"},
  };
  for (const auto& c : cases) {
    // Must be fresh for each row: parseArn adds to what it is given, and its fallbacks depend on
    // which fields are still empty.
    types::AliCloudResourceParams got;
    EXPECT_EQ(ErrorOf(parseArn(&c.reply, &got)), c.err) << c.reply.Arn;
    // After an error the output may be partly filled, so its fields are not compared.
    if (!c.err.empty()) continue;
    EXPECT_EQ(got.UserName, c.want.UserName) << c.reply.Arn;
    EXPECT_EQ(got.UserID, c.want.UserID) << c.reply.Arn;
    EXPECT_EQ(got.RoleName, c.want.RoleName) << c.reply.Arn;
    EXPECT_EQ(got.RoleID, c.want.RoleID) << c.reply.Arn;
    EXPECT_EQ(got.ResourceID, c.want.ResourceID) << c.reply.Arn;
  }
  EXPECT_EQ(ErrorOf(parseArn(nullptr, nullptr)), "nil caller identity");
  EXPECT_EQ(DefaultStsEndpoint(), "https://sts.aliyuncs.com");
}

// Alibaba Cloud STS on 127.0.0.1 over TLS under a regional name; it checks
// the RPC signature of the query before answering.
class FakeAliSts : public ::testing::Test {
 protected:
  // Has to be a name that ValidateStsHost accepts, here "sts" plus a region label, because the
  // proof goes through the real host check. The certificate and the resolve entry use the same
  // name.
  static constexpr const char* kHost = "sts.cn-hangzhou.aliyuncs.com";
  // The order matters: the certificate must exist before the server starts, and the port is known
  // only after that. The cache is cleared first because an identity left by another test would be
  // returned without any request.
  void SetUp() override {
    ClearCacheForTesting();
    pki = fake::TestPki::Create({kHost}).value();
    server = fake::FakeServer::Start({.tls = true, .pki = &pki});
    http_ex::ClientOptions o;
    o.timeout = Seconds(10);
    // Trusts the test CA alone and ignores proxy settings, so the result does not depend on the
    // machine running the test.
    o.tls.rootsPem = pki.caCertPem;
    o.tls.systemRoots = false;
    o.proxyFromEnvironment = false;
    // Sends connections for this name and port to the loopback address, while the URL, the
    // certificate check and the Host header keep the regional name.
    o.resolve = {std::string(kHost) + ":" + std::to_string(server->Port()) + ":127.0.0.1"};
    SetStsClientOptionsForTesting(o);
  }
  // The client outlives the fixture. Without this, later tests would inherit options that point at
  // a stopped server.
  void TearDown() override { SetStsClientOptionsForTesting(std::nullopt); }
  // The port belongs in the proof, since the replay goes to the URL that was signed.
  std::string HostPort() const { return std::string(kHost) + ":" + std::to_string(server->Port()); }

  // Puts the reply behind a signature check, so a case receives it only if the query arrived as
  // signed. The reply is captured by value because the handler runs after this function has
  // returned.
  void Answer(fake::Reply reply) {
    server->Route("POST", "/", [reply](const fake::RecordedRequest& req) {
      std::map<std::string, std::string> params;
      for (const auto& [k, v] : req.query)
        if (k != "Signature") params[k] = v.front();
      // Signature was left out of params above, as it cannot cover itself. The end test must come
      // first, since a missing entry has no value to read.
      auto sig = req.query.find("Signature");
      if (sig == req.query.end() || sig->second.front() != platform::alicloud::RpcSignature("POST", params, kCred.AccessKeySecret))
        return fake::Reply::Json(403, R"({"Code":"SignatureDoesNotMatch"})");
      return reply;
    });
  }

  // Declared before server, which is given a pointer to it. Members are destroyed in reverse
  // order, so the server goes first.
  fake::TestPki pki;
  std::unique_ptr<fake::FakeServer> server;
};

TEST_F(FakeAliSts, ReplayCacheAndBounds) {
  Answer(fake::Reply::Json(200, R"({"AccountId":"123","UserId":"300:sess-9","Arn":"acs:ram::123:assumed-role/dev-app/sess-1",)"
                                R"("RoleId":"301","IdentityType":"AssumedRoleUser","RequestId":"r"})"));
  const std::string proof = Encode(Signed(HostPort()));
  // The reply's ARN is of type assumed-role and does not match this pattern. It passes through the
  // role ARN built from the parts, acs:ram::123:role/dev-app.
  types::AliCloudAccessRules rules{.Arn = {"acs:ram::*:role/dev-*"}};
  auto id = Authenticate(proof, &rules);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(id->AccountID, "123");
  EXPECT_EQ(id->RoleName, "dev-app");
  EXPECT_EQ(id->RoleID, "301");
  EXPECT_EQ(id->ResourceID, "sess-1");
  auto reqs = server->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Host"), HostPort());
  EXPECT_EQ(reqs[0].Header("Accept"), "application/json");

  // Cached: bounds still apply, no second call.
  rules.UserName = {"bob"};
  // The identity is a role, so its user name is empty, which accounts for the two spaces after the
  // colon.
  EXPECT_EQ(Authenticate(proof, &rules).error().Message(), "User Name not authorized:  ruleBound: [bob]");
  auto claims = GetAliCloudSubClaims(proof);
  ASSERT_TRUE(claims);
  EXPECT_EQ(*(*claims)["resource_id"].As<std::string>(), "sess-1");
  EXPECT_EQ(Authenticate(proof, nullptr)->RoleName, "dev-app");
  // Still one after three more calls with the same proof: the refused one, the claims and the call
  // without bounds.
  EXPECT_EQ(server->RequestCount(), 1u);

  // A user whose ARN misses the bound: no role ARN to fall back on.
  ClearCacheForTesting();
  // Needs the purge above, or the cached role identity would come back instead of this user.
  Answer(fake::Reply::Json(200, R"({"AccountId":"123","UserId":"2162","Arn":"acs:ram::123:user/alice"})"));
  types::AliCloudAccessRules arnOnly{.Arn = {"acs:ram::*:role/*"}};
  EXPECT_EQ(Authenticate(proof, &arnOnly).error().Message(),
            "Arn not authorized: acs:ram::123:user/alice ruleBound: [acs:ram::*:role/*]");
}

// The calls column pins the retry rule: a reply that arrives, good or bad, is final after one
// request, while a dropped connection is tried three times. An empty err means the text is not
// compared, since it comes from the transport.
TEST_F(FakeAliSts, Replies) {
  const std::string proof = Encode(Signed(HostPort()));
  struct Case {
    const char* name;
    fake::Reply reply;
    std::string err;
    size_t calls;
  } cases[] = {
      {"refused at once", fake::Reply::Json(403, R"({"Code":"Forbidden"})"),
       R"(received error code 403 from STS: {"Code":"Forbidden"})", 1},
      {"no account", fake::Reply::Json(200, R"({"Arn":"acs:ram::1:root"})"),
       "error parsing STS response: invalid GetCallerIdentity response", 1},
      {"not JSON", fake::Reply::Json(200, "<xml/>"), "error parsing STS response: invalid GetCallerIdentity response",
       1},
      {"no reply at all", fake::Reply{.fault = fake::Reply::Fault::CloseBeforeReply}, "", 3},
  };
  for (const auto& c : cases) {
    ClearCacheForTesting();
    // The server lives through the whole table, so the count must start from zero in each case.
    server->ClearRequests();
    Answer(c.reply);
    auto r = Authenticate(proof, nullptr);
    ASSERT_FALSE(r) << c.name;
    if (!c.err.empty()) {
      EXPECT_EQ(r.error().Message(), c.err) << c.name;
    }
    EXPECT_EQ(server->RequestCount(), c.calls) << c.name;
  }
  // A forged signature is refused by STS.
  ClearCacheForTesting();
  Answer(fake::Reply::Json(200, R"({"AccountId":"1","Arn":"acs:ram::1:root"})"));
  ProofParts forged = Signed(HostPort());
  // RegionId is a signed parameter that the local checks do not read. The proof therefore passes
  // parseToken, and only the server's recomputed signature exposes the change.
  forged.url = Replace(forged.url, "RegionId=cn-hangzhou", "RegionId=cn-beijing");
  EXPECT_EQ(Authenticate(Encode(forged), nullptr).error().Message(),
            R"(received error code 403 from STS: {"Code":"SignatureDoesNotMatch"})");
}

}  // namespace
}  // namespace morvelin::authentication::alicloud_auth
