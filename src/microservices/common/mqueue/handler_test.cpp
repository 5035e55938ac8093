#include "microservices/common/mqueue/handler.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "core/testing/skip.h"
#include "core/urlx.h"
#include "infra/mqueue/rabbitmq/rabbitmq.h"
#include "fake/sqs/fake_sqs.h"
#include "infra/testing/rabbitmq_server.h"
#include "microservices/common/mqueue/handler_testing.h"

namespace morvelin::mqueue {
namespace {

using morvelin::testing::RabbitMQ;
using testing::FakeSettings;
using testing::RecordingQueue;

std::unique_ptr<MessageQueueHandler> dummyHandler(std::shared_ptr<RecordingQueue> q,
                                                  std::shared_ptr<FakeSettings> settings, int64_t slots = 4) {
  auto h = std::make_unique<MessageQueueHandler>("dummy", settings, slots);
  h->mq = std::move(q);
  return h;
}

TEST(QueueHandler, RabbitSendsCarryTheTypesLifetimeAndTheirRoute) {
  struct Case {
    const char* name;
    std::string messageType;
    int64_t delay;
    const char* expiration;
    const char* exchange;
    const char* routingKey;
  };
  const std::vector<Case> cases = {
      {"userNotify lives a day", "userNotify", 0, "86400000", "ex", "gw-q"},
      {"an unknown type lives a day", "somethingElse", 0, "86400000", "ex", "gw-q"},
      {"ds lives two minutes", "ds", 0, "120000", "ex", "gw-q"},
      {"morvelinOperation lives 15 minutes", "morvelinOperation", 0, "900000", "ex", "gw-q"},
      {"a delay goes through the visibility exchange", "userNotify", 5000, "86400000", "gw-q-visibility-exchange",
       "gw-q-visibility-exchange"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = std::make_shared<RecordingQueue>("RABBITMQ");
    auto h = dummyHandler(q, std::make_shared<FakeSettings>());
    auto id = h->SendMessage(context::Background(), "https://sqs/url", "gw-q", "ex", "Ym9keQ==", c.delay, true,
                             c.messageType);
    ASSERT_TRUE(id) << id.error().Message();
    EXPECT_EQ(*id, "id-1");
    ASSERT_EQ(q->sent.size(), 1u);
    const auto* def = q->sent[0].record.As<rabbitmq::BasicPublish>();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(q->sent[0].queue, "gw-q");
    EXPECT_EQ(def->Publishing_.Expiration, c.expiration);
    EXPECT_EQ(def->Exchange, c.exchange);
    EXPECT_EQ(def->RoutingKey, c.routingKey);
    EXPECT_EQ(def->Publishing_.Body, "Ym9keQ==");
    EXPECT_TRUE(def->Reliable);
    if (c.delay != 0) { EXPECT_EQ(std::get<int64_t>(def->Publishing_.Headers.at("x-delay")), 5000); }
  }
}

TEST(QueueHandler, AwsSendsTakeOnlyTheUrlAndTheBody) {
  auto q = std::make_shared<RecordingQueue>("AWS");
  auto h = dummyHandler(q, std::make_shared<FakeSettings>());
  ASSERT_TRUE(h->SendMessage(context::Background(), "https://sqs/url", "gw-q", "ex", "b", 5000, true, "ds"));
  ASSERT_EQ(q->sent.size(), 1u);
  EXPECT_EQ(q->sent[0].queue, "https://sqs/url");
  ASSERT_NE(q->sent[0].record.As<std::string>(), nullptr);
  EXPECT_EQ(*q->sent[0].record.As<std::string>(), "b");
}

TEST(QueueHandler, AwsHandlerCreatesItsSqsQueueOnceAndSendsToTheQueueUrl) {
  auto sqs = fake::sqs::FakeSqs::Start();
  ASSERT_NE(sqs, nullptr);
  auto settings = std::make_shared<FakeSettings>();
  settings->kind = "AWS";
  settings->failuresLeft = 1;
  settings->aws = aws_sqs::AwsConfig{.Region = sqs->region,
                                     .Credentials = aws_sigv4::StaticCredentials(sqs->credentials),
                                     .BaseEndpoint = sqs->Endpoint()};
  MessageQueueHandler h("AWS", settings, 2);
  auto first = h.SendMessage(context::Background(), "", "", "", "b", 0, false, "ds");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message(), "mq is not healthy");

  auto mq = h.GetMQ();
  ASSERT_TRUE(mq) << mq.error().Message();
  auto url = (*mq)->CreateQueue(context::Background(), QueueRecord(aws_sqs::QueueRequest{.QueueName = "gw-7"}));
  ASSERT_TRUE(url) << url.error().Message();
  // The RabbitMQ arguments have no effect on an SQS send.
  auto id = h.SendMessage(context::Background(), *url, "ignored", "ignored-exchange", "Ym9keQ==", 5000, true,
                          "userNotify");
  ASSERT_TRUE(id) << id.error().Message();
  auto kept = sqs->Messages("gw-7");
  ASSERT_TRUE(kept && kept->size() == 1u);
  EXPECT_EQ(kept->at(0).id, *id);
  EXPECT_EQ(kept->at(0).body, "Ym9keQ==");
  EXPECT_EQ(kept->at(0).visibleAt, sqs->Now()) << "no delay";

  // The handler's queue receives 10 messages hidden for an hour, with a 20-second wait.
  ASSERT_TRUE((*mq)->ReceiveMessage(context::Background(), *url));
  auto form = urlx::ParseQuery(sqs->Server().Requests().back().body).value();
  EXPECT_EQ(form["MaxNumberOfMessages"], std::vector<std::string>{"10"});
  EXPECT_EQ(form["VisibilityTimeout"], std::vector<std::string>{"3600"});
  EXPECT_EQ(form["WaitTimeSeconds"], std::vector<std::string>{"20"});
  EXPECT_EQ(h.GetMQ()->get(), mq->get());
  EXPECT_EQ(settings->awsAsked, 2);
}

TEST(QueueHandler, SendTimeOutBelowOneSecondIsFiveSeconds) {
  for (int64_t given : {0, -3}) {
    auto q = std::make_shared<RecordingQueue>("RABBITMQ");
    auto settings = std::make_shared<FakeSettings>();
    settings->timeoutSec = given;
    auto h = dummyHandler(q, settings);
    // Five seconds from the moment of the call, which lies between these.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(h->SendMessage(context::Background(), "", "q", "", "b", 0, false, "ds"));
    const auto after = std::chrono::steady_clock::now();
    ASSERT_TRUE(q->sent[0].deadline.has_value());
    EXPECT_GE(*q->sent[0].deadline, before + std::chrono::seconds(5));
    EXPECT_LE(*q->sent[0].deadline, after + std::chrono::seconds(5));
  }
}

TEST(QueueHandler, NoFreeSendSlotFailsWithTheDeadlineAndSendsNothing) {
  auto q = std::make_shared<RecordingQueue>("RABBITMQ");
  auto settings = std::make_shared<FakeSettings>();
  settings->timeoutSec = 1;
  auto h = dummyHandler(q, settings, 1);
  ASSERT_TRUE(h->sendSem.Acquire(context::Background()));
  auto r = h->SendMessage(context::Background(), "", "q", "", "b", 0, false, "ds");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context deadline exceeded");
  EXPECT_TRUE(q->sent.empty());
  h->sendSem.Release();
  EXPECT_TRUE(h->SendMessage(context::Background(), "", "q", "", "b", 0, false, "ds"));
}

TEST(QueueHandler, QueueOfAnotherKindSendsNothing) {
  auto q = std::make_shared<RecordingQueue>("KAFKA");
  auto h = dummyHandler(q, std::make_shared<FakeSettings>());
  auto r = h->SendMessage(context::Background(), "", "q", "", "b", 0, false, "ds");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "unknown message queue type: KAFKA");
  EXPECT_TRUE(q->sent.empty());
}

TEST(QueueHandler, CreationErrorsByKind) {
  struct Case {
    std::string kind;
    const char* want;
  };
  for (const auto& c : std::vector<Case>{
           {"AWS", "[GetMQ]: unable to get aws sqs queue, error=no aws profile"},
           {"RABBITMQ", "[GetMQ]: unable to get rabbit queue, error=no amqp settings"},
           {"KAFKA", "unknown message queue type: kafka-configured"},
       }) {
    SCOPED_TRACE(c.kind);
    auto settings = std::make_shared<FakeSettings>();
    settings->failuresLeft = 1;
    settings->kind = "kafka-configured";
    MessageQueueHandler h(c.kind, settings, 1);
    auto mq = h.GetMQ();
    ASSERT_FALSE(mq);
    EXPECT_EQ(mq.error().Message(), c.want);
    auto sent = h.SendMessage(context::Background(), "", "q", "", "b", 0, false, "ds");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().Message(), "mq is not healthy");
  }
}

TEST(QueueHandler, FailedRabbitCreationRetriesAndASuccessIsKept) {
  if (!RabbitMQ::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(RabbitMQ::Get().error);
  auto settings = std::make_shared<FakeSettings>();
  settings->uri = RabbitMQ::Get().amqpUri();
  settings->failuresLeft = 1;
  MessageQueueHandler h("RABBITMQ", settings, 4);
  h.vhost = "/";
  auto first = h.GetMQ();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message(), "[GetMQ]: unable to get rabbit queue, error=no amqp settings");
  auto second = h.GetMQ();
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_EQ((*second)->MQType(), "RABBITMQ");
  auto third = h.GetMQ();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->get(), second->get());
  EXPECT_EQ(settings->amqpAsked, 2);

  rabbitmq::QueueDeclare decl;
  decl.QueueName = "mv-handler";
  ASSERT_TRUE((*third)->CreateQueue(context::Background(), QueueRecord(decl)));
  auto id = h.SendMessage(context::Background(), "", "mv-handler", "", "Ym9keQ==", 0, true, "userNotify");
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(id->size(), 36u);
  auto st = (*third)->GetQueueStat(context::Background(), "mv-handler");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->MessageCount, 1);
  ASSERT_TRUE((*third)->DeleteQueue(context::Background(), "mv-handler"));
  ASSERT_TRUE((*third)->Destroy());
}

}  // namespace
}  // namespace morvelin::mqueue
