/*
 * Runs the sink against a fake HTTP server and checks the request bodies, the headers and the
 * lines written to the failure logger. Collector provides a server that accepts events and
 * settings that point to it, and Events cuts a batch body back into single events. Tests that read
 * failure lines install a recording logger before NewSplunk, because the sink fetches its logger
 * during construction, and put the old one back afterwards.
 */
#include "log_forwarding/sinks/splunk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "fake/fake_server.h"
#include "infra/log/testing.h"

namespace morvelin::splunk {
namespace {

using namespace std::chrono_literals;

std::string Host() {
  char buf[256] = {};
  // One byte less than the buffer is offered, so the last zero survives even if a long name is
  // cut.
  gethostname(buf, sizeof buf - 1);
  return buf;
}

// Splits a batch body into its events; each must end with "\r\n\r\n".
std::vector<std::string> Events(const std::string& body) {
  std::vector<std::string> out;
  size_t start = 0;
  // For "a\r\n\r\nb\r\n\r\n", start moves from 0 to 5 to 10, the body's size, and the result is
  // "a" and "b". An empty body gives an empty list.
  while (start < body.size()) {
    size_t end = body.find("\r\n\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "event without its separator: " << body.substr(start, 80);
      break;
    }
    out.push_back(body.substr(start, end - start));
    start = end + 4;
  }
  return out;
}

struct Collector {
  std::unique_ptr<fake::FakeServer> srv = fake::FakeServer::Start();
  Collector() { srv->Route("POST", "/services/collector", fake::Reply::Json(200, R"({"text":"Success","code":0})")); }
  Settings settings() const {
    Settings s;
    s.url = srv->BaseUrl() + "/services/collector";
    s.token = "tok-123";
    // Long enough that the timer does not release a batch during a normal test, so batches go out
    // through the size limits or the closer.
    s.batchInterval = 60s;
    return s;
  }
};

TEST(Splunk, CloserSendsTheHeldBatchInTheWireForm) {
  Collector c;
  auto s = c.settings();
  s.source = "gw";
  s.index = "main";
  auto built = NewSplunk(s);
  ASSERT_TRUE(built) << built.error().Message();
  auto& [logger, closer] = *built;
  ASSERT_TRUE(closer);
  logger->Audit("1970-01-01T00:00:01.5Z user read <secret>");
  logger->Errorf("disk full");
  logger->Warn("not sent");
  logger->Debugf("not sent");
  // Unlike Debugf above, Debug is expected to reach the sink, at info level and with its own
  // "DEBUG:" prefix. That makes three forwarded entries out of five calls.
  logger->Debug("sent at info");
  EXPECT_EQ(c.srv->RequestCount(), 0u);  // held until the closer
  ASSERT_TRUE(closer());
  logger->Infof("after close");
  auto reqs = c.srv->Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Splunk tok-123");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  auto events = Events(reqs[0].body);
  ASSERT_EQ(events.size(), 3u);
  const std::string common = "\"host\":\"" + Host() + "\",\"source\":\"gw\",\"index\":\"main\"";
  EXPECT_EQ(events[0], "{\"time\":1," + common + ",\"event\":\"user read \\u003csecret\\u003e\"}");
  EXPECT_TRUE(events[1].ends_with(common + ",\"event\":\"ERROR: disk full\"}")) << events[1];
  EXPECT_TRUE(events[2].ends_with(",\"event\":\"DEBUG:  sent at info\"}")) << events[2];
  // The source type was left unset, so its key must be missing rather than empty.
  EXPECT_EQ(events[1].find("\"sourcetype\""), std::string::npos);
  EXPECT_TRUE(closer());  // a second call does nothing
}

TEST(Splunk, BatchesCloseAtAThousandEntriesOrHalfAMebibyte) {
  struct Case {
    size_t entries, messageBytes;
    std::vector<size_t> batches;
  };
  // The first case meets the entry limit: 2500 entries make two full batches and a rest of 500.
  // The second meets the byte limit: each entry counts as 200007 bytes, two make 400014, and a
  // third would make 600021, above 524288.
  const std::vector<Case> cases = {
      {2500, 10, {1000, 1000, 500}},
      {3, 200000, {2, 1}},  // "[info] " + 200000 bytes, twice, stays under 524288
  };
  for (const auto& tc : cases) {
    Collector c;
    auto built = NewSplunk(c.settings());
    ASSERT_TRUE(built);
    for (size_t i = 0; i < tc.entries; ++i) built->first->Raw(std::string(tc.messageBytes, 'x'));
    ASSERT_TRUE(built->second());
    std::vector<size_t> sizes;
    for (const auto& r : c.srv->Requests()) sizes.push_back(Events(r.body).size());
    // Sorting through reverse iterators gives descending order, so the check does not depend on
    // the order in which batches arrive.
    std::sort(sizes.rbegin(), sizes.rend());
    EXPECT_EQ(sizes, tc.batches) << tc.entries;
  }
}

TEST(Splunk, PartialBatchGoesOutOnTheTicker) {
  Collector c;
  auto s = c.settings();
  s.batchInterval = 50ms;
  auto built = NewSplunk(s);
  ASSERT_TRUE(built);
  built->first->Info("tick");
  // Polls for up to 20 seconds and stops at the first request. The wait must come before the
  // closer, which would send the held entry itself and hide a timer that did not fire.
  for (int i = 0; i < 1000 && c.srv->RequestCount() == 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(c.srv->RequestCount(), 1u);
  EXPECT_NE(c.srv->Requests()[0].body.find("\"event\":\"INFO: tick\"}\r\n\r\n"), std::string::npos);
  ASSERT_TRUE(built->second());
}

TEST(Splunk, FailuresGoToTheProcessLogger) {
  struct Case {
    std::string enableBatch;
    std::string line;
  };
  // The same refusal is worded differently per path: a single send quotes the message, a batch
  // gives its entry count. "TRUE" also shows that upper case is accepted.
  const std::vector<Case> cases = {
      {"false", "ERROR: Failed to send log to splunk, Log INFO: hello, Error: bad token"},
      {"TRUE", "ERROR: Failed to send batch of 1 logs to splunk: bad token"},
  };
  for (const auto& tc : cases) {
    auto rec = std::make_shared<log::testing::RecordingLogger>();
    auto saved = log::GetLogger();
    log::SetLogger(rec);
    Collector c;
    // Replaces the reply set by Collector. Status 201 is not 200, so the sink treats it as a
    // failure and uses the body as the error text.
    c.srv->Route("POST", "/services/collector", fake::Reply::Json(201, "bad token"));
    auto s = c.settings();
    s.enableBatch = tc.enableBatch;
    auto built = NewSplunk(s);
    ASSERT_TRUE(built);
    built->first->Info("hello");
    ASSERT_TRUE(built->second());
    log::SetLogger(saved);
    EXPECT_EQ(rec->Lines(), std::vector<std::string>{tc.line}) << tc.enableBatch;
    // One request in total shows that a refused send is not repeated.
    EXPECT_EQ(c.srv->RequestCount(), 1u);
  }
}

TEST(Splunk, ConstructionErrors) {
  Settings s;
  s.url = "http://127.0.0.1:1/services/collector";
  s.enableBatch = "on";
  EXPECT_EQ(NewSplunk(s).error().Message(),
            "failed to create splunk hook: [NewHook] failed to parse enable-batch param: strconv.ParseBool: parsing "
            "\"on\": invalid syntax");
  // An empty value skips the boolean parse, and the certificate is checked before that anyway, so
  // this call fails on the PEM text.
  s.enableBatch = "";
  s.tls = log::TlsConfiguration{true, "no certificate here"};
  EXPECT_EQ(NewSplunk(s).error().Message(), "[NewSplunkLog] failed to parse server certificate from pem format");
}

TEST(Splunk, TlsTrustsOnlyTheGivenAuthority) {
  auto pki = fake::TestPki::Create();
  ASSERT_TRUE(pki);
  auto srv = fake::FakeServer::Start({.tls = true, .pki = &*pki});
  srv->Route("POST", "/hec", fake::Reply::Json(200, "{}"));
  auto other = fake::TestPki::Create();
  // The server's certificate comes from the first authority. Trusting that one must leave no
  // failure line, and trusting the other must leave at least one.
  for (const auto* ca : {&*pki, &*other}) {
    auto rec = std::make_shared<log::testing::RecordingLogger>();
    auto saved = log::GetLogger();
    log::SetLogger(rec);
    Settings s;
    s.url = srv->BaseUrl() + "/hec";
    // Single mode sends on this thread, so the recorded lines are complete when Errorf returns.
    s.enableBatch = "false";
    s.tls = log::TlsConfiguration{true, ca->caCertPem};
    auto built = NewSplunk(s);
    ASSERT_TRUE(built);
    built->first->Errorf("over tls");
    log::SetLogger(saved);
    EXPECT_EQ(rec->Lines().empty(), ca == &*pki);
  }
  // Two entries were logged but one request arrived: the connection with the wrong authority
  // failed before any request was served.
  EXPECT_EQ(srv->RequestCount(), 1u);
}

// The collector holds its answer until the sink leaves: the closer gives
// up on the batch at its bound.
TEST(Splunk, UnreachableCollectorDoesNotHoldTheCloserBeyondItsBound) {
  auto srv = fake::FakeServer::Start();
  srv->Route("POST", "/hec", fake::Reply{.status = 200, .delay = std::chrono::minutes(5)});
  Settings s;
  s.url = srv->BaseUrl() + "/hec";
  // Far below the five-minute reply delay, so the closer has to give up while the batch is still
  // in flight.
  s.closeWait = 200ms;
  auto built = NewSplunk(s);
  ASSERT_TRUE(built);
  built->first->Info("slow");
  auto r = built->second();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "splunk: batches still being sent after 200ms were abandoned");
}

TEST(Splunk, AFaultInTheBatchingSwitchesToSingleSendsAndLosesNothing) {
  Collector c;
  auto s = c.settings();
  s.onBatchEntry = [](const log::Entry& e) {
    // Matches the end of the text because the logger puts "INFO: " in front.
    if (e.message.ends_with("boom")) throw std::runtime_error("bad entry");
  };
  auto rec = std::make_shared<log::testing::RecordingLogger>();
  auto saved = log::GetLogger();
  log::SetLogger(rec);
  auto built = NewSplunk(s);
  // The old logger can return at once, since the hook keeps the recorder it fetched during
  // construction.
  log::SetLogger(saved);
  ASSERT_TRUE(built);
  auto& [logger, closer] = *built;
  logger->Info("held");
  logger->Info("boom");  // ends batch mode; sent by itself
  // Waits for two requests in either order: "boom", sent by the writer, and the batch holding
  // "held", sent as the stopped batcher is closed.
  for (int i = 0; i < 2000 && c.srv->RequestCount() < 2; ++i) std::this_thread::sleep_for(10ms);
  logger->Info("after");  // single mode: sent at once
  EXPECT_EQ(rec->Lines(),
            std::vector<std::string>{"ERROR: fatal error in splunk hook processing. stopping batch processing: bad entry"});
  ASSERT_TRUE(closer());
  auto reqs = c.srv->Requests();
  ASSERT_EQ(reqs.size(), 3u);
  std::vector<std::string> bodies;
  for (const auto& r : reqs) bodies.push_back(r.body);
  // Arrival order may vary, so bodies are told apart by length. "boom" is one letter shorter than
  // "after", and "held" gains four bytes from its separator, which makes it the longest.
  std::sort(bodies.begin(), bodies.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
  // The two single events are bare objects; the held batch keeps its separator.
  EXPECT_NE(bodies[0].find("\"event\":\"INFO: boom\"}"), std::string::npos) << bodies[0];
  EXPECT_NE(bodies[1].find("\"event\":\"INFO: after\"}"), std::string::npos) << bodies[1];
  EXPECT_EQ(bodies[0].find("\r\n"), std::string::npos);
  ASSERT_EQ(Events(bodies[2]).size(), 1u);
  EXPECT_TRUE(Events(bodies[2])[0].ends_with("\"event\":\"INFO: held\"}")) << bodies[2];
  // The sink is in single mode by now, so this entry is dropped by the hook's own closed flag, not
  // by the batcher.
  logger->Info("after close");
  EXPECT_EQ(c.srv->RequestCount(), 3u);
}

}  // namespace
}  // namespace morvelin::splunk
