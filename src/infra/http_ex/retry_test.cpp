#include "infra/http_ex/retry.h"

#include <gtest/gtest.h>

#include "core/scoped_env.h"
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/urlx.h"
#include "fake/fake_server.h"
#include "infra/log/log.h"
#include "infra/log/std_output_log.h"

namespace morvelin::http_ex {
namespace {

using fake::FakeServer;
using fake::Reply;

// Routes the process-wide logger's lines to a file for the test's life.
class LogCapture {
 public:
  LogCapture() {
    char tmpl[] = "/tmp/mv_retry_log_XXXXXX";
    fd_ = mkstemp(tmpl);
    path_ = tmpl;
    log::SetLogger(log::NewStdOutputLogToFd("", log::kDefaultFlags, fd_));
  }
  ~LogCapture() {
    log::InitStdOutputLog("", 0);
    close(fd_);
    unlink(path_.c_str());
  }
  // The lines with their time/pid prefix removed.
  std::vector<std::string> Lines() const {
    std::ifstream in(path_);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      auto p = line.find("]: ");
      out.push_back(p == std::string::npos ? line : line.substr(p + 3));
    }
    return out;
  }

 private:
  int fd_;
  std::string path_;
};

using ::morvelin::testing::ScopedEnv;

TEST(DoRequestWithRetry, RetriesGatewayErrorsWithWarnings) {
  LogCapture logs;
  auto srv = FakeServer::Start();
  srv->Enqueue(Reply::Json(503, "busy"));
  srv->Enqueue(Reply::Json(502, "bad"));
  srv->Route("GET", "/x", Reply::Json(200, "done"));
  HttpClient client;
  std::map<std::string, std::string> headers = {{"cache-control", "max-age=5"}, {"x-caller", "1"}};
  auto res = DoRequestWithRetryContext(CancelContext::Background(), client, "GET", srv->BaseUrl() + "/x?q=1",
                                       &headers, 3, "", Milliseconds(10));
  ASSERT_TRUE(res) << res.error().Message();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "done");
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.HeaderValues("Cache-Control"),
              (std::vector<std::string>{"no-cache, no-store, must-revalidate, private"}));
    EXPECT_EQ(r.Header("X-Caller"), "1");
  }
  const std::string host = srv->HostPort();
  EXPECT_EQ(logs.Lines(), (std::vector<std::string>{
                              "WARN: failed to send request to " + host + ", Attempt: 1, Error: <nil>",
                              "WARN: failed to send request to " + host + ", Attempt: 2, Error: <nil>",
                          }));
}

TEST(DoRequestWithRetry, FinalErrors) {
  LogCapture logs;
  auto srv = FakeServer::Start();
  srv->Route("GET", "/gw", Reply::Json(503, ""));
  srv->Route("POST", "/nf", Reply::Json(404, "{}"));
  srv->Route("GET", "/boom", Reply::Json(500, "{}"));
  int deadPort;
  {
    auto dead = FakeServer::Start();
    deadPort = dead->Port();
  }
  const std::string deadHost = "127.0.0.1:" + std::to_string(deadPort);
  HttpClient client;

  // Every attempt fails at transport level: host, count and the last failure.
  auto res =
      DoRequestWithRetryOpts(client, "GET", "http://" + deadHost + "/x", "", nullptr, 3, Milliseconds(5));
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error().Message(), "failed to send request to " + deadHost +
                                       ", after 3 attempts, Error: Get \"http://" + deadHost +
                                       "/x\": dial tcp " + deadHost + ": connect: connection refused");
  EXPECT_EQ(logs.Lines().size(), 3u);

  // A login's query (access id, nonce, signature) never reaches the text,
  // over plain http as over https.
  auto login = DoRequestWithRetryOpts(client, "GET", "http://" + deadHost + "/x?access_id=p-1&nonce=n&signature=s",
                                      "", nullptr, 1, Milliseconds(5));
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().Message(), "failed to send request to " + deadHost +
                                         ", after 1 attempts, Error: Get \"http://" + deadHost + "/x\": dial tcp " +
                                         deadHost + ": connect: connection refused");

  // Ending on a 503: no failure to report.
  auto gw = DoRequestWithRetryOpts(client, "GET", srv->BaseUrl() + "/gw", "", nullptr, 2, Milliseconds(5));
  ASSERT_FALSE(gw);
  EXPECT_EQ(gw.error().Message(),
            "failed to send request to " + srv->HostPort() + ", after 2 attempts, Error: <nil>");

  // Other statuses come back at once.
  for (auto [method, path, status] : {std::tuple{"POST", "/nf", 404}, std::tuple{"GET", "/boom", 500}}) {
    srv->ClearRequests();
    auto r =
        DoRequestWithRetryOpts(client, method, srv->BaseUrl() + path, "body", nullptr, 3, Milliseconds(5));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, status);
    EXPECT_EQ(srv->RequestCount(), 1u);
    if (std::string(method) == "POST") {
      EXPECT_EQ(srv->Requests()[0].body, "body");
    }
  }

  // No attempt at all.
  auto none = DoRequestWithRetryOpts(client, "GET", srv->BaseUrl() + "/gw", "", nullptr, 0, Milliseconds(5));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "failed to send request to , after 0 attempts, Error: <nil>");
}

TEST(DoRequestWithRetry, StopsBeforeSending) {
  auto srv = FakeServer::Start();
  srv->Route("GET", "/gw", Reply::Json(503, ""));
  HttpClient client;
  const std::string url = srv->BaseUrl() + "/gw?token=secret";
  const std::string shown = srv->BaseUrl() + "/gw";  // the query is never shown

  std::stop_source stop;
  stop.request_stop();
  auto cancelled = DoRequestWithRetryContext(CancelContext::Background().WithStop(stop.get_token()), client,
                                             "GET", url, nullptr, 3, "", Milliseconds(5));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Message(), "failed to send request to " + shown + ", Error: context canceled");

  auto unhealthy = DoRequestWithRetryContext(CancelContext::Background(), client, "GET", url, nullptr, 3, "",
                                             Milliseconds(5), [] { return false; });
  ASSERT_FALSE(unhealthy);
  EXPECT_EQ(unhealthy.error().Message(), "failed to send request to " + shown +
                                             ", Error: connection refused (SaaS connectivity check failed)");
  EXPECT_EQ(srv->RequestCount(), 0u);

  // The context ends during the 30-second pause (2 s leaves room for the
  // first attempt on a loaded machine).
  auto paused = DoRequestWithRetryContext(CancelContext::Background().WithTimeout(Seconds(2)), client,
                                          "GET", url, nullptr, 3, "", Seconds(30));
  ASSERT_FALSE(paused);
  EXPECT_EQ(paused.error().Message(),
            "failed to send request to " + shown + ", Error: context deadline exceeded");
  EXPECT_EQ(srv->RequestCount(), 1u);

  auto bad =
      DoRequestWithRetryOpts(client, "GET", "http://127.0.0.1:1/a\nb", "", nullptr, 1, Milliseconds(1));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "failed to prepare request to http://127.0.0.1:1/a\nb Error: parse \"http://127.0.0.1:1/a\\nb\": "
            "net/url: "
            "invalid control character in URL");
}

TEST(CleanHttpError, CutsQueriesOfUrls) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {R"(Get "https://h.io/p?token=abc": EOF)", R"(Get "https://h.io/p": EOF)"},
      {R"(Get "http://127.0.0.1:8080/items?page=2": EOF)", R"(Get "http://127.0.0.1:8080/items": EOF)"},
      {R"(Get "https://h/p?a=\"b\"&sig=s": EOF)", R"(Get "https://h/p": EOF)"},
      {R"(Get "https://h/p?a=\\": EOF)", R"(Get "https://h/p": EOF)"},
      {R"(Get "https://h/p?": EOF)", R"(Get "https://h/p?": EOF)"},
      {R"(Get "https://h/p": EOF)", R"(Get "https://h/p": EOF)"},
      {"https://a/b?x=1?y=2 tail", "https://a/b?x=1 tail"},
      {"http://a/b?x=1 tail", "http://a/b tail"},
      {"ftp://a/b?x=1 kept", "ftp://a/b?x=1 kept"},
      {"one http://a?1 https://b?2 http://c?3", "one http://a https://b http://c"},
      {"https://a/b? no query", "https://a/b? no query"},
      {"two https://a?1 and https://b?2", "two https://a and https://b"},
      {"no url", "no url"},
      {R"(Put "https://user:SECRET@s.io/blob/x?sig=1&token=2": dial tcp)",
       R"(Put "https://s.io/blob/x": dial tcp)"},
      {R"(Get "http://u:p@h:1": EOF)", R"(Get "http://h:1": EOF)"},
      {"at https://h/p@q kept", "at https://h/p@q kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanHttpErrorText(c.in), c.out) << c.in;
  EXPECT_EQ(CleanHttpError(Error("x https://s/p?k=v")).Message(), "x https://s/p");
}

TEST(GetHttpTransportTlsConf, SourcesAndPrecedence) {
  auto a = fake::TestPki::Create();
  auto b = fake::TestPki::Create();
  auto c = fake::TestPki::Create();
  ASSERT_TRUE(a && b && c);
  ScopedEnv noData("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", nullptr);
  ScopedEnv noFile("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", nullptr);
  SetTrustedTLSCertificateFile("");
  EXPECT_EQ(GetHttpTransportTlsConf(), TlsConfig{});

  SetTrustedTLSCertificateFile(c->caCertPath);
  EXPECT_EQ(GetHttpTransportTlsConf().rootsPem, c->caCertPem);
  {
    ScopedEnv file("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", b->caCertPath.c_str());
    EXPECT_EQ(GetHttpTransportTlsConf().rootsPem, b->caCertPem);
    {
      ScopedEnv data("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", a->caCertPem.c_str());
      EXPECT_EQ(GetHttpTransportTlsConf().rootsPem, a->caCertPem);
    }
    std::string b64 = urlx::Base64StdEncode(a->caCertPem);
    ScopedEnv data("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA",
                   (b64.substr(0, 20) + "\n" + b64.substr(20)).c_str());
    EXPECT_EQ(GetHttpTransportTlsConf().rootsPem, a->caCertPem);
  }
  {
    ScopedEnv data("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA", "not a certificate");
    EXPECT_EQ(GetHttpTransportTlsConf(), TlsConfig{});
  }
  {
    ScopedEnv file("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", "/nonexistent/ca.pem");
    EXPECT_EQ(GetHttpTransportTlsConf(), TlsConfig{});
  }
  SetTrustedTLSCertificateFile("");
}

TEST(RateLimitText, ReleaseDurationAndRetryAfter) {
  struct Case {
    std::string msg;
    std::optional<int64_t> ns;
    std::optional<int64_t> secs;
  };
  std::vector<Case> cases = {
      {"limit hit, will be released in 45s", Seconds(45).ns, 45},
      {"Will Be Released In 1m30s, sorry", Seconds(90).ns, 90},
      {"will be released in 500ms", Milliseconds(500).ns, 1},
      {"will be released in about 5m", std::nullopt, std::nullopt},
      {"will be released in 30s.", std::nullopt, std::nullopt},
      {"will be released in 0s", 0, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"nothing here", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = ExtractReleaseDurationFromText(c.msg);
    EXPECT_EQ(d ? std::optional<int64_t>(d->ns) : std::nullopt, c.ns) << c.msg;
    EXPECT_EQ(ExtractRetryAfterSecondsFromText(c.msg), c.secs) << c.msg;
  }
}

TEST(GetStatusCodeByErr, FindsStatusTexts) {
  EXPECT_EQ(GetStatusCodeByErr("Desc: Failed to get item. Status 404 Not Found, Error: X"), 404);
  EXPECT_EQ(GetStatusCodeByErr("Get \"u\": context deadline exceeded"), 504);
  EXPECT_EQ(GetStatusCodeByErr("Failed to load profile: x"), 400);
  EXPECT_EQ(GetStatusCodeByErr("Status 418"), 0);
}

TEST(ToJson, BytesUnchangedValuesEncoded) {
  EXPECT_EQ(*ToJson(std::string("{raw")), "{raw");
  ErrorReplyObj e{"ItemLocked", "locked"};
  EXPECT_EQ(*ToJson(e), R"({"error":"ItemLocked","message":"locked"})");
}

}  // namespace
}  // namespace morvelin::http_ex
