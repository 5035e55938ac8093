/*
 * Checks the slow-request warnings and the gateway's HTTP counters from the outside, through log
 * lines and exposition text. The slow-request tests install a recording logger and wait for lines
 * that a background task writes. The label and counter tests replace the process-wide host name
 * and instance id sources, which then stay replaced until set again. The last test also runs
 * promtool over the exposition when it is installed.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include "core/scoped_env.h"
#include "core/testing/eventually.h"
#include "core/testing/skip.h"
#include "infra/log/log.h"
#include "infra/log/testing.h"
#include "infra/metrics/gateway_counters.h"
#include "infra/metrics/slow_request.h"

namespace morvelin::metrics {
namespace {

using std::chrono::steady_clock;

class SlowRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = log::GetLogger();
    log::SetLogger(recorder_);
  }
  // GoogleTest runs this even after a failed ASSERT in the test body, so the recorder does not
  // stay installed for later tests.
  void TearDown() override { log::SetLogger(previous_); }
  // Waits a little for the background task's line.
  std::vector<std::string> linesAfterWait(size_t want) {
    (void)test_env::Eventually([&] { return recorder_->Lines().size() >= want; });
    // Whether the wait succeeded is ignored; the caller's check on the number of lines reports a
    // shortfall.
    return recorder_->Lines();
  }
  std::shared_ptr<log::testing::RecordingLogger> recorder_ = std::make_shared<log::testing::RecordingLogger>();
  std::shared_ptr<log::LoggerI> previous_;
};

// The limit is exclusive: exactly 10 seconds logs nothing, while 10001 milliseconds logs one line
// that reads 10.001 seconds.
TEST_F(SlowRequest, TenSecondsLogsNothingAndJustOverLogsOnce) {
  auto ctx = ContextWithOperation(context::Background(), "send message");
  PrintIfSlowAfter(ctx, std::chrono::seconds(10), "q");
  PrintIfSlow(ctx, steady_clock::now() - std::chrono::seconds(9), "q");
  // There is no event to wait for when nothing should be logged, so a fixed pause gives an
  // unwanted background line time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(recorder_->Lines().empty());
  PrintIfSlowAfter(ctx, std::chrono::milliseconds(10001), "q");
  auto lines = linesAfterWait(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "WARN: slow request duration to q, operation: send message, took: 10.001 seconds");
  PrintIfSlow(ctx, steady_clock::now() - std::chrono::seconds(11), "q2");
  // The recorder still holds the first line, so the second warning brings the total to 2.
  lines = linesAfterWait(2);
  ASSERT_EQ(lines.size(), 2u);
  // The duration is measured from the clock here and comes out slightly above 11 seconds, so only
  // the start of the line can be compared.
  EXPECT_TRUE(lines[1].starts_with("WARN: slow request duration to q2, operation: send message, took: 11"))
      << lines[1];
}

// A piece missing from the context is left out together with its label and comma, so the line
// never shows an empty value. The address and the duration appear in every case.
TEST(SlowRequestLine, CarriesOnlyThePiecesTheContextHolds) {
  struct Case {
    const char* name;
    context::Context ctx;
    const char* want;
  };
  // The three ids are stored under text keys, while the operation and flow go in through their own
  // helpers. The last case below shows the difference: a flow stored under the text key "flow" is
  // ignored.
  auto full = ContextWithFlow(ContextWithOperation(context::Background()
                                                       .WithValue(context::TextKey("morvelinrequestid"),
                                                                  Any::Of(std::string("r1")))
                                                       .WithValue(context::TextKey("morvelinaccountid"),
                                                                   Any::Of(std::string("acc")))
                                                       .WithValue(context::TextKey("morvelinclientid"),
                                                                   Any::Of(std::string("c9"))),
                                                   "op"),
                              "login");
  const std::vector<Case> cases = {
      {"operation only", ContextWithOperation(context::Background(), "send message"),
       "slow request duration to https://sqs/q1, operation: send message, took: 12.5 seconds"},
      {"every piece", full,
       "slow request duration to https://sqs/q1, request ID: r1, account ID: acc, client ID: c9, flow: login, "
       "operation: op, took: 12.5 seconds"},
      {"a flow under a plain text key is not found",
       context::Background().WithValue(context::TextKey("flow"), Any::Of(std::string("login"))),
       "slow request duration to https://sqs/q1, took: 12.5 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SlowRequestLine(c.ctx, 12.5, "https://sqs/q1"), c.want);
  }
}

TEST(GatewayLabels, HostnameAndInstanceIdCases) {
  // With a lookup that finds nothing, any name seen in the first block must come from HOSTNAME.
  SetHostnameLookup([] { return std::string(); });
  {
    morvelin::testing::ScopedEnv env("HOSTNAME", "  node-7 \t");
    EXPECT_EQ(HostnameFallback(), "node-7");
    EXPECT_EQ(DefaultMorvelinHost(), "gw-node-7");
    // An id of blanks only is trimmed to nothing, which makes the host name take its place.
    SetInstanceIdSource([] { return std::string(" \n "); });
    EXPECT_EQ(DefaultInstanceID(), "node-7");
    SetInstanceIdSource([] { return std::string(" run42 "); });
    EXPECT_EQ(DefaultInstanceID(), "run42");
  }
  {
    // Without a HOSTNAME value the lookup decides: first it is still the empty one, giving "gw-",
    // then the replacement supplies "sys-host".
    morvelin::testing::ScopedEnv env("HOSTNAME", nullptr);
    EXPECT_EQ(DefaultMorvelinHost(), "gw-");
    SetHostnameLookup([] { return std::string("sys-host"); });
    EXPECT_EQ(DefaultMorvelinHost(), "gw-sys-host");
  }
}

TEST(GatewayCounters, FamiliesCarryTheirNamesHelpAndConstantLabels) {
  // Both sources and the environment have to be set before the first GatewayHttpCounters call in
  // the process, because the labels are fixed then. The text expected below relies on "h1" and
  // "inst-1".
  SetHostnameLookup([] { return std::string("h1"); });
  SetInstanceIdSource([] { return std::string("inst-1"); });
  morvelin::testing::ScopedEnv env("HOSTNAME", nullptr);
  const auto& counters = GatewayHttpCounters();
  // Comparing addresses shows that a second call returns the same set instead of building another.
  EXPECT_EQ(&counters, &GatewayHttpCounters());
  counters.totalRequests->Add({}).Increment();
  counters.totalRequestsTotal->Add({}).Increment();
  // Different statuses and amounts keep the two status families apart: 200 must read 2 in one, and
  // 500 must read 1 in the other.
  counters.responseStatus->Add({{"status", "200"}}).Increment(2);
  counters.responseStatusTotal->Add({{"status", "500"}}).Increment();
  std::string text = prometheus::TextSerializer().Serialize(counters.families->Collect());
  for (const char* want : {
           "# HELP morvelin_gw_system_request_count Number of requests.\n",
           "morvelin_gw_system_request_count{component=\"api\",instance_id=\"inst-1\",morvelin=\"gw-h1\"} 1",
           "# HELP morvelin_gw_system_http_response_status_code Status of HTTP response\n",
           "morvelin_gw_system_http_response_status_code{component=\"api\",instance_id=\"inst-1\",morvelin=\"gw-h1\","
           "status=\"200\"} 2",
           "morvelin_gw_system_http_response_status_code_total{component=\"api\",instance_id=\"inst-1\","
           "morvelin=\"gw-h1\",status=\"500\"} 1",
           "morvelin_gw_system_request_count_total{component=\"api\",instance_id=\"inst-1\",morvelin=\"gw-h1\"} 1",
       }) {
    // The full text is printed on failure, since a missing line alone would not show which label
    // or value differs.
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n---\n" << text;
  }

  // The exposition passes the format checker.
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
    MORVELIN_SKIP_UNLESS_CI("promtool is not installed");
  }
  char path[] = "/tmp/mv-metrics-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is needed only for a unique file name; the text is written by path below, so its
  // descriptor can be closed at once.
  close(fd);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before promtool reads it.
  std::ofstream(path) << text;
  // Standard error is sent to the same file as standard output, so complaints are captured
  // whichever stream they are written to.
  std::string cmd = std::string("promtool check metrics < ") + path + " > " + path + ".out 2>&1";
  int rc = std::system(cmd.c_str());
  std::stringstream out;
  out << std::ifstream(std::string(path) + ".out").rdbuf();
  // Both files are removed once the output is in memory and before the assertions, so a failing
  // one leaves nothing behind.
  std::remove(path);
  std::remove((std::string(path) + ".out").c_str());
  // The exposition must parse (exit 1 is a format error). Exit 3 is the
  // naming lint, which the fixed names of these families draw: accept
  // exactly those complaints.
  ASSERT_TRUE(WIFEXITED(rc));
  // The exit code is meaningful only for a process that ended normally, which the assertion above
  // has established.
  int code = WEXITSTATUS(rc);
  ASSERT_TRUE(code == 0 || code == 3) << out.str();
  std::string line;
  // With exit code 0 and no output the loop has nothing to check and the test passes.
  while (std::getline(out, line)) {
    if (line.empty()) continue;
    EXPECT_TRUE(line.ends_with(R"(counter metrics should have "_total" suffix)") ||
                line.ends_with(R"(non-histogram and non-summary metrics should not have "_count" suffix)"))
        << line;
  }
}

}  // namespace
}  // namespace morvelin::metrics
