/*
 * Checks the limit taken from the environment, the time-outs of the clients, their handling of
 * redirects and TLS trust, and the cluster id. Redirects and TLS run against a local fake server.
 * The environment, the logger and the shared clients belong to the whole process, so tests that
 * change them put them back at the end.
 */
#include "infra/morvelin_api/common/clients.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "fake/fake_server.h"
#include "infra/log/log.h"
#include "infra/log/std_output_log.h"
#include "infra/morvelin_api/common/api_error.h"

namespace morvelin::common {
namespace {

TEST(Clients, MaxConnFromEnvironment) {
  // mkstemp writes the final name into this array, so it cannot be a pointer to a literal, and the
  // name is used again for reading and unlinking.
  char tmpl[] = "/tmp/mv_clients_log_XXXXXX";
  int fd = mkstemp(tmpl);
  log::SetLogger(log::NewStdOutputLogToFd("", log::kDefaultFlags, fd));
  struct Case {
    const char* value;
    int limit;
    std::string warning;
  };
  // A null value means the variable is unset, which must behave like an empty one: the default,
  // without a warning.
  std::vector<Case> cases = {
      {nullptr, 5000, ""},
      {"", 5000, ""},
      {"200", 200, ""},
      {"10", 50, "WARN: MORVELIN_MAX_CONN too low (10), clamping to 50"},
      {"9000", 8000, "WARN: MORVELIN_MAX_CONN too high (9000), clamping to 8000"},
      {"abc", 5000,
       "WARN: invalid value MORVELIN_MAX_CONN abc, Error: strconv.Atoi: parsing \"abc\": invalid syntax"},
  };
  for (const auto& c : cases) {
    ftruncate(fd, 0);
    // Truncating does not move the file offset. Without the seek the next warning would be written
    // at the old offset, behind a gap of zero bytes.
    lseek(fd, 0, SEEK_SET);
    if (c.value)
      setenv("MORVELIN_MAX_CONN", c.value, 1);
    else
      unsetenv("MORVELIN_MAX_CONN");
    // The function is called directly because the shared clients read the variable only once.
    EXPECT_EQ(PerHostConnLimitFromEnv(), c.limit) << (c.value ? c.value : "unset");
    std::ifstream in(tmpl);
    std::string line;
    std::getline(in, line);
    // Drops the log prefix up to "]: " so that only level and text are compared. If nothing was
    // logged, the line is empty and is compared as it is.
    auto p = line.find("]: ");
    EXPECT_EQ(p == std::string::npos ? line : line.substr(p + 3), c.warning);
  }
  unsetenv("MORVELIN_MAX_CONN");
  // The logger is replaced before the descriptor it writes to is closed.
  log::InitStdOutputLog("", 0);
  close(fd);
  unlink(tmpl);
}

TEST(Clients, BoundedClientTimeOuts) {
  // A default Duration is zero and so selects the 5 s fallback; the negative value further down
  // takes the same branch.
  auto five = NewBoundedHTTPClient(Duration());
  EXPECT_EQ(five->Options().timeout, Seconds(5));
  EXPECT_EQ(five->Options().connectTimeout, Seconds(5));
  EXPECT_EQ(five->Options().responseHeaderTimeout, Seconds(5));
  EXPECT_EQ(five->Options().maxConnsPerHost, 16);
  auto two = NewBoundedHTTPClient(Seconds(2));
  EXPECT_EQ(two->Options().timeout, Seconds(2));
  EXPECT_EQ(two->Options().idleConnTimeout, Seconds(2));
  EXPECT_FALSE(two->Options().followRedirects);
  EXPECT_EQ(NewBoundedHTTPClient(Seconds(-1))->Options().tlsHandshakeTimeout, Seconds(5));

  EXPECT_EQ(DefaultHTTPClient()->Options().timeout, Seconds(55));
  EXPECT_EQ(DefaultHTTPClient()->Options().responseHeaderTimeout, Seconds(30));
  EXPECT_EQ(LongRunningHTTPClient()->Options().timeout, Seconds(600));
  EXPECT_EQ(LongRunningHTTPClient()->Options().responseHeaderTimeout, Seconds(600));
}

TEST(Clients, DefaultClientReturnsRedirects) {
  auto srv = fake::FakeServer::Start();
  fake::Reply r;
  r.status = 302;
  r.headers = {{"Location", "https://elsewhere.example/"}};
  srv->Route("GET", "/moved", r);
  http_ex::HttpRequest req;
  req.url = srv->BaseUrl() + "/moved";
  // The target of the redirect is never contacted: the 302 itself comes back, with its Location
  // header readable.
  auto res = DefaultHTTPClient()->Do(http_ex::CancelContext::Background(), req);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(res->Get("Location"), "https://elsewhere.example/");
}

TEST(Clients, RefreshTlsTrustsTheNewCertificate) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  auto srv = fake::FakeServer::Start({.tls = true, .pki = &*pki});
  srv->Route("GET", "/x", fake::Reply::Json(200, "{}"));
  http_ex::HttpRequest req;
  req.url = srv->BaseUrl() + "/x";
  // Both variables are cleared before the first request, because that request may be the one that
  // builds the shared clients, and they take their trust at that point.
  unsetenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_DATA");
  unsetenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE");
  // This failure shows that the server's certificate is not trusted beforehand; without it the
  // later successes would prove nothing.
  EXPECT_FALSE(DefaultHTTPClient()->Do(http_ex::CancelContext::Background(), req));
  setenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE", pki->caCertPath.c_str(), 1);
  // Setting the variable alone does not touch clients that already exist; this call passes the new
  // trust on to them.
  RefreshDefaultHTTPClientsTLS();
  auto ok = DefaultHTTPClient()->Do(http_ex::CancelContext::Background(), req);
  EXPECT_TRUE(ok) << ok.error().Message();
  EXPECT_TRUE(LongRunningHTTPClient()->Do(http_ex::CancelContext::Background(), req));
  unsetenv("MORVELIN_TRUSTED_TLS_CERTIFICATE_FILE");
  // The shared clients outlive this test, so the test authority is taken out of them again.
  RefreshDefaultHTTPClientsTLS();
}

TEST(Clients, CreateClusterId) {
  EXPECT_EQ(*CreateClusterId("acc", "id", "name"), "acc/id/name");
  struct Case {
    const char *account, *access, *cluster, *message;
  };
  // The first and third cases leave two parts empty and so fix the order of the checks: account,
  // cluster, access.
  for (auto c : std::vector<Case>{
           {"", "", "n", "AccountID should be specified to create cluster id"},
           {"a", "i", "", "ClusterName should be specified to create cluster id"},
           {"a", "", "", "ClusterName should be specified to create cluster id"},
           {"a", "", "n", "AccessId should be specified to create cluster id"},
       }) {
    auto r = CreateClusterId(c.account, c.access, c.cluster);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
    EXPECT_EQ(As<ApiError>(r.error())->ErrorCode, ErrCodeBadRequest);
  }
}

}  // namespace
}  // namespace morvelin::common
