/*
 * Runs the Logstash and Logz.io targets against local servers and checks the lines received, the
 * failures reported and the attempts made. LineServer takes lines over TCP, UDP or TLS, and
 * FakeServer takes the HTTP posts; a port that refuses connections comes from a LineServer
 * destroyed at once. Tests that expect reports put a RecordingLogger in place of the global
 * logger, through which the targets report, and restore the old one afterwards. The last test
 * installs a signal handler, so its body is run through InChild.
 */
#include "log_forwarding/sinks/logstash.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "core/testing/refused_syscalls.h"
#include "fake/fake_server.h"
#include "log_forwarding/sinks/netconn.h"
#include "log_forwarding/sinks/sinks_testing.h"
#include "infra/log/testing.h"

namespace morvelin::log {
namespace {

using sinks_testing::LineServer;

using namespace std::chrono_literals;

// What Audit("2024-05-03T14:37:00Z user read <x>") must become: the leading time moves to
// "@timestamp", the rest is the message with its angle brackets escaped, and the hook adds
// "@version" and "type".
const std::string kAuditLine =
    R"({"@timestamp":"2024-05-03T14:37:00Z","@version":"1","level":"info","message":"user read \u003cx\u003e","type":"morvelin_audit"})";

TEST(Logstash, JsonLinesOverTcpUdpAndTls) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  struct Case {
    const char* name;
    int type;
    bool tls;
  };
  for (const auto& c : {Case{"tcp", SOCK_STREAM, false}, Case{"udp", SOCK_DGRAM, false}, Case{"tls", SOCK_STREAM, true}}) {
    // Only the TLS case hands the server a certificate; the client trusts it through the CA in
    // TlsConfiguration below.
    LineServer srv(c.type, c.tls ? &*pki : nullptr);
    std::optional<TlsConfiguration> tls;
    if (c.tls) tls = TlsConfiguration{true, pki->caCertPem};
    auto [logger, closer] = NewLogstashLog(srv.Address(), c.type == SOCK_DGRAM ? "udp" : "tcp", tls);
    // A closer exists only if the connection was made at construction, so this also proves that
    // the dial succeeded.
    ASSERT_TRUE(closer) << c.name;
    logger->Audit("2024-05-03T14:37:00Z user read <x>");
    logger->Errorf("disk full");
    auto lines = srv.WaitLines(2);
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], kAuditLine) << c.name;
    // This text carries no time of its own, so the line is checked on both sides of the timestamp
    // and not as a whole.
    EXPECT_TRUE(lines[1].starts_with(R"({"@timestamp":")")) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(R"(","@version":"1","level":"error","message":"ERROR: disk full","type":"morvelin_audit"})"))
        << lines[1];
    EXPECT_TRUE(closer());
  }
}

TEST(Logstash, ServerDownAtConstructionIsReachedByTheFirstEntry) {
  // The temporary server dies at the end of its statement, which frees a port that was just in
  // use; the server below takes the same one.
  int port;
  { port = LineServer(SOCK_STREAM).Port(); }
  auto [logger, closer] = NewLogstashLog("127.0.0.1:" + std::to_string(port), "tcp", std::nullopt);
  EXPECT_FALSE(closer);
  LineServer srv(SOCK_STREAM, nullptr, port);
  // The writer holds no connection yet: its first pass connects, pauses 10 ms, and the second pass
  // writes the line.
  logger->Audit("2024-05-03T14:37:00Z user read <x>");
  EXPECT_EQ(srv.WaitLines(1), std::vector<std::string>{kAuditLine});
}

TEST(Logstash, FailuresAreReportedOncePerEntry) {
  struct Case {
    int port;
    std::optional<TlsConfiguration> tls;
    std::string line;
  };
  // Stays up so that the certificate case can fail only on the PEM text and not on a refused
  // connection.
  LineServer up(SOCK_STREAM);
  int down;
  { down = LineServer(SOCK_STREAM).Port(); }
  const std::vector<Case> cases = {
      {up.Port(), TlsConfiguration{true, "no certificate"},
       "ERROR: Failed to send log: [NewLogstashLog] failed to parse server certificate from pem format"},
      {down, std::nullopt,
       "ERROR: Failed to send log: dial tcp 127.0.0.1:" + std::to_string(down) + ": connect: Connection refused"},
  };
  for (const auto& c : cases) {
    auto rec = std::make_shared<testing::RecordingLogger>();
    auto saved = GetLogger();
    // Set before construction, so the single line expected below also shows that the failed first
    // connection is not reported; only the entry's failure is.
    SetLogger(rec);
    auto [logger, closer] = NewLogstashLog("127.0.0.1:" + std::to_string(c.port), "tcp", c.tls);
    logger->Info("lost");
    // Restored before the checks, so a failing one cannot leave the recorder in place for later
    // tests.
    SetLogger(saved);
    EXPECT_FALSE(closer);
    EXPECT_EQ(rec->Lines(), std::vector<std::string>{c.line});
  }
}

// A datagram larger than UDP carries fails every write, while each
// reconnection (a new socket) succeeds.
TEST(LogstashWriter, AWriteThatKeepsFailingBacksOffNineTimesThenGivesUp) {
  LineServer srv(SOCK_DGRAM);
  std::vector<std::chrono::milliseconds> waits;
  // The recorded pauses replace real sleeping, which would add 5.11 seconds to the test.
  LogstashWriter w(LogsatshConf{srv.Address(), "udp", std::nullopt}, 10, 10ms,
                   [&](std::chrono::milliseconds d) { waits.push_back(d); });
  ASSERT_TRUE(w.Connect());
  // UDP over IPv4 carries at most 65507 bytes of payload, so the send is refused locally and the
  // server sees none of it.
  auto r = w.Write(std::string(70000, 'x'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "write: Message too long");
  // Ten writes have nine pauses between them: the tenth failure reconnects and then leaves the
  // loop before pausing.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms, 80ms, 160ms, 320ms, 640ms, 1280ms, 2560ms}));
  // The writer is still usable.
  waits.clear();
  // The reconnection after the tenth failure left a fresh socket, so this write succeeds at the
  // first attempt, without a pause. The result is the byte count, newline included.
  auto ok = w.Write("next\n");
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(*ok, 5u);
  EXPECT_EQ(srv.WaitLines(1), std::vector<std::string>{"next"});
  EXPECT_TRUE(waits.empty());
}

TEST(LogstashWriter, AFailedReconnectionEndsTheWriteAtOnce) {
  int down;
  { down = LineServer(SOCK_STREAM).Port(); }
  std::vector<std::chrono::milliseconds> waits;
  // Connect is not called, so Write starts without a connection and goes straight to reconnect,
  // whose failure returns before any pause is recorded.
  LogstashWriter w(LogsatshConf{"127.0.0.1:" + std::to_string(down), "tcp", std::nullopt}, 10, 10ms,
                   [&](std::chrono::milliseconds d) { waits.push_back(d); });
  auto r = w.Write("entry\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "dial tcp 127.0.0.1:" + std::to_string(down) + ": connect: Connection refused");
  EXPECT_TRUE(waits.empty());
}

// Every connection the listener accepts is cut after its handshake: the
// entry is tried on the connection held (twice), then on three new ones,
// and given up with one report.
TEST(LogzIO, WritesThatKeepFailingGiveUpAfterThreeNewConnections) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  LineServer srv(SOCK_STREAM, &*pki);
  // Set before NewLogzIO dials, so that the connection made at construction is cut as well.
  srv.resetAfterHandshake = true;
  auto built = NewLogzIO("tok-1", "tcp", "", {}, LogzioTcpOptions{srv.Address(), pki->caCertPem, 3});
  ASSERT_TRUE(built) << built.error().Message();
  auto rec = std::make_shared<testing::RecordingLogger>();
  auto saved = GetLogger();
  SetLogger(rec);
  // Larger than what the socket buffers take, so that no write can end
  // before the cut reaches it.
  built->first->Info(std::string(16 << 20, 'x'));
  SetLogger(saved);
  // One connection from construction and one for each of the three rounds; the two tries on the
  // held connection dial nothing.
  EXPECT_EQ(srv.Connections(), 4);
  ASSERT_EQ(rec->Lines().size(), 1u);
  EXPECT_TRUE(rec->Lines()[0].starts_with("ERROR: Failed to send log logz: write: ")) << rec->Lines()[0];

  // The listener is well again: the next entry goes over a new connection.
  srv.resetAfterHandshake = false;
  // The hook still holds the fourth connection, already cut. Both tries on it fail, and the first
  // round then dials the fifth.
  built->first->Info("after the outage");
  auto lines = srv.WaitLines(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("message":"INFO: after the outage","token":"tok-1")"), std::string::npos) << lines[0];
  EXPECT_EQ(srv.Connections(), 5);
  ASSERT_TRUE(built->second());
}

TEST(LogzIO, TcpTargetSpeaksTlsWithTheTokenInEachLine) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  LineServer srv(SOCK_STREAM, &*pki);
  LogzioTcpOptions opts{srv.Address(), pki->caCertPem, 3};
  // The empty logType makes "type" fall back to "morvelin_audit", and "env" comes from the extra
  // fields.
  auto built = NewLogzIO("tok-1", "tcp", "", {{"env", "prod"}}, opts);
  ASSERT_TRUE(built) << built.error().Message();
  built->first->Audit("2024-05-03T14:37:00.123Z user read");
  built->first->Debugf("dropped by the level");
  ASSERT_TRUE(built->second());
  // The hook is closed, so it returns without dialing; otherwise this entry would open a new
  // connection and send a second line.
  built->first->Info("after close");
  EXPECT_EQ(srv.WaitLines(1), std::vector<std::string>{
                                  R"({"@timestamp":"2024-05-03T14:37:00.123Z","env":"prod","level":"info",)"
                                  R"("message":"user read","token":"tok-1","type":"morvelin_audit"})"});
}

TEST(LogzIO, ConstructionFailures) {
  auto pki = fake::TestPki::Create();
  // A second, unrelated authority: the server's certificate is not signed by it, so verification
  // must fail the handshake.
  auto other = fake::TestPki::Create();
  LineServer tlsSrv(SOCK_STREAM, &*pki);
  int closed;
  { closed = LineServer(SOCK_STREAM).Port(); }
  struct Case {
    std::string protocol, address, roots, error;
  };
  const std::vector<Case> cases = {
      {"udp", tlsSrv.Address(), pki->caCertPem, "invalid logz.io protocol"},
      {"tcp", tlsSrv.Address(), other->caCertPem, "tls handshake with " + tlsSrv.Address() + ": "},
      {"tcp", "127.0.0.1:" + std::to_string(closed), pki->caCertPem,
       "dial tcp 127.0.0.1:" + std::to_string(closed) + ": connect: Connection refused"},
  };
  for (const auto& c : cases) {
    auto built = NewLogzIO("tok", c.protocol, "", {}, {c.address, c.roots, 3});
    ASSERT_FALSE(built) << c.protocol;
    // Only the start is compared, because the handshake case ends in the TLS library's own text.
    EXPECT_TRUE(built.error().Message().starts_with(c.error)) << built.error().Message();
  }
}

TEST(LogzIO, HttpsSenderPostsQueuedLinesWithTheTokenInTheQuery) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  auto srv = fake::FakeServer::Start({.tls = true, .pki = &*pki});
  ASSERT_TRUE(srv);
  srv->Route("POST", "/", fake::Reply::Json(200, ""));
  LogzioTcpOptions opts;
  opts.rootsPem = pki->caCertPem;
  opts.httpsURL = srv->BaseUrl();
  opts.drainInterval = 1h;  // only the closer releases the queue
  auto built = NewLogzIO("tok+1", "https", "", {}, opts);
  ASSERT_TRUE(built) << built.error().Message();
  built->first->Audit("2024-05-03T14:37:00.123Z user read");
  built->first->Warn("warn too");
  built->first->Debugf("below the logger level");
  // Nothing may go out before the closer runs; otherwise the single request expected below would
  // not prove that the closer sends the queue.
  EXPECT_TRUE(srv->Requests().empty());
  ASSERT_TRUE(built->second());
  built->first->Info("after close");
  auto reqs = srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // A bare plus sign in a query reads as a space, so it must travel as %2B; the next check shows
  // that the server gets "tok+1" back.
  EXPECT_EQ(reqs[0].target, "/?token=tok%2B1");
  EXPECT_EQ(reqs[0].query.at("token"), std::vector<std::string>{"tok+1"});
  std::string body = reqs[0].body;
  EXPECT_TRUE(body.starts_with(R"({"@timestamp":"2024-05-03T14:37:00.123Z","level":"info","message":"user read"})"
                               "\n"))
      << body;
  // This entry has no fixed time, so it is looked up by its tail and not compared as a whole line.
  EXPECT_NE(body.find(R"("level":"warning","message":"WARN: warn too"})"), std::string::npos) << body;
  EXPECT_EQ(body.find("after close"), std::string::npos);
  EXPECT_EQ(body.find("below the logger level"), std::string::npos);
}

TEST(LogzIO, HttpsFailuresAreReportedWithoutTheToken) {
  auto srv = fake::FakeServer::Start();
  srv->Route("POST", "/", fake::Reply::Json(401, "bad token"));
  auto rec = std::make_shared<log::testing::RecordingLogger>();
  auto saved = log::GetLogger();
  log::SetLogger(rec);
  LogzioTcpOptions opts;
  opts.httpsURL = srv->BaseUrl();
  auto built = NewLogzIOHTTP("secret-token", opts);
  ASSERT_TRUE(built);
  built->first->Info("one");
  // The closer succeeds even though the post was refused. It waits for the sender, so the report
  // is recorded before the old logger returns.
  ASSERT_TRUE(built->second());
  log::SetLogger(saved);
  EXPECT_EQ(srv->Requests().size(), 1u);  // a refusal is not tried again
  EXPECT_EQ(rec->Lines(), std::vector<std::string>{"ERROR: Failed to send log: status 401: bad token"});

  // A transport failure names the address; the token in it is masked.
  auto gone = fake::FakeServer::Start();
  // The URL is read while the server lives; destroying the server then leaves an address where
  // nothing listens.
  opts.httpsURL = gone->BaseUrl();
  gone.reset();
  log::SetLogger(rec);
  // The recorder still holds the 401 report from above, which would spoil the count of one below.
  rec->Clear();
  built = NewLogzIOHTTP("secret-token", opts);
  built->first->Info("two");
  ASSERT_TRUE(built->second());
  log::SetLogger(saved);
  ASSERT_EQ(rec->Lines().size(), 1u);
  EXPECT_EQ(rec->Lines()[0].find("secret-token"), std::string::npos) << rec->Lines()[0];
}

// The SIGPIPEs the process's own handler has seen.
std::atomic<int> sigPipesSeen{0};
// Runs as a signal handler, so it does no more than add to an atomic counter.
void CountSigPipe(int) { sigPipesSeen.fetch_add(1); }

// TLS writes on a connection its peer has cut fail (the reset first, a
// broken pipe after it) with SIGPIPE held back on the writing thread: the
// signal of each write that met the broken pipe is consumed, and none
// reaches the process's own handler.
TEST(NetConn, TlsWritesToAPeerThatHasGoneFailWithoutASigPipeForTheProcess) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  // A SIGPIPE handler belongs to the whole process, so the body runs through InChild. It reports
  // by returning text, compared at the end, and not by assertions of its own.
  const auto body = [&pki] {
    LineServer srv(SOCK_STREAM, &*pki);
    srv.resetAfterHandshake = true;
    struct sigaction count {};
    count.sa_handler = CountSigPipe;
    sigemptyset(&count.sa_mask);
    if (sigaction(SIGPIPE, &count, nullptr) != 0) return std::string("sigaction failed");
    auto conn = Dial("tcp", srv.Address(), TlsDial{pki->caCertPem}, 5s);
    if (!conn) return "dial: " + conn.error().Message();
    // Waits up to 20 seconds for the server to count the connection.
    for (int i = 0; i < 2000 && srv.Connections() == 0; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);  // the cut reaches this side
    int failed = 0;
    std::string first;
    // One write would not do: the first may meet only the reset, and it is the later ones, on the
    // broken pipe, that raise SIGPIPE.
    for (int i = 0; i < 5; ++i) {
      auto w = (*conn)->Write("a line\n");
      // The counter is raised at each failure, but the message is kept only for the first.
      if (!w && failed++ == 0) first = w.error().Message();
    }
    conn->reset();
    std::this_thread::sleep_for(50ms);  // what a signal of the writes' own would reach
    // Seven characters are just "write: ", which leaves out the system's error text, as that
    // depends on how the cut was noticed.
    return std::to_string(failed) + " of 5 writes failed (" + first.substr(0, 7) + "), " +
           std::to_string(sigPipesSeen.load()) + " SIGPIPEs seen by the process";
  };
  EXPECT_EQ(test_env::InChild(body), "5 of 5 writes failed (write: ), 0 SIGPIPEs seen by the process");
}

}  // namespace
}  // namespace morvelin::log
