#include "infra/mqueue/rabbitmq/metrics.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "infra/log/testing.h"
#include "infra/metrics/registry.h"
#include "infra/mqueue/rabbitmq/rabbitmq.h"
#include "infra/testing/rabbitmq_server.h"

namespace morvelin::mqueue::rabbitmq {
namespace {

using morvelin::testing::RabbitMQ;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The exposition parses, and draws no complaint but the naming lint.
void expectPromtoolAccepts(const std::string& text) {
  if (std::system("command -v promtool >/dev/null 2>&1") != 0) {
    MORVELIN_SKIP_UNLESS_CI("promtool is not installed");
  }
  char path[] = "/tmp/mv-mq-metrics-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path) << text;
  const std::string out = std::string(path) + ".out";
  int rc = std::system(("promtool check metrics < " + std::string(path) + " > " + out + " 2>&1").c_str());
  std::stringstream said;
  said << std::ifstream(out).rdbuf();
  std::remove(path);
  std::remove(out.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0) << said.str() << "\n" << text;
}

class RabbitMetrics : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RabbitMQ::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(RabbitMQ::Get().error);
  }
  std::shared_ptr<MessageQueueImpl> open(std::vector<Option> extra) {
    std::vector<Option> opts = {WithAmqpURI(RabbitMQ::Get().amqpUri())};
    for (auto& o : extra) opts.push_back(std::move(o));
    auto q = NewMessageQueue({}, opts);
    EXPECT_TRUE(q) << (q ? "" : q.error().Message());
    return q ? std::dynamic_pointer_cast<MessageQueueImpl>(*q) : nullptr;
  }
};

// Runs first in this program: nothing may be registered before.
TEST_F(RabbitMetrics, MetricsOffRegistersNothing) {
  auto q = open({WithMaxChannelsOnSend(4)});
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->IsHealthy());
  EXPECT_TRUE(metrics::DefaultRegistry().Gather().empty());
  ASSERT_TRUE(q->Destroy());
}

TEST_F(RabbitMetrics, FamiliesLabelsAndSharedSeries) {
  auto a = open({WithMetricsEnabled(true), WithMetricsQueue("gw-q"), WithMaxChannelsOnSend(3),
                 WithChannelOpenTimeout(Seconds(1))});
  auto b = open({WithMetricsEnabled(true), WithMetricsQueue("gw-q"), WithMaxChannelsOnSend(5)});
  auto unlabeled = open({WithMetricsEnabled(true), WithMaxChannelsOnSend(2)});
  auto noPool = open({WithMetricsEnabled(true), WithMetricsQueue("no-pool")});
  ASSERT_TRUE(a && b && unlabeled && noPool);

  QueueDeclare decl;
  decl.QueueName = "mv-metrics";
  ASSERT_TRUE(a->CreateQueue(context::Background(), QueueRecord(decl)));
  ASSERT_TRUE(a->SendMessage(context::Background(), "mv-metrics",
                             QueueRecord(NewBasicPublishDef("mv-metrics", "", "x", true, std::nullopt))));
  ASSERT_TRUE(b->SendMessage(context::Background().WithTimeout(Seconds(10)), "mv-metrics",
                             QueueRecord(NewBasicPublishDef("mv-metrics", "", "y", false, std::nullopt))));

  const std::string text = metrics::DefaultRegistry().Text();
  for (const char* want : {
           "# HELP morvelin_mq_publish_duration_seconds Duration of a publish, by path: pool (a send pool channel) or "
           "temp (a temporary channel, including its open).\n# TYPE morvelin_mq_publish_duration_seconds histogram\n",
           "morvelin_mq_publish_duration_seconds_count{path=\"temp\",queue=\"gw-q\",vhost=\"/\"} 1\n",
           "morvelin_mq_publish_duration_seconds_count{path=\"pool\",queue=\"gw-q\",vhost=\"/\"} 1\n",
           "morvelin_mq_publish_duration_seconds_bucket{path=\"pool\",queue=\"gw-q\",vhost=\"/\",le=\"+Inf\"} 1\n",
           "morvelin_mq_publish_failures_total{path=\"temp\",queue=\"gw-q\",vhost=\"/\"} 0\n",
           "# HELP morvelin_mq_send_pool_fallbacks_total Send pool publishes that left the normal path, by reason.\n",
           "morvelin_mq_send_pool_fallbacks_total{queue=\"gw-q\",reason=\"publish_timeout\",vhost=\"/\"} 0\n",
           "# HELP morvelin_mq_channel_open_duration_seconds How long callers waited for a channel open, including "
           "opens that timed out.\n",
           "morvelin_mq_channel_open_duration_seconds_bucket{queue=\"gw-q\",vhost=\"/\",le=\"10\"}",
           "# HELP morvelin_mq_channel_open_timeouts_total Channel opens that exceeded the channel open timeout.\n",
           "morvelin_mq_connection_reconnects_total{queue=\"unlabeled\",reason=\"channel_open_timeout\",vhost=\"/\"} 0\n",
           "# HELP morvelin_mq_send_pool_ramp_duration_seconds How long the last send pool ramp-up took, from the pool "
           "start until every worker held a channel.\n",
           "# HELP morvelin_mq_send_pool_workers Send pool workers holding a channel, by state: idle or busy.\n",
           "morvelin_mq_send_pool_workers{queue=\"gw-q\",state=\"busy\",vhost=\"/\"} 0\n",
           "morvelin_mq_send_pool_size{queue=\"gw-q\",vhost=\"/\"} 8\n",
           "morvelin_mq_send_pool_size{queue=\"unlabeled\",vhost=\"/\"} 2\n",
           "# HELP morvelin_mq_send_pool_queued_messages Publishes waiting in the send pool for a free worker.\n",
       }) {
    EXPECT_TRUE(has(text, want)) << want << "\n---\n" << text;
  }
  EXPECT_FALSE(has(text, "morvelin_mq_send_pool_size{queue=\"no-pool\""));
  expectPromtoolAccepts(text);

  // After Destroy the pool gauges stop reporting the object; its series stay.
  ASSERT_TRUE(a->DeleteQueue(context::Background(), "mv-metrics"));
  ASSERT_TRUE(a->Destroy());
  const std::string after = metrics::DefaultRegistry().Text();
  EXPECT_TRUE(has(after, "morvelin_mq_send_pool_size{queue=\"gw-q\",vhost=\"/\"} 5\n")) << after;
  EXPECT_TRUE(has(after, "morvelin_mq_publish_duration_seconds_count{path=\"temp\",queue=\"gw-q\",vhost=\"/\"} 1\n"));
  for (auto& q : {b, unlabeled, noPool}) ASSERT_TRUE(q->Destroy());
}

TEST(RabbitMetricsDummy, RecoveringAnUnmarkedQueueChangesNothing) {
  auto recorder = std::make_shared<log::testing::RecordingLogger>();
  auto previous = log::GetLogger();
  log::SetLogger(recorder);
  const std::string before = metrics::DefaultRegistry().Text();
  MarkDummyRecovered("gw-q");
  MarkDummyRecovered("");
  log::SetLogger(previous);
  EXPECT_TRUE(recorder->Lines().empty());
  EXPECT_FALSE(has(metrics::DefaultRegistry().Text(), "morvelin_mq_dummy_installed{"));
  (void)before;
}

}  // namespace
}  // namespace morvelin::mqueue::rabbitmq
