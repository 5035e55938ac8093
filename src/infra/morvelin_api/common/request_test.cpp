/*
 * Sends requests through the request layer to a local fake server and checks both what goes over
 * the wire and what comes back to the caller. The fixture tests get a fresh server each, script
 * its replies by route or by queue, call Request or one of its variants, and then read the
 * recorded requests or the error's code and message. Host rewriting, TLS trust and path segments
 * are tested without the fixture, the last two with a server of their own. OPTIMISE_DNS_DISABLE
 * belongs to the whole process, so the two tests built around replica hosts clear it before they
 * start.
 */
#include "infra/morvelin_api/common/request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "fake/fake_server.h"
#include "infra/morvelin_api/common/api_error.h"
#include "infra/morvelin_api/common/clients.h"

namespace morvelin::common {
namespace {

using fake::FakeServer;
using fake::Reply;

// Allows a single try, so the first scripted failure is the final answer and no retry adds to the
// recorded requests.
APIConfig OneAttempt() {
  APIConfig cfg;
  cfg.MaxAttempts = 1;
  return cfg;
}

// Gives 999 both when the reply has no error and when its error carries no ApiError, so a missing
// error shows up as a failed comparison and not as a null dereference.
uint32_t CodeOf(const ApiReply& r) {
  const ApiError* api = r.Err ? As<ApiError>(*r.Err) : nullptr;
  return api == nullptr ? 999 : api->ErrorCode;
}

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set apart from any config or request, so it holds for the calls that follow; the header test
    // expects exactly these two values.
    SetClientIdentity("1.157.0", "client/cli/cmd");
    srv_ = FakeServer::Start();
    // A fatal failure in SetUp keeps the test body from running, which is why the tests use srv_
    // without checking it again.
    ASSERT_TRUE(srv_);
  }
  std::unique_ptr<FakeServer> srv_;
};

TEST_F(RequestTest, StandardHeadersQueryAndPath) {
  // The route has single slashes while the request below asks for /a//b, so it is answered only if
  // the doubled slash is collapsed before sending.
  srv_->Route("GET", "/a/b", Reply::Json(200, R"({"ok":1})"));
  urlx::Values q = {{"b", {"2"}}, {"a", {"1"}}, {"name", {"x y/z"}}};
  Headers h = {{"morvelinauthcreds", "creds"}};
  auto r = Request("http", srv_->HostPort(), "GET", "/a//b", &q, "", &h, "get item", OneAttempt(), {200});
  ASSERT_TRUE(r) << r.Err->Message();
  EXPECT_EQ(r.Body, R"({"ok":1})");
  EXPECT_EQ(r.StatusCode, 200);

  auto req = srv_->Requests().at(0);
  // Keys go out sorted as a, b, name, whatever order the caller listed them in. Within the value x
  // y/z the space becomes + and the slash %2F.
  EXPECT_EQ(req.target, "/a/b?a=1&b=2&name=x+y%2Fz");
  std::map<std::string, std::string> exact;
  // Copied into a case-sensitive map, so the lookups below prove the exact spelling on the wire:
  // morvelinauthcreds was passed in lower case and must arrive as Morvelinauthcreds. A differently
  // spelled name would read as an empty string and fail.
  for (const auto& [k, v] : req.headers) exact[k] = v;
  EXPECT_EQ(exact["Morvelinclientversion"], "1.157.0");
  EXPECT_EQ(exact["Morvelinclienttype"], "client/cli/cmd");
  // regex_match has to cover the whole value, so an id longer or shorter than 42 characters fails
  // as well.
  EXPECT_TRUE(std::regex_match(exact["Morvelinrequestid"], std::regex("[0-9A-Za-z]{42}")));
  EXPECT_EQ(exact["Morvelin-Product"], "sm");
  EXPECT_EQ(exact["Morvelin-Transaction-Level"], "1");
  EXPECT_EQ(exact["Morvelinauthcreds"], "creds");
  EXPECT_EQ(exact["Cache-Control"], "no-cache, no-store, must-revalidate, private");

  // Request ids differ per request; caller values win (empty version/type do not count).
  Headers own = {{"morvelin-product", "zz"}, {"MORVELINCLIENTVERSION", ""}, {"Morvelinrequestid", ""}};
  // Only GET is routed for /a/b, so this POST is answered 404. Listing 404 as the accepted status
  // makes that a success and leaves the recorded headers as the subject.
  ASSERT_TRUE(
      Request("http", srv_->HostPort(), "POST", "/a/b", nullptr, "{}", &own, "x", OneAttempt(), {404}));
  auto second = srv_->Requests().at(1);
  EXPECT_EQ(second.Header("Morvelin-Product"), "zz");
  EXPECT_EQ(second.Header("Morvelinclientversion"), "1.157.0");
  // An empty request id from the caller is not replaced by a generated one, unlike the empty
  // version above, which falls back to the client identity.
  EXPECT_EQ(second.Header("Morvelinrequestid"), "");
  EXPECT_EQ(second.target, "/a/b");
  EXPECT_EQ(own.size(), 3u);  // the caller's map is not touched
}

// A GET gets -ro after the first label of its host, with the port kept: alpha.beta.gamma:8443
// becomes alpha-ro.beta.gamma:8443. The method must be upper-case GET. Local names, IP literals
// and hosts that already contain -ro stay as they are, even zero.macro-root.io, where it is only
// part of a later label.
TEST(ReplicaHost, Rules) {
  // A value inherited from the environment could switch the rewriting off and break the cases that
  // use the plain config.
  unsetenv("OPTIMISE_DNS_DISABLE");
  APIConfig plain;
  APIConfig internal;
  internal.IsInternalDNS = true;
  APIConfig disabled;
  disabled.OptimiseDnsDisable = true;
  struct Case {
    std::string host, method;
    // Points at one of the three configs above, which live until the end of the test.
    const APIConfig* cfg;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"alpha.beta.gamma", "GET", &plain, "alpha-ro.beta.gamma"},
      {"alpha.beta.gamma:8443", "GET", &plain, "alpha-ro.beta.gamma:8443"},
      {"alpha.beta.gamma", "POST", &plain, "alpha.beta.gamma"},
      {"alpha.beta.gamma", "get", &plain, "alpha.beta.gamma"},
      {"api-ro.x.io", "GET", &plain, "api-ro.x.io"},
      {"zero.macro-root.io", "GET", &plain, "zero.macro-root.io"},
      {"localhost:8080", "GET", &plain, "localhost:8080"},
      {"127.0.0.1:8080", "GET", &plain, "127.0.0.1:8080"},
      {"host.docker.internal:8000", "GET", &plain, "host.docker.internal:8000"},
      {"[::1]:8080", "GET", &plain, "[::1]:8080"},
      {"alpha.beta", "GET", &internal, "alpha.beta"},
      {"alpha.beta", "GET", &disabled, "alpha.beta"},
      {"single", "GET", &plain, "single-ro"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplicaHost(c.host, c.method, *c.cfg), c.expected) << c.host;
  // The variable is read anew on each call: every pass sets another value and expects the next
  // call to follow it. The three spellings of true turn the rewriting off, so a.b stays a.b; with
  // 1 or yes it still becomes a-ro.b.
  for (auto [value, off] : std::vector<std::pair<const char*, bool>>{
           {"TRUE", true}, {"True", true}, {"true", true}, {"1", false}, {"yes", false}}) {
    setenv("OPTIMISE_DNS_DISABLE", value, 1);
    EXPECT_EQ(ReplicaHost("a.b", "GET", plain), off ? "a.b" : "a-ro.b") << value;
  }
  unsetenv("OPTIMISE_DNS_DISABLE");
}

// Two host names lead to one server, which plays replica or origin by the Host header it sees. The
// replica answers 404 and the origin 200, so the Host of each recorded request shows where every
// try went.
TEST_F(RequestTest, ReplicaAndOriginFallback) {
  unsetenv("OPTIMISE_DNS_DISABLE");
  const std::string port = std::to_string(srv_->Port());
  const std::string origin = "svc.test:" + port, replica = "svc-ro.test:" + port;
  srv_->Route("GET", "/item", [&](const fake::RecordedRequest& r) {
    return r.Header("Host") == replica ? Reply::Json(404, R"({"error":"NotFound","message":"not yet"})")
                                       : Reply::Json(200, "origin");
  });
  http_ex::ClientOptions o;
  o.resolve = {"svc.test:" + port + ":127.0.0.1", "svc-ro.test:" + port + ":127.0.0.1"};
  auto client = std::make_shared<http_ex::HttpClient>(o);

  std::vector<RequestInfo> seen;
  APIConfig cfg;
  cfg.HTTPClient = client;
  cfg.MaxAttempts = 2;
  cfg.RunAfterRequest = [&](const RequestInfo& info) { seen.push_back(info); };
  urlx::Values q = {{"k", {"v"}}};
  auto r = Request("http", origin, "GET", "/item", &q, "", nullptr, "get item", cfg, {200});
  ASSERT_TRUE(r) << r.Err->Message();
  EXPECT_EQ(r.Body, "origin");
  auto reqs = srv_->Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("Host"), replica);
  EXPECT_EQ(reqs[1].Header("Host"), origin);
  // The id belongs to the call and not to the single HTTP exchange: the second try repeats the id
  // of the first.
  EXPECT_EQ(reqs[0].Header("Morvelinrequestid"), reqs[1].Header("Morvelinrequestid"));
  // The hook runs once per call, although two requests went out. It reports the origin that gave
  // the final answer, and its URL has no query because the parameters are handed over apart in
  // Params.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Method, "GET");
  EXPECT_EQ(seen[0].URL.String(), "http://" + origin + "/item");
  EXPECT_EQ(seen[0].Params, q);
  EXPECT_EQ(seen[0].Headers.at("Morvelin-Transaction-Level"), "1");
  EXPECT_GE(seen[0].ReqDuration.ns, 0);

  // One attempt: the replica's 404 is the answer, unless the fallback is asked for.
  srv_->ClearRequests();
  cfg.MaxAttempts = 1;
  auto nf = Request("http", origin, "GET", "/item", nullptr, "", nullptr, "get item", cfg, {200});
  ASSERT_FALSE(nf);
  EXPECT_EQ(CodeOf(nf), ErrCodeNotFound);
  EXPECT_EQ(nf.Err->Message(),
            "Desc: Failed to get item. Status 404 Not Found, Error: NotFound. Message: not yet");
  // Request returns an empty body with this failure, though the server sent JSON; the error and
  // message fields live on in the error text.
  EXPECT_EQ(nf.Body, "");
  EXPECT_EQ(srv_->RequestCount(), 1u);
  cfg.EnableOrigin404Fallback = true;
  EXPECT_TRUE(Request("http", origin, "GET", "/item", nullptr, "", nullptr, "get item", cfg, {200}));

  // A POST goes to the origin.
  srv_->ClearRequests();
  srv_->Route("POST", "/item", Reply::Json(201, "{}"));
  EXPECT_TRUE(Request("http", origin, "POST", "/item", nullptr, "{}", nullptr, "create item", cfg, {201}));
  EXPECT_EQ(srv_->Requests().at(0).Header("Host"), origin);
}

// Queued replies are used up before the route is asked. With three attempts the call meets 502,
// then 503, then the route's 200. With two attempts both are spent on 503 and the call fails.
TEST_F(RequestTest, RetriesGatewayErrors) {
  srv_->Enqueue(Reply::Json(502, ""));
  srv_->Enqueue(Reply::Json(503, ""));
  srv_->Route("GET", "/x", Reply::Json(200, "ok"));
  auto r = RequestAndCheckStatusWithRetry("http", srv_->HostPort(), "GET", "/x", nullptr, "", nullptr,
                                          "get x", nullptr, APIConfig{}, 3, Milliseconds(10), {200});
  ASSERT_TRUE(r) << r.Err->Message();
  EXPECT_EQ(r.Body, "ok");
  EXPECT_EQ(srv_->RequestCount(), 3u);

  srv_->ClearRequests();
  for (int i = 0; i < 2; ++i) srv_->Enqueue(Reply::Json(503, ""));
  auto fail = RequestAndCheckStatusWithRetry("http", srv_->HostPort(), "GET", "/x", nullptr, "", nullptr,
                                             "get x", nullptr, APIConfig{}, 2, Milliseconds(10), {200});
  ASSERT_FALSE(fail);
  // Running out of attempts counts as a send failure and not as a 503: the status stays 0, and the
  // message ends in <nil> because no transport error took place.
  EXPECT_EQ(CodeOf(fail), ErrCodeSendFailed);
  EXPECT_EQ(fail.Err->Message(),
            "failed to send request to " + srv_->HostPort() + ", after 2 attempts, Error: <nil>");
  EXPECT_EQ(fail.StatusCode, 0);
}

// A body that is a JSON object yields a message built from its error and message fields, and a
// code chosen by the status. Any other body listed here, such as plain text, an array, null or
// nothing, gives ErrCodeUnexpectedErrorReply whatever the status. For 412 the error word must be
// exactly ItemLocked to count as a lock. Even 201 is a failure, since the call accepts 200 alone.
TEST_F(RequestTest, StatusesBecomeApiErrors) {
  struct Case {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    uint32_t code;
    std::string message;
    // Whole seconds as text, filled for 429. A Retry-After header of 30 gives 30. Without one the
    // wait is taken from the message, so 1m30s becomes 90 and 500ms is rounded up to 1. With no
    // hint at all the value is 1.
    std::string retryAfter;
  };
  // The extra field other checks that keys the error object does not know are passed over and do
  // not spoil the decoding.
  const std::string rec = R"({"error":"X","message":"Y","other":1})";
  std::vector<Case> cases = {
      {400,
       rec,
       {},
       ErrCodeBadRequest,
       "Desc: Failed to get item. Status 400 Bad Request, Error: X. Message: Y",
       ""},
      {401,
       rec,
       {},
       ErrCodeUnauthorized,
       "Desc: Failed to get item. Status 401 Unauthorized, Error: X. Message: Y",
       ""},
      {403,
       rec,
       {},
       ErrCodeForbidden,
       "Desc: Failed to get item. Status 403 Forbidden, Error: X. Message: Y",
       ""},
      {404,
       rec,
       {},
       ErrCodeNotFound,
       "Desc: Failed to get item. Status 404 Not Found, Error: X. Message: Y",
       ""},
      {409,
       rec,
       {},
       ErrCodeConflict,
       "Desc: Failed to get item. Status 409 Conflict, Error: X. Message: Y",
       ""},
      {412,
       R"({"error":"ItemLocked","message":"locked"})",
       {},
       ErrCodeItemLocked,
       "Desc: Failed to get item. Status 412 Precondition Failed, Error: ItemLocked. Message: locked",
       ""},
      {412,
       R"({"error":"itemlocked","message":"m"})",
       {},
       ErrCodePreconditionFailed,
       "Desc: Failed to get item. Status 412 Precondition Failed, Error: itemlocked. Message: m",
       ""},
      {412,
       R"({"error":"ItemLockedX","message":"m"})",
       {},
       ErrCodePreconditionFailed,
       "Desc: Failed to get item. Status 412 Precondition Failed, Error: ItemLockedX. Message: m",
       ""},
      {417,
       rec,
       {},
       ErrCodeExpectationFailed,
       "Desc: Failed to get item. Status 417 Expectation Failed, Error: X. Message: Y",
       ""},
      {429,
       R"({"error":"Limit","message":"slow"})",
       {{"Retry-After", "30"}},
       ErrCodeTooManyRequests,
       "Desc: Failed to get item. Status 429 Too Many Requests, Error: Limit. Message: slow",
       "30"},
      {429,
       R"({"error":"Limit","message":"will be released in 1m30s"})",
       {},
       ErrCodeTooManyRequests,
       "Desc: Failed to get item. Status 429 Too Many Requests, Error: Limit. Message: will be released in "
       "1m30s",
       "90"},
      {429,
       R"({"error":"Limit","message":"will be released in 500ms"})",
       {},
       ErrCodeTooManyRequests,
       "Desc: Failed to get item. Status 429 Too Many Requests, Error: Limit. Message: will be released in "
       "500ms",
       "1"},
      {429,
       R"({})",
       {},
       ErrCodeTooManyRequests,
       "Desc: Failed to get item. Status 429 Too Many Requests, Error: . Message: ",
       "1"},
      {500,
       rec,
       {},
       ErrCodeUnexpectedStatus,
       "Desc: Failed to get item. Status 500 Internal Server Error, Error: X. Message: Y",
       ""},
      {201,
       rec,
       {},
       ErrCodeUnexpectedStatus,
       "Desc: Failed to get item. Status 201 Created, Error: X. Message: Y",
       ""},
      {404,
       "not json",
       {},
       ErrCodeUnexpectedErrorReply,
       "Failed to get item. Status 404 Not Found. Unexpected error reply object, Status: 404 Not Found. "
       "Body: not json",
       ""},
      {400,
       R"(["a"])",
       {},
       ErrCodeUnexpectedErrorReply,
       "Failed to get item. Status 400 Bad Request. Unexpected error reply object, Status: 400 Bad Request. "
       "Body: "
       "[\"a\"]",
       ""},
      {400,
       "null",
       {},
       ErrCodeUnexpectedErrorReply,
       "Failed to get item. Status 400 Bad Request. Unexpected error reply object, Status: 400 Bad Request. "
       "Body: null",
       ""},
      {409,
       "",
       {},
       ErrCodeUnexpectedErrorReply,
       "Failed to get item. Status 409 Conflict. Unexpected error reply object, Status: 409 Conflict. Body: ",
       ""},
  };
  for (const auto& c : cases) {
    Reply reply = Reply::Json(c.status, c.body);
    reply.headers = c.headers;
    // Queued right before its own request, so each case is paired with its answer without a route.
    srv_->Enqueue(reply);
    auto r = RequestAndCheckStatus("http", srv_->HostPort(), "POST", "/item", nullptr, "{}", nullptr,
                                   "get item", nullptr, APIConfig{}, {200});
    // Leaves the test on an unexpected success, because the lines below dereference r.Err.
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(CodeOf(r), c.code) << c.message;
    EXPECT_EQ(r.Err->Message(), c.message);
    EXPECT_EQ(As<ApiError>(*r.Err)->RetryAfter, c.retryAfter) << c.message;
    EXPECT_EQ(r.StatusCode, c.status);
    EXPECT_EQ(r.Body, c.body);  // the status variants keep the body
  }
}

// Request drops the body of an ordinary refusal, as the Denied reply shows, but hands over that of
// an expired password, so a caller can still read the server's reply.
TEST_F(RequestTest, PasswordExpireKeepsTheBody) {
  const std::string expired = R"({"error":"PasswordExpired","message":"PasswordExpire: change it"})";
  srv_->Enqueue(Reply::Json(401, expired));
  auto r =
      Request("http", srv_->HostPort(), "POST", "/auth", nullptr, "", nullptr, "login", OneAttempt(), {200});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.Body, expired);
  srv_->Enqueue(Reply::Json(401, R"({"error":"Denied","message":"no"})"));
  auto other =
      Request("http", srv_->HostPort(), "POST", "/auth", nullptr, "", nullptr, "login", OneAttempt(), {200});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.Body, "");
  // Take gives up the reply's contents, hence the move; other is not read again after this line.
  EXPECT_EQ(std::move(other).Take().error().Message(),
            "Desc: Failed to login. Status 401 Unauthorized, Error: Denied. Message: no");
}

// How far the exchange got decides the error. A timeout or a connection closed before the reply is
// a send failure, while trouble after the status has arrived is reported as a failure to read the
// response body.
TEST_F(RequestTest, BadTransportsAreApiErrors) {
  Reply slow = Reply::Json(200, "{}");
  // Far longer than the 300 ms and 200 ms limits used below, so it is the limit that ends the call
  // and not the reply.
  slow.delay = std::chrono::seconds(5);
  srv_->Route("GET", "/slow", slow);
  Reply cut = Reply::Json(200, std::string(2000, 'x'));
  cut.fault = Reply::Fault::CutBody;
  srv_->Route("POST", "/cut", cut);
  Reply reset;
  reset.fault = Reply::Fault::CloseBeforeReply;
  srv_->Route("POST", "/reset", reset);
  srv_->Route("POST", "/big", Reply::Json(200, std::string(4096, 'b')));

  APIConfig cfg = OneAttempt();
  cfg.HTTPClient = NewBoundedHTTPClient(Milliseconds(300));
  auto timedOut =
      Request("http", srv_->HostPort(), "GET", "/slow", nullptr, "", nullptr, "get x", cfg, {200});
  ASSERT_FALSE(timedOut);
  EXPECT_EQ(CodeOf(timedOut), ErrCodeSendFailed);
  EXPECT_EQ(timedOut.Err->Message(),
            "failed to send request to " + srv_->HostPort() + ", after 1 attempts, Error: Get \"http://" +
                srv_->HostPort() +
                "/slow\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");

  // The caller's deadline ends the request too.
  APIConfig plain = OneAttempt();
  auto deadline =
      RequestContext(http_ex::CancelContext::Background().WithTimeout(Milliseconds(200)), "http",
                     srv_->HostPort(), "GET", "/slow", nullptr, "", nullptr, "get x", plain, {200});
  ASSERT_FALSE(deadline);
  EXPECT_EQ(CodeOf(deadline), ErrCodeSendFailed);

  auto cutBody = RequestAndCheckStatus("http", srv_->HostPort(), "POST", "/cut", nullptr, "", nullptr,
                                       "get x", nullptr, plain, {200});
  ASSERT_FALSE(cutBody);
  EXPECT_EQ(CodeOf(cutBody), ErrCodeReadBody);
  EXPECT_TRUE(cutBody.Err->Message().starts_with("Desc: Failed to read get x response body, Error: "))
      << cutBody.Err->Message();
  // The status had arrived before the body was cut, so it is kept, while the part of the body that
  // did arrive is dropped.
  EXPECT_EQ(cutBody.StatusCode, 200);
  EXPECT_EQ(cutBody.Body, "");

  auto resetConn =
      Request("http", srv_->HostPort(), "POST", "/reset", nullptr, "", nullptr, "get x", plain, {200});
  ASSERT_FALSE(resetConn);
  EXPECT_EQ(CodeOf(resetConn), ErrCodeSendFailed);

  http_ex::ClientOptions small;
  // A quarter of the 4096 bytes that /big sends, so reading has to stop at the limit.
  small.maxBodyBytes = 1024;
  // Replaces the client with the 300 ms limit, so the only bound tested from here on is the body
  // size.
  cfg.HTTPClient = std::make_shared<http_ex::HttpClient>(small);
  auto big = Request("http", srv_->HostPort(), "POST", "/big", nullptr, "", nullptr, "get x", cfg, {200});
  ASSERT_FALSE(big);
  EXPECT_EQ(
      big.Err->Message(),
      "Desc: Failed to read get x response body, Error: http: response body too large (limit 1024 bytes)");
}

// A call's limit is known by the deadline's kind, which the request layer
// carries under its own message: a server whose error reply says "context
// deadline exceeded" is reported with its own words, also once the limit has
// passed, while a limit that ran out is "<call> timed out after <limit>".
TEST_F(RequestTest, OnlyTheDeadlineItselfIsTheCallLimitsTimeOut) {
  srv_->Route(
      "GET", "/upstream",
      Reply::Json(500, R"({"error":"GatewayError","message":"upstream: context deadline exceeded"})"));
  Reply slow = Reply::Json(200, "{}");
  slow.delay = std::chrono::seconds(5);
  srv_->Route("GET", "/slow", slow);
  struct Case {
    std::string name, path;
    bool wantTimedOut;
  };
  for (const Case& k :
       std::vector<Case>{{"a server's words", "/upstream", false}, {"the limit", "/slow", true}}) {
    // The server's error reply is read with all the time it needs and
    // judged by a limit already past; the slow reply is cut by its limit.
    http_ex::CallLimit limit(http_ex::CancelContext::Background(), "get x",
                             k.wantTimedOut ? Milliseconds(300) : Duration());
    // The limit's context is used for the slow call alone. Passing it in the other case would end
    // the request before the server's 500 could be read.
    auto reply = RequestContext(k.wantTimedOut ? limit.Context() : http_ex::CancelContext::Background(), "http",
                                srv_->HostPort(), "GET", k.path, nullptr, "", nullptr, "get x", OneAttempt(), {200});
    ASSERT_FALSE(reply) << k.name;
    const std::string own = reply.Err->Message();
    // Makes sure that both errors contain the deadline words; without that, the case could pass by
    // comparing text.
    EXPECT_NE(own.find("context deadline exceeded"), std::string::npos) << k.name << ": " << own;
    while (!limit.TimedOut()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The limit has run out in both cases by now, so elapsed time cannot tell them apart and
    // Explain has to go by the kind of error. The slow call is reworded with its 300ms, and the
    // server's reply keeps its own message.
    const Error explained = limit.Explain(*reply.Err);
    if (k.wantTimedOut) {
      EXPECT_EQ(explained.Message(), "get x timed out after 300ms") << k.name;
    } else {
      EXPECT_EQ(explained.Message(), own) << k.name;
      EXPECT_FALSE(explained.Is(http_ex::ErrDeadlineExceeded())) << k.name;
    }
  }
}

// One server is called by two clients. The first is given the test authority's certificate as a
// root and gets its answer; the second knows only the system's roots and must refuse the
// connection.
TEST(RequestTls, CustomTrustedCa) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  // Takes a pointer to what pki holds; pki is declared first and is therefore destroyed after srv.
  auto srv = FakeServer::Start({.tls = true, .pki = &*pki});
  srv->Route("GET", "/status", Reply::Json(200, R"({"version":"1"})"));
  APIConfig cfg = OneAttempt();
  http_ex::ClientOptions o;
  o.tls.rootsPem = pki->caCertPem;
  cfg.HTTPClient = std::make_shared<http_ex::HttpClient>(o);
  auto ok =
      Request("https", srv->HostPort(), "GET", "/status", nullptr, "", nullptr, "get status", cfg, {200});
  ASSERT_TRUE(ok) << ok.Err->Message();
  EXPECT_EQ(ok.Body, R"({"version":"1"})");

  cfg.HTTPClient = NewBoundedHTTPClient(Seconds(5));  // system trust only
  auto refused =
      Request("https", srv->HostPort(), "GET", "/status", nullptr, "", nullptr, "get status", cfg, {200});
  ASSERT_FALSE(refused);
  // A refused certificate counts as a send failure, because the handshake ends before any HTTP
  // status exists.
  EXPECT_EQ(CodeOf(refused), ErrCodeSendFailed);
  EXPECT_NE(
      refused.Err->Message().find("tls: failed to verify certificate: x509: certificate signed by unknown "
                                  "authority"),
      std::string::npos);
}

// PathSegment returns accepted text unescaped and refuses text that would change the shape of the
// path: a slash, the dot segments, and the ? and # that would start a query or a fragment.
TEST(PathSegment, KeepsOutsideTextInOneSegment) {
  EXPECT_EQ(*PathSegment("kid-1 a%b"), "kid-1 a%b");
  for (const char* bad : {"a/b", "..", ".", "x?y", "x#y"}) {
    auto r = PathSegment(bad);
    EXPECT_FALSE(r) << bad;
  }
  // Characters that are not delimiters are escaped when the path is sent.
  auto srv = FakeServer::Start();
  // Written in escaped form: in a path the space becomes %20 and not the + of a query, and the
  // percent sign becomes %25. Escaping inside PathSegment as well would do it twice and miss this
  // route.
  srv->Route("GET", "/public-signing-key/kid-1%20a%25b", Reply::Json(200, "{}"));
  auto r = Request("http", srv->HostPort(), "GET", "/public-signing-key/" + *PathSegment("kid-1 a%b"),
                   nullptr, "", nullptr, "get key", OneAttempt(), {200});
  EXPECT_TRUE(r) << r.Err->Message();
}

}  // namespace
}  // namespace morvelin::common
