/*
 * Drives HttpClient through real exchanges on the loopback address and checks both ends: what Do
 * returns and what the server recorded. A typical test starts a FakeServer, sets its routes, sends
 * one or more requests through Do and then reads Requests() or RequestCount(). Failures come at
 * two levels: Do gives no result when the exchange itself failed, and a result with bodyError set
 * when status and headers arrived but the body could not be taken whole. Error texts are mostly
 * compared word for word, so a change of wording in the client shows up here. The last test works
 * on state shared by the whole process, which is why its checks are kept in one place.
 */
#include "infra/http_ex/http_client.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/testing/loopback_listener.h"
#include "fake/fake_server.h"
#include "infra/http_ex/prepare.h"
#include "infra/http_ex/truncated.h"

namespace morvelin::http_ex {
namespace {

using fake::FakeServer;
using fake::Reply;

// Leaves the method unset, so the tests that use it rely on the default of HttpRequest being GET.
HttpRequest Get(const std::string& url) {
  HttpRequest r;
  r.url = url;
  return r;
}

TEST(HttpClient, TruncatedExchangeKeepsTheStartOfALongBody) {
  auto srv = FakeServer::Start();
  ASSERT_TRUE(srv);
  std::string big;
  // Running numbers make the text differ from place to place, so a body cut at the wrong offset or
  // joined wrongly does not compare equal, as a repeated letter would.
  for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ",";
  srv->Route("GET", "/big", Reply::Json(401, big));
  // The boundary case: a body of exactly 8192 bytes read with a cut of 8192 must come back whole
  // and without an error.
  srv->Route("GET", "/exact", Reply::Json(200, big.substr(0, 8192)));
  srv->Route("GET", "/short", Reply::Json(200, "short"));
  // At 4000 bytes this body stays below the cut of 8192, so a body error on it can only come from
  // the server ending it early.
  Reply cut = Reply::Json(200, std::string(4000, 'y'));
  cut.fault = Reply::Fault::CutBody;
  srv->Route("GET", "/cut", cut);

  // The client's own cap is smaller than the cut: it does not apply.
  ClientOptions o;
  // Both 8192-byte results are far above these 100 bytes, so they could not pass if the client's
  // cap were still in force during DoTruncated.
  o.maxBodyBytes = 100;
  HttpClient client(o);
  struct Case {
    const char* path;
    std::string body;
  } cases[] = {{"/big", big.substr(0, 8192)}, {"/exact", big.substr(0, 8192)}, {"/short", "short"}};
  for (const auto& c : cases) {
    auto res = DoTruncated(client, CancelContext::Background(), Get(srv->BaseUrl() + c.path), 8192);
    ASSERT_TRUE(res) << c.path << ": " << res.error().Message();
    // GoogleTest evaluates the streamed part only when the check fails, that is when bodyError is
    // set, so it is not dereferenced while empty.
    EXPECT_FALSE(res->bodyError) << c.path << ": " << res->bodyError->Message();
    EXPECT_EQ(res->body, c.body) << c.path;
  }
  // A body cut short by the server is still a read failure.
  auto res = DoTruncated(client, CancelContext::Background(), Get(srv->BaseUrl() + "/cut"), 8192);
  ASSERT_TRUE(res);
  // Being cut by the caller's limit is no error, but being cut by the server is; callers tell the
  // two apart by bodyError alone.
  ASSERT_TRUE(res->bodyError);
  EXPECT_EQ(res->bodyError->Message(), "unexpected EOF");
  // The same client keeps its cap for plain exchanges afterwards.
  srv->Route("GET", "/xs", Reply::Json(200, std::string(5000, 'x')));
  // 5000 bytes against the cap of 100: the result is still there, with its status and headers, and
  // only bodyError tells that the body was refused.
  auto plain = client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/xs"));
  ASSERT_TRUE(plain) << plain.error().Message();
  ASSERT_TRUE(plain->bodyError);
  EXPECT_EQ(plain->bodyError->Message(), "http: response body too large (limit 100 bytes)");
}

TEST(HttpClient, HandsTheBodyOverAsItArrives) {
  auto srv = FakeServer::Start();
  ASSERT_TRUE(srv);
  // The server sends its last piece only once the client has seen the
  // first one (or after 5 s, which fails the test).
  auto firstSeen = std::make_shared<std::promise<void>>();
  // Held by shared_ptr because the server's copy of the lambda below uses it as well; each holder
  // keeps the flag alive for itself.
  auto arrivedEarly = std::make_shared<std::atomic<bool>>(false);
  Reply r;
  r.contentType = "text/event-stream";
  r.chunks = {"data: one\n\n", "data: two\n\n"};
  // A std::future can only be moved. share() turns it into one that can be copied, so the lambda,
  // and the Reply that holds it, can be copied too.
  r.beforeChunk = [arrivedEarly, fut = firstSeen->get_future().share()](size_t i) {
    // Index 1 is the second piece. The wait yields ready if the client has reported the first
    // piece by then; a client that collects the whole body before calling onBody leaves it waiting
    // until the 5 s are over, and the flag stays false.
    if (i == 1) *arrivedEarly = fut.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  srv->Route("GET", "/events", r);
  HttpClient client;
  HttpRequest req = Get(srv->BaseUrl() + "/events");
  std::vector<std::string> pieces;
  req.onBody = [&](std::string_view piece) {
    // A promise may be fulfilled once only and throws the second time, so this must run before the
    // piece is added, while the list is still empty.
    if (pieces.empty()) firstSeen->set_value();
    // Copies the bytes into a string of its own, so the checks below do not depend on the view
    // after the callback has returned.
    pieces.emplace_back(piece);
  };
  auto res = client.Do(CancelContext::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_TRUE(arrivedEarly->load());
  // Each chunk must arrive as a piece of its own. ASSERT stops the test here if not, so that
  // pieces[0] is not read from an empty list.
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], "data: one\n\n");
  // onBody does not take the place of the collected body: the result holds the two pieces joined
  // as well.
  EXPECT_EQ(res->body, "data: one\n\ndata: two\n\n");
}

TEST(HttpClient, SendsRequestAsGivenAndReadsReply) {
  auto srv = FakeServer::Start();
  ASSERT_TRUE(srv);
  Reply reply = Reply::Json(201, R"({"ok":true})");
  // One header in two spellings. The client has to file both under a single name, with the values
  // in the order they were sent, which the lookup by "X-Custom-Thing" checks below.
  reply.headers = {{"x-custom-thing", "v1"}, {"X-Custom-Thing", "v2"}};
  srv->Route("POST", "/items", reply);

  HttpClient client;
  HttpRequest req;
  req.method = "POST";
  // The query is deliberately out of alphabetical order: b=2 before a=1 must reach the server
  // unchanged, neither sorted nor encoded again.
  req.url = srv->BaseUrl() + "/items?b=2&a=1";
  req.headers = {{"Morvelinclienttype", "client/cli/cmd"}};
  req.body = R"({"name":"x"})";
  auto res = client.Do(CancelContext::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->statusLine, "201 Created");
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_FALSE(res->bodyError);
  EXPECT_EQ(res->headers.at("X-Custom-Thing"), (std::vector<std::string>{"v1", "v2"}));
  // Get finds a header whatever the case of the name asked for, while headers.at above is given
  // the exact spelling of the key.
  EXPECT_EQ(res->Get("content-type"), "application/json");

  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].target, "/items?b=2&a=1");
  EXPECT_EQ(reqs[0].body, R"({"name":"x"})");
  // Looked up in lower case although it was set with a capital, since header names do not depend
  // on case.
  EXPECT_EQ(reqs[0].Header("morvelinclienttype"), "client/cli/cmd");
  // Nothing the caller did not ask for.
  EXPECT_FALSE(reqs[0].HasHeader("Content-Type"));
  // A default that the transport adds on its own would show up here, so each one has to be
  // switched off by the client.
  EXPECT_FALSE(reqs[0].HasHeader("Accept"));
  EXPECT_FALSE(reqs[0].HasHeader("Expect"));
}

// A body streamed from a file goes with its Content-Length (not chunked,
// no Expect), and a file shorter than announced fails the exchange.
TEST(HttpClient, SendsABodyFromAFile) {
  auto srv = FakeServer::Start();
  ASSERT_TRUE(srv);
  srv->Route("PUT", "/blob", Reply::Json(201, ""));
  // 3 MiB, or 3145728 bytes, so the file is unlikely to go out in a single write.
  std::string content(3 << 20, '\0');
  // Seven times the index alone repeats every 256 bytes, which would hide a lost or doubled block.
  // Adding the block number shifts each 4096-byte block by one: byte 0 is 0, byte 4096 is 28672 +
  // 1, whose low byte is 1. The pattern as a whole starts over after 1 MiB.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
  // Must be a writable array and not a pointer to a literal, because mkstemp puts the chosen name
  // in place of the X characters.
  char path[] = "/tmp/http-body-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  // The name is already removed, but the open descriptor keeps the file usable until it is closed.
  // After this write its offset stands at the end and the test does not rewind it, so the client
  // has to read from the start by itself.
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));

  HttpClient client;
  HttpRequest req;
  req.method = "PUT";
  req.url = srv->BaseUrl() + "/blob";
  req.headers = {{"X-Kind", "block"}};
  req.bodyFile = fd;
  req.bodyFileSize = static_cast<int64_t>(content.size());
  auto res = client.Do(CancelContext::Background(), req);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 201);
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PUT");
  // Compared inside EXPECT_TRUE so that a mismatch prints the size received and not two bodies of
  // 3 MiB.
  EXPECT_TRUE(reqs[0].body == content) << reqs[0].body.size();
  EXPECT_EQ(reqs[0].Header("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(reqs[0].Header("X-Kind"), "block");
  EXPECT_FALSE(reqs[0].HasHeader("Transfer-Encoding"));
  EXPECT_FALSE(reqs[0].HasHeader("Expect"));
  EXPECT_FALSE(reqs[0].HasHeader("Content-Type"));

  // Now announces 3145729 bytes for a file of 3145728. The client cannot keep the promised
  // Content-Length, so Do has to fail and not wait for the missing byte or send less in silence.
  req.bodyFileSize += 1;
  EXPECT_FALSE(client.Do(CancelContext::Background(), req));
  ::close(fd);
}

// Without followRedirects a 302 is an ordinary result: the caller gets status and Location, and
// the single recorded request shows that the target was not asked for.
TEST(HttpClient, RedirectIsReturnedNotFollowed) {
  auto srv = FakeServer::Start();
  Reply r;
  r.status = 302;
  r.headers = {{"Location", "/elsewhere"}};
  srv->Route("GET", "/old", r);
  HttpClient client;
  auto res = client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/old"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->Get("Location"), "/elsewhere");
  EXPECT_EQ(srv->RequestCount(), 1u);
}

// The location goes out just as given, so the tests can use a relative path, a rooted path or a
// full URL.
Reply RedirectTo(int status, const std::string& location) {
  Reply r;
  r.status = status;
  r.headers = {{"Location", location}};
  return r;
}

// Returned as a temporary, which the language builds directly in the caller's variable, so no move
// of the client takes place.
HttpClient Following() { return HttpClient(ClientOptions{.followRedirects = true}); }

// Carries one header of each kind that the redirect rules treat differently: Content-Type belongs
// to the body, Authorization and Cookie to the origin, and X-Other to neither, so it has to
// survive.
HttpRequest Post(const std::string& url, const std::string& body) {
  HttpRequest r;
  r.method = "POST";
  r.url = url;
  r.body = body;
  r.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer t-1"}, {"Cookie", "s=1"},
               {"X-Other", "kept"}};
  return r;
}

// 307 and 308 keep the method and the body; 301, 302 and 303 ask again with
// a GET and no body; the credentials stay on the same origin.
TEST(HttpClientRedirects, SameOriginKeepsMethodBodyAndCredentials) {
  auto srv = FakeServer::Start();
  ASSERT_TRUE(srv);
  // Two forms of Location in one chain: "b" is resolved against /a and gives /b, while the next
  // step names the same origin by its full URL and must still count as the same.
  srv->Route("POST", "/a", RedirectTo(307, "b"));
  srv->Route("POST", "/b", RedirectTo(308, srv->BaseUrl() + "/c"));
  srv->Route("POST", "/c", Reply::Json(200, R"({"ok":true})"));
  auto client = Following();
  auto res = client.Do(CancelContext::Background(), Post(srv->BaseUrl() + "/a", R"({"token":"t-1"})"));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"ok":true})");
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  // Holds for all three requests, the first as well as the two that followed a redirect.
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "POST") << r.path;
    EXPECT_EQ(r.body, R"({"token":"t-1"})") << r.path;
    EXPECT_EQ(r.Header("Authorization"), "Bearer t-1") << r.path;
    EXPECT_EQ(r.Header("Cookie"), "s=1") << r.path;
    EXPECT_EQ(r.Header("Content-Type"), "application/json") << r.path;
  }
  EXPECT_EQ(reqs[1].path, "/b");
}

TEST(HttpClientRedirects, SeeOtherAsksAgainWithAGetAndNoBody) {
  for (int status : {301, 302, 303}) {
    // A fresh server for each status, so that its list of requests holds the exchange of this
    // round only.
    auto srv = FakeServer::Start();
    ASSERT_TRUE(srv);
    srv->Route("POST", "/form", RedirectTo(status, "/done?x=1"));
    srv->Route("GET", "/done", Reply::Json(200, "done"));
    auto client = Following();
    auto res = client.Do(CancelContext::Background(), Post(srv->BaseUrl() + "/form", "a=1"));
    ASSERT_TRUE(res) << res.error().Message();
    EXPECT_EQ(res->body, "done") << status;
    auto reqs = srv->Requests();
    ASSERT_EQ(reqs.size(), 2u) << status;
    EXPECT_EQ(reqs[1].method, "GET") << status;
    EXPECT_EQ(reqs[1].target, "/done?x=1") << status;
    EXPECT_EQ(reqs[1].body, "") << status;
    // Content-Type described a body that is no longer sent, so it goes away with the body, unlike
    // the credentials checked next.
    EXPECT_FALSE(reqs[1].HasHeader("Content-Type")) << status;
    EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer t-1") << status;  // the same origin
  }
}

// Another origin (here another port) gets no credentials: no Authorization
// or Cookie header, and no body a 307 would carry there.
TEST(HttpClientRedirects, CredentialsGoToTheFirstOriginOnly) {
  auto first = FakeServer::Start();
  auto other = FakeServer::Start();
  ASSERT_TRUE(first && other);
  first->Route("GET", "/get", RedirectTo(302, other->BaseUrl() + "/landing"));
  other->Route("GET", "/landing", Reply::Json(200, "landed"));
  auto client = Following();
  // Uses Post with an empty body only to get its set of headers, then turns the request into a
  // GET.
  HttpRequest get = Post(first->BaseUrl() + "/get", "");
  get.method = "GET";
  auto res = client.Do(CancelContext::Background(), get);
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->body, "landed");
  ASSERT_EQ(other->Requests().size(), 1u);
  const auto landed = other->Requests()[0];
  EXPECT_FALSE(landed.HasHeader("Authorization"));
  EXPECT_FALSE(landed.HasHeader("Cookie"));
  // Only the credentials are dropped on the way to another origin; an ordinary header still goes
  // along.
  EXPECT_EQ(landed.Header("X-Other"), "kept");

  // A body (it may hold a token) is not carried to another origin: the 307
  // comes back as it is.
  first->Route("POST", "/post", RedirectTo(307, other->BaseUrl() + "/landing"));
  res = client.Do(CancelContext::Background(), Post(first->BaseUrl() + "/post", R"({"token":"t-1"})"));
  ASSERT_TRUE(res) << res.error().Message();
  // Declining to follow is not a failure: the caller gets the 307 as a normal result. The count of
  // 1 below is the earlier GET, so nothing more was sent to the other server.
  EXPECT_EQ(res->status, 307);
  EXPECT_EQ(other->Requests().size(), 1u);
}

TEST(HttpClientRedirects, TheEleventhRedirectIsRefused) {
  auto srv = FakeServer::Start();
  ASSERT_TRUE(srv);
  // Routes /hop/0 to /hop/10 all redirect. The first request and ten followed redirects make 11
  // requests and end at /hop/10, whose reply would be the eleventh redirect, to /hop/11.
  for (int i = 0; i < 11; ++i) {
    srv->Route("GET", "/hop/" + std::to_string(i), RedirectTo(302, "/hop/" + std::to_string(i + 1)));
  }
  auto client = Following();
  auto res = client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/hop/0"));
  ASSERT_FALSE(res);
  // The error names the target that was refused, as written in Location, and not the URL the
  // caller asked for.
  EXPECT_EQ(res.error().Message(), "Get \"/hop/11\": stopped after 10 redirects");
  EXPECT_EQ(srv->RequestCount(), 11u);

  // Ten are followed.
  auto ten = FakeServer::Start();
  ASSERT_TRUE(ten);
  // One redirect fewer: /hop/9 leads to /hop/10, which answers 200. The server again sees 11
  // requests, but the last of them ends the chain.
  for (int i = 0; i < 10; ++i) {
    ten->Route("GET", "/hop/" + std::to_string(i), RedirectTo(302, "/hop/" + std::to_string(i + 1)));
  }
  ten->Route("GET", "/hop/10", Reply::Json(200, "tenth"));
  res = client.Do(CancelContext::Background(), Get(ten->BaseUrl() + "/hop/0"));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->body, "tenth");
  EXPECT_EQ(ten->RequestCount(), 11u);
}

TEST(HttpClient, KeepsConnectionsAndServesThreads) {
  auto srv = FakeServer::Start();
  srv->Route("GET", "/x", Reply::Json(200, "{}"));
  HttpClient client;
  ASSERT_TRUE(client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/x")));
  ASSERT_TRUE(client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/x")));
  auto reqs = srv->Requests();
  // The remote address includes the client's port, so equal addresses mean that the second request
  // reused the connection of the first.
  EXPECT_EQ(reqs[0].remoteAddr, reqs[1].remoteAddr);  // same connection

  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // All eight threads share the one client without a lock around it. They only count successes,
    // in an atomic, and the total of 8 x 5 = 40 is checked after the joins.
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto res = client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/x"));
        if (res && res->status == 200) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 40);
}

TEST(HttpClient, BadRepliesAreErrorValues) {
  auto srv = FakeServer::Start();
  Reply big = Reply::Json(200, std::string(5000, 'x'));
  srv->Route("GET", "/big", big);
  Reply reset;
  reset.fault = Reply::Fault::CloseBeforeReply;
  srv->Route("GET", "/reset", reset);
  Reply cut = Reply::Json(200, std::string(4000, 'y'));
  cut.fault = Reply::Fault::CutBody;
  srv->Route("GET", "/cut", cut);

  ClientOptions o;
  o.maxBodyBytes = 1000;
  HttpClient client(o);
  auto res = client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/big"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // 5000 bytes against a limit of 1000: the status stays readable, and only the body is reported
  // as failed.
  ASSERT_TRUE(res->bodyError);
  EXPECT_EQ(res->bodyError->Message(), "http: response body too large (limit 1000 bytes)");

  HttpClient plain;
  auto r2 = plain.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/reset"));
  // The connection closes before any status line, so there is nothing to put in a result and the
  // error takes its place.
  ASSERT_FALSE(r2);
  // Only the start of the message is fixed here; the cause that follows the URL is left open.
  EXPECT_TRUE(r2.error().Message().starts_with("Get \"" + srv->BaseUrl() + "/reset\": "))
      << r2.error().Message();

  auto r3 = plain.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/cut"));
  ASSERT_TRUE(r3) << r3.error().Message();
  ASSERT_TRUE(r3->bodyError);
  // What arrived before the cut is kept in body, so its size has to be under the 4000 bytes that
  // were meant to come.
  EXPECT_LT(r3->body.size(), 4000u);
}

TEST(HttpClient, ConnectionRefused) {
  int port;
  {
    // The server lives only to the end of this block. What remains is a port number on which
    // nothing listens any more.
    auto srv = FakeServer::Start();
    port = srv->Port();
  }
  HttpClient client;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  auto res = client.Do(CancelContext::Background(), Get(url));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "Get \"" + url + "\": dial tcp 127.0.0.1:" + std::to_string(port) +
                                       ": connect: connection refused");
}

TEST(HttpClient, TimeOutsAndCancellation) {
  auto srv = FakeServer::Start();
  Reply slow = Reply::Json(200, "{}");
  // Far longer than the limits of 200 and 300 ms below, so in each case the limit ends the
  // exchange and not the reply.
  slow.delay = std::chrono::seconds(5);
  srv->Route("GET", "/slow", slow);
  const std::string url = srv->BaseUrl() + "/slow";

  struct Case {
    std::string name;
    ClientOptions opts;
    // A function and not a ready context, because a deadline starts to run when it is made. Built
    // together with the table, the 300 ms of the third case would be used up while the first two
    // were waiting.
    std::function<CancelContext()> ctx;
    std::string expected;
  };
  ClientOptions overall;
  overall.timeout = Milliseconds(300);
  ClientOptions headerWait;
  headerWait.responseHeaderTimeout = Milliseconds(300);
  auto stopped = std::make_shared<std::stop_source>();
  // Declared outside the lambda that fills it, because the destructor of a jthread joins: as a
  // local there it would hold the lambda until the stop had been requested, and Do would get a
  // context already done.
  std::jthread stopper;
  std::vector<Case> cases = {
      {"overall", overall, [] { return CancelContext::Background(); },
       "context deadline exceeded (Client.Timeout exceeded while awaiting headers)"},
      {"headers", headerWait, [] { return CancelContext::Background(); },
       "net/http: timeout awaiting response headers"},
      {"deadline",
       {},
       [] { return CancelContext::Background().WithTimeout(Milliseconds(300)); },
       "context deadline exceeded"},
      {"stopped",
       {},
       [stopped, &stopper] {
         stopper = std::jthread([stopped] {
           std::this_thread::sleep_for(std::chrono::milliseconds(200));
           stopped->request_stop();
         });
         return CancelContext::Background().WithStop(stopped->get_token());
       },
       "context canceled"},
  };
  for (auto& c : cases) {
    HttpClient client(c.opts);
    auto res = client.Do(c.ctx(), Get(url));
    ASSERT_FALSE(res) << c.name;
    EXPECT_EQ(res.error().Message(), "Get \"" + url + "\": " + c.expected) << c.name;
  }
  // A context that is already done sends nothing.
  srv->ClearRequests();
  // The recorded requests have just been cleared, so the count at the end belongs to this call
  // alone.
  std::stop_source done;
  done.request_stop();
  HttpClient client;
  auto res = client.Do(CancelContext::Background().WithStop(done.get_token()), Get(url));
  ASSERT_FALSE(res);
  EXPECT_EQ(srv->RequestCount(), 0u);
}

// A client that sets no limit of its own is bounded all the same; one that
// needs longer says so.
TEST(HttpClient, AClientThatSetsNoLimitEndsItsExchangesAfterFiveMinutes) {
  // The default is visible in Options() and is not applied in secret; a zero duration set by the
  // caller, as below, is kept and not replaced by the five minutes.
  EXPECT_EQ(HttpClient().Options().timeout, Minutes(5));
  ClientOptions none;
  none.timeout = Duration();
  EXPECT_EQ(HttpClient(none).Options().timeout, Duration());
}

// A call's own limit explains only the deadline it set: a peer that never
// answers gives "<call> timed out after <limit>"; a refusal that comes back
// (a 401 read after a slow retry pause, once the limit has passed) stays as
// it is.
TEST(CallLimit, OnlyTheLimitsOwnDeadlineBecomesTheTimeOutMessage) {
  local_server::LoopbackListener silent(local_server::NeverAnswer);
  HttpClient client;
  // A CallLimit is used twice: its Context() bounds the call, and Explain() then turns the error
  // of that call into one that names the call and its limit.
  CallLimit silentCall(CancelContext::Background(), "token review", Milliseconds(200));
  auto res = client.Do(silentCall.Context(), Get("http://127.0.0.1:" + std::to_string(silent.Port()) + "/x"));
  ASSERT_FALSE(res);
  const Error explained = silentCall.Explain(res.error());
  EXPECT_EQ(explained.Message(), "token review timed out after 200ms");
  // The new message still carries its kind, so callers that test for a deadline with Is() keep
  // working.
  EXPECT_TRUE(explained.Is(ErrDeadlineExceeded()));

  // The refusal is read with all the time it needs; the limit it is then
  // judged by has already passed (as after a slow retry pause).
  auto srv = FakeServer::Start();
  srv->Route("GET", "/refused", Reply::Json(401, R"({"error":"Unauthorized"})"));
  auto refused = client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/refused"));
  ASSERT_TRUE(refused);
  ASSERT_EQ(refused->status, 401);
  // A limit of zero has passed as soon as it is made, which the check of TimedOut() below
  // confirms. Explain must therefore look at the kind of the error too, as the 401 has to keep its
  // own text.
  CallLimit refusedCall(CancelContext::Background(), "token review", Duration());
  ASSERT_TRUE(refusedCall.TimedOut());
  EXPECT_EQ(refusedCall.Explain(Error("token review: status 401 Unauthorized")).Message(),
            "token review: status 401 Unauthorized");
  // The same passed limit does explain a deadline error of its own.
  EXPECT_EQ(refusedCall.Explain(Error("Get \"x\": context deadline exceeded", ErrDeadlineExceeded())).Message(),
            "token review timed out after 0s");
}

// With one request per host at a time, a request waiting for the slot ends
// with its own context (deadline or stop), not when the holder is done.
TEST(HttpClient, AWaitForAPerHostSlotEndsWithTheRequestsContext) {
  auto srv = FakeServer::Start();
  Reply held = Reply::Json(200, "{}");
  // Much longer than the 5 s allowed below, so a waiting request that ended only when the holder
  // was done would fail the test.
  held.delay = std::chrono::seconds(30);
  srv->Route("GET", "/held", held);
  const std::string url = srv->BaseUrl() + "/held";
  ClientOptions one;
  one.maxConnsPerHost = 1;
  HttpClient client(one);
  std::stop_source holderStop;
  // Takes the only slot from a thread of its own. Its result is of no interest, as it is ended by
  // holderStop at the close of the test.
  std::thread holder([&] { (void)client.Do(CancelContext::Background().WithStop(holderStop.get_token()), Get(url)); });
  while (srv->RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // The loop above returns only once the server has the holder's request. Without it one of the
  // requests below could get the slot first, and nothing would be waiting.
  std::stop_source stopped;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopped.request_stop();
  });
  struct Case {
    const char* name;
    CancelContext ctx;
    std::string expected;
  } cases[] = {
      {"deadline", CancelContext::Background().WithTimeout(Milliseconds(300)), "context deadline exceeded"},
      {"stopped", CancelContext::Background().WithStop(stopped.get_token()), "context canceled"},
  };
  for (const auto& c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    auto res = client.Do(c.ctx, Get(url));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << c.name;
    ASSERT_FALSE(res) << c.name;
    EXPECT_EQ(res.error().Message(), "Get \"" + url + "\": " + c.expected) << c.name;
  }
  EXPECT_EQ(srv->RequestCount(), 1u);  // neither waiting request was sent
  // Must come before the join, which would otherwise last until the held reply arrives after 30 s.
  holderStop.request_stop();
  holder.join();
}

TEST(HttpClient, AThreadCallScopeEndsTheExchangesOfCodeThatPassesNoContext) {
  auto srv = FakeServer::Start();
  Reply held = Reply::Json(200, "{}");
  held.delay = std::chrono::seconds(30);
  srv->Route("GET", "/held", held);
  srv->Route("GET", "/ok", Reply::Json(200, "{}"));
  const std::string url = srv->BaseUrl() + "/held";
  HttpClient client;
  std::stop_source stop;
  {
    ThreadCallScope outer(CancelContext::Background().WithStop(stop.get_token()));
    {
      ThreadCallScope inner(CancelContext::Background().WithTimeout(Milliseconds(200)));
      // Passes a plain Background, so the deadline in the error can only come from the inner
      // scope.
      auto res = client.Do(CancelContext::Background(), Get(url));
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error().Message(), "Get \"" + url + "\": context deadline exceeded");
    }
    // The inner scope has ended; the outer one still holds.
    ASSERT_TRUE(client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/ok")));
    // Takes effect on a scope that is already open: the next call on this thread ends with the
    // outer scope's stop.
    stop.request_stop();
    auto res = client.Do(CancelContext::Background(), Get(url));
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().Message(), "Get \"" + url + "\": context canceled");
  }
  // Another thread is outside this thread's scopes.
  std::thread([&] {
    // This thread sets a scope whose token has already been stopped, and the thread started inside
    // it still reaches the server: a scope is not passed on to new threads. Both are joined at
    // once, so the captured references stay valid.
    ThreadCallScope scope(CancelContext::Background().WithStop(stop.get_token()));
    std::thread([&] { EXPECT_TRUE(client.Do(CancelContext::Background(), Get(srv->BaseUrl() + "/ok"))); }).join();
  }).join();
}

TEST(HttpClient, TlsServerNameReplacesTheUrlHostInTheCertificateCheck) {
  auto pki = fake::TestPki::Create({"svc.test"});
  ASSERT_TRUE(pki) << pki.error().Message();
  // The server gets a pointer to pki, which is declared before it and so is destroyed after it.
  auto srv = FakeServer::Start({.tls = true, .pki = &*pki});
  ASSERT_TRUE(srv);
  srv->Route("GET", "/x", Reply::Json(200, "{}"));
  const std::string url = srv->BaseUrl() + "/x";  // https://127.0.0.1:P, also named by the certificate
  struct Case {
    const char* serverName;
    bool reaches;
  } cases[] = {{"svc.test", true}, {"other.test", false}, {"SVC.TEST", true}};
  for (const Case& c : cases) {
    ClientOptions opts;
    opts.tls.rootsPem = pki->caCertPem;
    opts.tls.serverName = c.serverName;
    HttpClient client(opts);
    auto res = client.Do(CancelContext::Background(), Get(url));
    EXPECT_EQ(res.has_value(), c.reaches) << c.serverName << ": " << (res ? "" : res.error().Message());
  }
  // The Host header still names the URL's host.
  auto sent = srv->Requests();
  ASSERT_FALSE(sent.empty());
  std::string host;
  for (const auto& [k, v] : sent.back().headers)
    if (k == "Host" || k == "host") host = v;
  EXPECT_EQ(host, srv->BaseUrl().substr(std::string("https://").size()));
}

TEST(HttpClient, TlsTrustsExtraRootsOnly) {
  auto pki = fake::TestPki::Create({"svc.test"});
  ASSERT_TRUE(pki) << pki.error().Message();
  // A second authority that did not sign the server's certificate; trusting it alone must not be
  // enough.
  auto other = fake::TestPki::Create();
  ASSERT_TRUE(other);
  auto srv = FakeServer::Start({.tls = true, .pki = &*pki});
  ASSERT_TRUE(srv);
  srv->Route("GET", "/x", Reply::Json(200, "{}"));
  const std::string url = srv->BaseUrl() + "/x";

  ClientOptions trusting;
  trusting.tls.rootsPem = pki->caCertPem;
  HttpClient good(trusting);
  auto ok = good.Do(CancelContext::Background(), Get(url));
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->status, 200);

  HttpClient systemOnly;
  auto refused = systemOnly.Do(CancelContext::Background(), Get(url));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(),
            "Get \"" + url +
                "\": tls: failed to verify certificate: x509: certificate signed by unknown authority");

  ClientOptions wrongCa;
  wrongCa.tls.rootsPem = other->caCertPem;
  HttpClient wrong(wrongCa);
  EXPECT_FALSE(wrong.Do(CancelContext::Background(), Get(url)));

  // Trust can be changed on a live client.
  systemOnly.SetTls(trusting.tls);
  // Same client and same URL as the refused exchange above; only the roots have changed.
  auto after = systemOnly.Do(CancelContext::Background(), Get(url));
  EXPECT_TRUE(after) << after.error().Message();

  // A pinned name reaches the pinned address and is verified by that name.
  HttpRequest pinned = Get("https://svc.test:" + std::to_string(srv->Port()) + "/x");
  // The entry reads host, port, address, and host and port are the same as in the URL, so svc.test
  // is reached without a DNS entry for it.
  pinned.resolve = {"svc.test:" + std::to_string(srv->Port()) + ":127.0.0.1"};
  // This client has no serverName set, so the certificate is checked against the host of the URL,
  // svc.test, which the authority was told to include.
  auto viaName = good.Do(CancelContext::Background(), pinned);
  ASSERT_TRUE(viaName) << viaName.error().Message();
  EXPECT_EQ(srv->Requests().back().Header("Host"), "svc.test:" + std::to_string(srv->Port()));
}

TEST(HttpClient, ClientCertificatesAndSwitchingTheServerCheckOff) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki) << pki.error().Message();
  auto other = fake::TestPki::Create();
  ASSERT_TRUE(other);
  auto mutual = FakeServer::Start({.tls = true, .pki = &*pki, .requireClientCert = true});
  ASSERT_TRUE(mutual);
  mutual->Route("GET", "/x", Reply::Json(200, "{}"));
  const std::string url = mutual->BaseUrl() + "/x";
  struct Case {
    std::string name;
    TlsConfig tls;
    bool ok;
  };
  // The first two entries are used again by index further down, so their order matters. The named
  // fields also have to follow the order in which TlsConfig declares them.
  const std::vector<Case> cases = {
      {"no client certificate", {.rootsPem = pki->caCertPem}, false},
      {"the authority's client certificate",
       {.rootsPem = pki->caCertPem, .clientCertPem = pki->clientCertPem, .clientKeyPem = pki->clientKeyPem}, true},
      {"a client certificate of another authority",
       {.rootsPem = pki->caCertPem, .clientCertPem = other->clientCertPem, .clientKeyPem = other->clientKeyPem},
       false},
      {"server unchecked, client certificate sent",
       {.insecureSkipVerify = true, .clientCertPem = pki->clientCertPem, .clientKeyPem = pki->clientKeyPem}, true},
      {"server checked against the system's roots",
       {.clientCertPem = pki->clientCertPem, .clientKeyPem = pki->clientKeyPem}, false},
  };
  for (const auto& c : cases) {
    ClientOptions o;
    o.tls = c.tls;
    HttpClient client(o);
    auto r = client.Do(CancelContext::Background(), Get(url));
    EXPECT_EQ(bool(r), c.ok) << c.name << ": " << (r ? "" : r.error().Message());
  }
  // Only the two cases marked true got as far as a request; the other three ended in the TLS
  // handshake or its check.
  EXPECT_EQ(mutual->RequestCount(), 2u);

  // One handle serves a request with a certificate, then one without.
  ClientOptions o;
  o.tls = cases[1].tls;
  HttpClient client(o);
  ASSERT_TRUE(client.Do(CancelContext::Background(), Get(url)));
  client.SetTls(cases[0].tls);
  auto plain = FakeServer::Start({.tls = true, .pki = &*pki});
  plain->Route("GET", "/x", Reply::Json(200, "{}"));
  EXPECT_TRUE(client.Do(CancelContext::Background(), Get(plain->BaseUrl() + "/x")));
  // The server that demands a certificate now turns the same client away, though it was accepted
  // before SetTls. Neither the old certificate nor a connection opened with it may be used again.
  EXPECT_FALSE(client.Do(CancelContext::Background(), Get(url)));
}

TEST(HttpClient, RefusesHeaderInjection) {
  HttpClient client;
  HttpRequest req = Get("http://127.0.0.1:1/x");
  // Sent as it is, the line break would end X-A and start a second header that the caller never
  // set.
  req.headers = {{"X-A", "v\r\nX-Injected: 1"}};
  auto res = client.Do(CancelContext::Background(), req);
  ASSERT_FALSE(res);
  // The error is about the header and not about connecting to port 1, so the value is checked
  // before a connection is tried.
  EXPECT_EQ(res.error().Message(),
            "Get \"http://127.0.0.1:1/x\": net/http: invalid header field value for \"X-A\"");
}

TEST(HttpClient, UrlHostAndStatusText) {
  // User name, path and query are dropped and the port is kept; an IPv6 address keeps its
  // brackets, and text without a scheme gives an empty string.
  EXPECT_EQ(UrlHost("https://user@a.b:8443/p?q"), "a.b:8443");
  EXPECT_EQ(UrlHost("http://[::1]:80"), "[::1]:80");
  EXPECT_EQ(UrlHost("nope"), "");
  EXPECT_EQ(StatusText(404), "Not Found");
  // A code without a known text gives an empty string and not an error.
  EXPECT_EQ(StatusText(599), "");
}

// The follow-up given to the first preparation runs once, on the preparing
// thread, and is done when FinishPreparingTransport returns; later calls and
// their follow-ups do nothing. That thread may not run on the CPU the caller
// was on. A process prepares only once, so one test covers all of it.
TEST(PrepareTransport, FollowUpRunsOnceOnThePreparingThreadOffTheCallersCpu) {
  cpu_set_t callers;
  // A pid of 0 means the calling thread. The set is read before the preparation starts, so it is
  // the caller's own set that is compared at the end.
  ASSERT_EQ(sched_getaffinity(0, sizeof callers, &callers), 0);
  std::atomic<int> runs{0};
  // This and allowedThere are plain variables: the preparing thread writes them, and they may be
  // read only after FinishPreparingTransport has returned.
  std::thread::id ranOn;
  int allowedThere = 0;
  PrepareTransportInBackground([&] {
    ranOn = std::this_thread::get_id();
    cpu_set_t own;
    // If the call fails, allowedThere stays 0 and the comparison at the end fails, as a thread has
    // at least one CPU.
    if (sched_getaffinity(0, sizeof own, &own) == 0) allowedThere = CPU_COUNT(&own);
    runs += 1;
  });
  // Adds 10 and not 1, so the total tells which follow-ups ran: 1 for the first alone, 10 for the
  // second alone, 11 for both.
  PrepareTransportInBackground([&] { runs += 10; });
  FinishPreparingTransport();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  // Every CPU of the caller but the one it was on; all of them when it has one.
  const int callerCpus = CPU_COUNT(&callers);
  // With 8 CPUs allowed to the caller the thread may use 7; with a single one it keeps that one,
  // since an empty set would leave it nowhere to run.
  EXPECT_EQ(allowedThere, callerCpus > 1 ? callerCpus - 1 : callerCpus);
  FinishPreparingTransport();  // nothing left to wait for
}

}  // namespace
}  // namespace morvelin::http_ex
