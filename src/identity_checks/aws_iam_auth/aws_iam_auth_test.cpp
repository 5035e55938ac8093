/*
 * Checks AWS identity proofs from the form checks up to a full exchange with a local TLS server
 * standing in for STS. A proof starts in Signed(), may be altered, and is packed by Encode(),
 * which does not sign again, so an altered part travels with the old signature. Tables drive the
 * pure functions and compare error texts exactly. The two exchange tests share process-wide state,
 * the STS client and the identity cache, so the fixture empties the cache and FakeSts installs and
 * later resets the client options. Within those two tests the steps build on each other's cache
 * contents and request counts.
 */
#include "identity_checks/aws_iam_auth/aws_iam_auth.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/urlx.h"
#include "fake/cloud/aws_sts.h"
#include "fake/fake_server.h"
#include "platform/aws.h"
#include "platform/common.h"
#include "platform/platform_testing.h"

namespace morvelin::authentication::aws_iam_auth {
namespace {

using platform::testing::ScopedEnv;

// Fixed, so that Signed() yields the same signature, and Encode() the same proof text, on each run
// and in each test.
constexpr int64_t kSignTime = 1440938160;
const platform::aws::Credentials kCreds{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", ""};

// The region set is built from the built-in list: no AWS account is asked.
class AwsProofTest : public ::testing::Test {
 protected:
  ScopedEnv id{"AWS_ACCESS_KEY_ID", nullptr};
  ScopedEnv secret{"AWS_SECRET_ACCESS_KEY", nullptr};
  ScopedEnv file{"AWS_SHARED_CREDENTIALS_FILE", "/nonexistent/credentials"};
  ScopedEnv imds{"AWS_EC2_METADATA_DISABLED", "true"};
  // The cache outlives a test, and several tests use the identical proof. Without this an identity
  // left by an earlier test could answer, and the request counts would be wrong.
  void SetUp() override { ClearCacheForTesting(); }
};

// The four proof members before any encoding, so that a case can change one in plain form.
// Signed() fills them by position and the first three are all strings, so reordering the fields
// would still compile and mix them up.
struct ProofParts {
  std::string method = "POST";
  std::string url;
  std::string body;
  http_ex::Header headers;
};

// The default region has to agree with the host name FakeSts is certified for and with the region
// its handler accepts.
ProofParts Signed(std::string_view region = "us-east-1") {
  auto r = platform::aws::GetCallerIdentityRequest(kCreds, region, kSignTime);
  EXPECT_TRUE(r);
  return {r->method, r->url, r->body, r->headers};
}

// The method goes in as plain text, the URL and body as base64, and the headers as base64 of their
// JSON form. The signature is taken as it stands, so a changed part gets as far as the form checks
// allow it.
std::string Encode(const ProofParts& p) {
  std::map<std::string, std::string> m{{"sts_request_method", p.method},
                                       {"sts_request_url", urlx::Base64StdEncode(p.url)},
                                       {"sts_request_body", urlx::Base64StdEncode(p.body)},
                                       {"sts_request_headers", urlx::Base64StdEncode(*json::Marshal(p.headers))}};
  return *json::Marshal(m);
}

// Turns success into the empty string, so one column of a table can hold both passing and failing
// cases.
std::string ErrorOf(const Result<void>& r) { return r ? "" : r.error().Message(); }

// Replaces the first occurrence of `from` in the Authorization value of a copy, leaving `p` as it
// was. `from` has to occur there: otherwise find() gives npos and replace() throws
// std::out_of_range. With "/sts/" and "/iam/" the scope's service changes while the region before
// it and the terminator after it remain.
std::string WithAuth(const ProofParts& p, std::string_view from, std::string_view to) {
  ProofParts q = p;
  std::string& a = q.headers["Authorization"][0];
  a.replace(a.find(from), from.size(), to);
  return Encode(q);
}

// Each case departs from one good proof in a single respect, so the expected text shows which
// check stopped it. Checks run in a fixed order, and a case for a late check needs valid values
// for the earlier ones.
TEST_F(AwsProofTest, ParseTokenTable) {
  const ProofParts good = Signed();
  // Works on a copy, so changes do not add up from case to case.
  auto with = [&](auto change) {
    ProofParts p = good;
    change(p);
    return Encode(p);
  };
  // Encode() always writes four members, so leaving one out means parsing the finished proof,
  // erasing the key and packing it again.
  auto without = [&](const char* member) {
    std::map<std::string, std::string> m;
    EXPECT_TRUE(json::Unmarshal(Encode(good), m));
    m.erase(member);
    return *json::Marshal(m);
  };
  // Digest of the unchanged body, which the upper-case case turns into capitals. It must come from
  // the same body the proof carries.
  const std::string bodyHash = platform::Hex(platform::Sha256(good.body));
  struct Case {
    const char* name;
    std::string proof;
    // Empty means that no STS endpoint is configured. Otherwise it has to pass the same scheme and
    // host checks as the signed URL, though its region may differ from the signed one.
    std::string endpoint;
    std::string want;  // "" passes
  } cases[] = {
      {"signed by the platform signer", Encode(good), "", ""},
      {"method in lower case", with([](ProofParts& p) { p.method = "post"; }), "",
       "sts_request_method is invalid: post"},
      {"no body member", without("sts_request_body"), "", "sts_request_body is missing "},
      {"no url member", without("sts_request_url"), "", "sts_request_url is missing "},
      {"no headers member", without("sts_request_headers"), "", "sts_request_headers is missing "},
      {"member not a string", R"({"sts_request_method":1})", "",
       "failed to Unmarshal rawAccessToken: json: cannot unmarshal number into Go value of type string"},
      {"url not base64", R"({"sts_request_method":"POST","sts_request_url":"%%%"})", "",
       "failed to base64 decode sts_request_url"},
      {"scheme in capitals", with([](ProofParts& p) { p.url = "HTTPS://sts.us-east-1.amazonaws.com/"; }), "", ""},
      {"plain http", with([](ProofParts& p) { p.url = "http://sts.us-east-1.amazonaws.com/"; }), "",
       "invalid sts url scheme"},
      {"global host", with([](ProofParts& p) { p.url = "https://STS.amazonaws.com/"; }), "", ""},
      {"China region", with([](ProofParts& p) { p.url = "https://sts.cn-north-1.amazonaws.com.cn/"; }), "", ""},
      {"region not allowed", with([](ProofParts& p) { p.url = "https://sts.mars-east-1.amazonaws.com/"; }), "",
       "invalid sts url: invalid sts region"},
      {"other service", with([](ProofParts& p) { p.url = "https://iam.amazonaws.com/"; }), "",
       "invalid sts url: invalid sts host"},
      {"other domain", with([](ProofParts& p) { p.url = "https://sts.us-east-1.amazonaws.com.evil.example/"; }),
       "", "invalid sts url: invalid sts host"},
      {"look-alike domain", with([](ProofParts& p) { p.url = "https://sts.us-east-1.notamazonaws.com/"; }), "",
       "invalid sts url: invalid sts host"},
      {"FIPS host", with([](ProofParts& p) { p.url = "https://sts-fips.us-east-1.amazonaws.com/"; }), "",
       "invalid sts url: invalid sts host"},
      {"endpoint plain http", Encode(good), "http://sts.amazonaws.com", "invalid sts url scheme"},
      {"endpoint on another host", Encode(good), "https://example.com", "invalid sts url: invalid sts host"},
      {"endpoint in another region is fine", Encode(good), "https://sts.eu-west-1.amazonaws.com", ""},
      {"extra body key", with([](ProofParts& p) { p.body += "&Foo=1"; }), "",
       "invalid token found in request body: invalid token request body"},
      {"second action", with([](ProofParts& p) { p.body += "&Action=GetCallerIdentity"; }), "",
       "invalid token found in request body: invalid token request body"},
      {"other action", with([](ProofParts& p) { p.body = "Action=AssumeRole&Version=2011-06-15"; }), "",
       "invalid token found in request body: invalid token request body"},
      {"headers not a map of lists",
       R"({"sts_request_method":"POST","sts_request_url":")" + urlx::Base64StdEncode(good.url) +
           R"(","sts_request_body":")" + urlx::Base64StdEncode(good.body) +
           R"(","sts_request_headers":")" + urlx::Base64StdEncode(R"({"A":"b"})") + R"("})",
       "", "failed to Unmarshal headersRaw: json: cannot unmarshal string into Go value of type []string"},
      {"scope of another service", WithAuth(good, "/sts/", "/iam/"), "", "authorization scope is not sts"},
      {"short scope", WithAuth(good, "/us-east-1/sts/aws4_request", "/sts"), "",
       "invalid Authorization credential scope"},
      {"no credential", WithAuth(good, "Credential=", "Cred="), "", "missing Credential in Authorization"},
      {"no signed headers", WithAuth(good, "SignedHeaders=", "Signed="), "",
       "missing SignedHeaders in Authorization"},
      {"x-amz-date not signed", WithAuth(good, ";x-amz-date", ""), "", "required signed headers missing"},
      {"payload hash unsigned, lower case",
       with([](ProofParts& p) { p.headers["X-Amz-Content-Sha256"] = {"unsigned-payload"}; }), "", ""},
      {"payload hash of the body, upper case",
       with([&](ProofParts& p) {
         // Hex digits in capitals must still count as the same digest. The cast to unsigned char
         // is needed because toupper() is undefined for negative char values.
         std::string h = bodyHash;
         for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         p.headers["X-Amz-Content-Sha256"] = {h};
       }),
       "", ""},
      {"payload hash of another body",
       with([](ProofParts& p) { p.headers["X-Amz-Content-Sha256"] = {platform::Hex(platform::Sha256("x"))}; }), "",
       "x-amz-content-sha256 mismatch"},
      {"explicit port, no Host header",
       with([](ProofParts& p) { p.url = "https://sts.us-east-1.amazonaws.com:8443/"; }), "", ""},
      {"explicit port, Host header with it", with([](ProofParts& p) {
         // The header has other capitals and surrounding blanks but names the same host and port,
         // so the comparison has to trim and ignore case.
         p.url = "https://sts.us-east-1.amazonaws.com:8443/";
         p.headers["Host"] = {" STS.us-east-1.amazonaws.com:8443 "};
       }),
       "", ""},
      {"explicit port, Host header without it", with([](ProofParts& p) {
         // The port is part of the comparison: the same name without ":8443" is a mismatch,
         // although leaving the header out altogether passes in the case above.
         p.url = "https://sts.us-east-1.amazonaws.com:8443/";
         p.headers["Host"] = {"sts.us-east-1.amazonaws.com"};
       }),
       "", "host header mismatch"},
      {"Authorization of another scheme skips the checks",
       with([](ProofParts& p) { p.headers["Authorization"] = {"Bearer abc"}; }), "", ""},
      {"Authorization under a non-canonical name is not seen", with([](ProofParts& p) {
         p.headers["authorization"] = {"AWS4-HMAC-SHA256 Credential=x/y/z/iam/aws4_request"};
         p.headers.erase("Authorization");
       }),
       "", ""},
  };
  // EXPECT_EQ rather than ASSERT_EQ lets the remaining cases run after a failure, and the name
  // tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(parseToken(c.proof, c.endpoint)), c.want) << c.name;
}

// Covers how an ARN and a user id are split into parts. For the assumed role, "dev-app" comes from
// the ARN, "AROAEXAMPLE" is the part of the user id before the colon, and "session-1" becomes the
// resource id.
TEST(AwsArn, ParseArnTable) {
  struct Case {
    std::string arn, userId;
    types::AWSIAMResourceParams want;
    // Empty for a case that must succeed; `want` is compared only then.
    std::string err;
  } cases[] = {
      {"arn:aws:iam::123456789012:user/alice", "AIDAEXAMPLE", {.UserName = "alice", .UserID = "AIDAEXAMPLE"}, ""},
      {"arn:aws:sts::123456789012:assumed-role/dev-app/session-1", "AROAEXAMPLE:session-1",
       {.RoleName = "dev-app", .RoleID = "AROAEXAMPLE", .ResourceID = "session-1"}, ""},
      {"arn:aws:iam::123456789012:role/dev-app", "AROAEXAMPLE", {}, "invalid resource"},
      {"arn:aws:iam::123456789012:root", "123456789012", {}, "invalid Arn"},
      {"arn:aws:sts::1:assumed-role/dev-app", "AROA:s", {}, "invalid assumed-role Arn: no session name"},
      {"aws:iam::1:user/a", "x", {}, "arn: invalid prefix"},
      {"arn:aws:iam:1", "x", {}, "arn: not enough sections"},
  };
  for (const auto& c : cases) {
    types::AWSIAMResourceParams got;
    // The braces fill Arn, UserId and Account in that order. The account is the same for all cases
    // and is not compared.
    auto r = parseArn({c.arn, c.userId, "123456789012"}, got);
    EXPECT_EQ(ErrorOf(r), c.err) << c.arn;
    // After an error the output parameter has no promised content, so its fields are not looked
    // at.
    if (!c.err.empty()) continue;
    EXPECT_EQ(got.UserName, c.want.UserName) << c.arn;
    EXPECT_EQ(got.UserID, c.want.UserID) << c.arn;
    EXPECT_EQ(got.RoleName, c.want.RoleName) << c.arn;
    EXPECT_EQ(got.RoleID, c.want.RoleID) << c.arn;
    EXPECT_EQ(got.ResourceID, c.want.ResourceID) << c.arn;
  }
}

// Covers the order of the bound checks and the label and value each refusal reports. Bounds left
// out of a case are empty lists and so restrict nothing.
TEST(AwsArn, BoundsTable) {
  // An assumed role has two ARNs to try: the session ARN given here and the role ARN built from
  // account and role name, arn:aws:iam::123456789012:role/dev-app. The pattern
  // "arn:aws:iam::*:role/dev-*" fails on the first and matches the second.
  const types::AWSIAMResourceParams role{.AccountID = "123456789012",
                                         .Arn = "arn:aws:sts::123456789012:assumed-role/dev-app/s1",
                                         .RoleName = "dev-app",
                                         .RoleID = "AROAEXAMPLE",
                                         .ResourceID = "s1"};
  // RoleName stays empty, so the role ARN built for this user ends in "role/". That is the value
  // the refusal of a user ARN reports.
  const types::AWSIAMResourceParams user{
      .AccountID = "123456789012", .Arn = "arn:aws:iam::123456789012:user/alice", .UserName = "alice",
      .UserID = "AIDAEXAMPLE"};
  struct Case {
    const char* name;
    types::AWSIAMAccessRules rules;
    // Points at one of the two identities above, which live until the end of the test.
    const types::AWSIAMResourceParams* id;
    std::string err;
  } cases[] = {
      {"nothing set", {}, &role, ""},
      {"one empty string sets nothing", {.AccountID = {""}, .UserName = {""}}, &user, ""},
      {"account id, any case", {.AccountID = {"999", "123456789012"}}, &role, ""},
      {"account id refused", {.AccountID = {"999"}}, &role, "account id not authorized: 123456789012 ruleBound: [999]"},
      {"role ARN with wildcards admits the assumed role",
       {.Arn = {"arn:aws:iam::*:role/dev-*"}}, &role, ""},
      {"role ARN with ?", {.Arn = {"ARN:AWS:IAM::123456789012:ROLE/DEV-AP?"}}, &role, ""},
      {"identity ARN itself", {.Arn = {"arn:aws:sts::123456789012:assumed-role/dev-app/s1"}}, &role, ""},
      {"role ARN of another role", {.Arn = {"arn:aws:iam::*:role/prod-*"}}, &role,
       "Role Arn not authorized: arn:aws:iam::123456789012:role/dev-app ruleBound: [arn:aws:iam::*:role/prod-*]"},
      {"user ARN refused gives the built role ARN", {.Arn = {"arn:aws:iam::1:user/bob"}}, &user,
       "Role Arn not authorized: arn:aws:iam::123456789012:role/ ruleBound: [arn:aws:iam::1:user/bob]"},
      {"star admits all", {.Arn = {"*"}}, &user, ""},
      {"user name refused", {.UserName = {"bob"}}, &user, "User Name not authorized: alice ruleBound: [bob]"},
      {"user name in capitals", {.UserName = {"ALICE"}}, &user, ""},
      {"user id refused", {.UserID = {"x", "y"}}, &user, "User id not authorized: AIDAEXAMPLE ruleBound: [x y]"},
      {"role name refused", {.RoleName = {"ops"}}, &role, "Role Name not authorized: dev-app ruleBound: [ops]"},
      {"role id refused", {.RoleID = {"ops"}}, &role, "Role id not authorized: AROAEXAMPLE ruleBound: [ops]"},
      {"resource id refused", {.ResourceID = {"s2"}}, &role, "Resource ID not authorized: s1 ruleBound: [s2]"},
      {"account checked before the role", {.AccountID = {"1"}, .RoleName = {"ops"}}, &role,
       "account id not authorized: 123456789012 ruleBound: [1]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(validateInputMeetsRuleBound(c.rules, *c.id)), c.err) << c.name;
}

// Pins the pattern language: the whole value must match, case is ignored, "?" takes exactly one
// code point, and characters such as "." stand for themselves. An empty pattern matches only an
// empty value, and an empty pattern list matches nothing.
TEST(AwsArn, PatternsTable) {
  struct Case {
    std::vector<std::string> patterns, values;
    bool want;
  } cases[] = {
      {{"arn:aws:iam::1:role/a"}, {"ARN:AWS:IAM::1:ROLE/A"}, true},
      {{""}, {""}, true},
      {{""}, {"x"}, false},
      {{"*"}, {"anything"}, true},
      {{"arn:*:role/a"}, {"arn:aws:iam::1:role/a"}, true},
      {{"arn:*:role/a"}, {"arn:aws:iam::1:role/ab"}, false},
      {{"a?c"}, {"abc"}, true},
      {{"a?c"}, {"ac"}, false},
      {{"a?c"}, {"a\u00e9c"}, true},  // one code point, two bytes
      {{"a.c"}, {"abc"}, false},      // no regular expressions
      {{"a**b*"}, {"aXXbYY"}, true},
      {{"x", "y"}, {"z", "y"}, true},
      {{}, {"a"}, false},
  };
  // The failure message reads values[0], so a case needs at least one value.
  for (const auto& c : cases)
    EXPECT_EQ(StrListContainsARNRegex(c.patterns, c.values), c.want) << c.patterns.size() << " " << c.values[0];
}

// STS on 127.0.0.1 over TLS under its real name: it recomputes the SigV4
// signature of what it receives with the platform signer and answers like
// STS.
class FakeSts {
 public:
  // Starts the server first, because the name pin needs its port, and then points the process-wide
  // STS client at it. The certificate carries the real STS name, so the host checks and TLS name
  // check run as they would against AWS.
  FakeSts() {
    pki = fake::TestPki::Create({"sts.us-east-1.amazonaws.com"}).value();
    server = fake::FakeServer::Start({.tls = true, .pki = &pki});
    http_ex::ClientOptions o;
    o.timeout = Seconds(10);
    o.tls.rootsPem = pki.caCertPem;
    // Only the test authority counts, so a connection that reached the real STS by mistake would
    // fail in the TLS handshake.
    o.tls.systemRoots = false;
    // A proxy from the environment would resolve the name itself and get round the pin below.
    o.proxyFromEnvironment = false;
    // Host, port and address: connections to that name and port go to the loopback address. The
    // pin holds for this port only, so Endpoint() must name the same one.
    o.resolve = {"sts.us-east-1.amazonaws.com:" + std::to_string(server->Port()) + ":127.0.0.1"};
    SetStsClientOptionsForTesting(o);
  }
  // The client options are process-wide. Left in place, they would send later tests to the port of
  // a server that is gone.
  ~FakeSts() { SetStsClientOptionsForTesting(std::nullopt); }
  std::string Endpoint() const { return "https://sts.us-east-1.amazonaws.com:" + std::to_string(server->Port()); }

  // Builds a successful STS reply. The arguments are pasted in without XML escaping, so they must
  // hold no markup, and the account stays 123456789012 even when the ARN names another.
  static fake::Reply Identity(std::string arn, std::string userId) {
    fake::Reply r;
    // Has to be exactly this text: the reply table below expects a type followed by a charset to
    // be refused.
    r.contentType = "text/xml";
    r.body = R"(<GetCallerIdentityResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/">
  <GetCallerIdentityResult>
    <Arn>)" + arn + R"(</Arn>
    <UserId>)" + userId + R"(</UserId>
    <Account>123456789012</Account>
  </GetCallerIdentityResult>
  <ResponseMetadata><RequestId>01234567-89ab-cdef-0123-456789abcdef</RequestId></ResponseMetadata>
</GetCallerIdentityResponse>)";
    return r;
  }

  // Signature checked, then `reply`.
  void Answer(fake::Reply reply) {
    // `reply` is captured by value because the handler is called long after Answer() has returned.
    server->Route("POST", "/*", [reply](const fake::RecordedRequest& req) {
      // A request whose signature does not verify for kCreds, or was made for another region, gets
      // the 403 instead of the reply.
      if (fake::aws::SignedRegion(req, kCreds, "sts") != "us-east-1")
        return fake::Reply{.status = 403, .body = "<ErrorResponse>SignatureDoesNotMatch</ErrorResponse>",
                           .contentType = "text/xml"};
      return reply;
    });
  }

  // Declared before `server`, which was given its address. Members are destroyed in reverse order,
  // so the server goes first.
  fake::TestPki pki;
  std::unique_ptr<fake::FakeServer> server;
};

// One proof goes through a miss, cache hits and refusals. RequestCount() is never reset here, so
// the expected counts run on: 1 after the first call, 4 after the forged proof.
TEST_F(AwsProofTest, ReplayToStsAndCache) {
  FakeSts sts;
  sts.Answer(FakeSts::Identity("arn:aws:sts::123456789012:assumed-role/dev-app/s1", "AROAEXAMPLE:s1"));
  const std::string proof = Encode(Signed());
  types::AWSIAMAccessRules rules{.Arn = {"arn:aws:iam::*:role/dev-*"}, .StsEndpoint = sts.Endpoint()};

  auto id = Authenticate(proof, rules);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(id->AccountID, "123456789012");
  EXPECT_EQ(id->RoleName, "dev-app");
  EXPECT_EQ(id->RoleID, "AROAEXAMPLE");
  EXPECT_EQ(id->ResourceID, "s1");
  auto reqs = sts.server->Requests();
  // ASSERT, since the lines below index the first request.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/");
  // The connection goes to the endpoint with its port, yet the Host header is that of the signed
  // URL. The signature covers the host, so sending the endpoint's would break it.
  EXPECT_EQ(reqs[0].Header("Host"), "sts.us-east-1.amazonaws.com");
  EXPECT_EQ(reqs[0].body, "Action=GetCallerIdentity&Version=2011-06-15");
  EXPECT_EQ(reqs[0].Header("Connection"), "close");

  // Again within 600 seconds: no STS call, but the bounds are still applied.
  rules.RoleName = {"ops"};
  // Only the rules changed. The identity comes from the cache, and the refusal shows that a hit
  // does not skip the bounds.
  EXPECT_EQ(Authenticate(proof, rules).error().Message(), "Role Name not authorized: dev-app ruleBound: [ops]");
  // And the form checks against the endpoint in force.
  rules.StsEndpoint = "http://sts.amazonaws.com";
  // A cached identity exists for this proof, so this error can appear only if the form checks run
  // before the cache answers.
  EXPECT_EQ(Authenticate(proof, rules).error().Message(), "error parseToken: invalid sts url scheme");
  // This call takes no endpoint and relies on the identity cached by the first Authenticate(). The
  // request count of 1 below confirms that nothing was sent.
  auto claims = GetAwsIamSubClaims(proof);
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->size(), 7u);
  EXPECT_EQ(*(*claims)["role_name"].As<std::string>(), "dev-app");
  // A part the identity lacks is present as an empty string, not left out.
  EXPECT_EQ(*(*claims)["user_name"].As<std::string>(), "");
  EXPECT_EQ(sts.server->RequestCount(), 1u);

  // A signature STS does not accept: refused three times.
  ProofParts forged = Signed();
  std::string& auth = forged.headers["Authorization"][0];
  // A final '0' becomes '1' and anything else becomes '0', so the value differs in every case
  // while its length and fields stay. The form checks pass and the refusal has to come from the
  // server.
  auth.back() = auth.back() == '0' ? '1' : '0';
  EXPECT_EQ(Authenticate(Encode(forged), {.StsEndpoint = sts.Endpoint()}).error().Message(),
            "received error code 403 from STS: <ErrorResponse>SignatureDoesNotMatch</ErrorResponse>");
  // One request from the first call plus three attempts for the forged proof.
  EXPECT_EQ(sts.server->RequestCount(), 4u);

  // A proof that fails its form is never sent.
  ProofParts bad = Signed();
  bad.method = "GET";
  EXPECT_EQ(Authenticate(Encode(bad), {.StsEndpoint = sts.Endpoint()}).error().Message(),
            "error parseToken: sts_request_method is invalid: GET");
  EXPECT_EQ(sts.server->RequestCount(), 4u);
}

// Covers retries and the handling of reply bodies. The same proof is used throughout, so the steps
// also depend on what is cached between them.
TEST_F(AwsProofTest, StsReplies) {
  FakeSts sts;
  const std::string proof = Encode(Signed());
  const types::AWSIAMAccessRules rules{.StsEndpoint = sts.Endpoint()};

  // Three refusals: the last body is the error.
  for (const char* body : {"first", "second", "third"})
    sts.server->Enqueue({.status = 403, .body = body, .contentType = "text/xml"});
  EXPECT_EQ(Authenticate(proof, rules).error().Message(), "received error code 403 from STS: third");
  // Three attempts and no fourth; the queue held exactly three replies.
  EXPECT_EQ(sts.server->RequestCount(), 3u);

  // A refusal then an answer: the answer counts.
  sts.server->ClearRequests();
  sts.Answer(FakeSts::Identity("arn:aws:iam::123456789012:user/alice", "AIDAEXAMPLE"));
  // The queued reply is expected ahead of the route installed above, which then serves the second
  // attempt.
  sts.server->Enqueue({.status = 500, .body = "busy", .contentType = "text/xml"});
  // The same proof that was just refused. It is sent again, so a refusal must not be remembered.
  auto id = Authenticate(proof, rules);
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(id->UserName, "alice");
  EXPECT_EQ(sts.server->RequestCount(), 2u);

  struct Case {
    const char* name;
    fake::Reply reply;
    std::string err;
  } cases[] = {
      {"charset after the type", [] {
         auto r = FakeSts::Identity("arn:aws:iam::1:user/a", "A");
         // The body is a valid answer; the added charset alone causes the refusal.
         r.contentType = "text/xml; charset=utf-8";
         return r;
       }(),
       "invalid GetCallerIdentity response"},
      {"not XML", {.status = 200, .body = "{\"Arn\":\"x\"}", .contentType = "text/xml"},
       "invalid GetCallerIdentity response"},
      {"another root", {.status = 200, .body = "<?xml version=\"1.0\"?><Other/>", .contentType = "text/xml"},
       "error parsing STS response: expected element type <GetCallerIdentityResponse> but have <Other>"},
      {"no result", {.status = 200, .body = "<GetCallerIdentityResponse/>", .contentType = "text/xml"},
       "STS response holds no GetCallerIdentityResult"},
      {"a role, not an assumed role", FakeSts::Identity("arn:aws:iam::1:role/r", "AROA"), "invalid resource"},
  };
  for (const auto& c : cases) {
    // The successful call above cached alice for this very proof. Without clearing, no case would
    // reach the server.
    ClearCacheForTesting();
    sts.Answer(c.reply);
    auto r = Authenticate(proof, rules);
    // The last case fails only when the ARN is split, after a well-formed reply, and its message
    // arrives without a prefix.
    EXPECT_EQ(r ? "" : r.error().Message(), c.err) << c.name;
  }
}

}  // namespace
}  // namespace morvelin::authentication::aws_iam_auth
