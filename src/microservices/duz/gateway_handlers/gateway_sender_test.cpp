/*
 * Runs the gateway sender against fake authentication and gateway-configuration services, with
 * queue information scripted per cluster. The queue side is a recording stub or, in the last two
 * tests, a RabbitMQ server and a fake SQS, where the delivered message is read back and decoded.
 * Fetch counters on the fakes tell a cached answer from a new request. The logger and the cache
 * clock outlive a single test, so SetUp installs a new logger and TearDown resets both.
 */
#include "microservices/duz/gateway_handlers/gateway_sender.h"

#include <atomic>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/testing/skip.h"
#include "core/urlx.h"
#include "fake/auth/fake_auth.h"
#include "fake/sqs/fake_sqs.h"
#include "fake/voduv/fake_voduv.h"
#include "infra/log/testing.h"
#include "infra/mqueue/rabbitmq/rabbitmq.h"
#include "infra/testing/rabbitmq_server.h"
#include "infra/utils/fatal_error.h"
#include "microservices/common/mqueue/handler_testing.h"

namespace morvelin::gateway_handlers {
namespace {

using mqueue::testing::FakeSettings;
using mqueue::testing::RecordingQueue;
using morvelin::testing::RabbitMQ;

// The account service's view of the platform: the fake authentication and
// gateway-configuration services, with queue information scripted per
// cluster id.
class GatewaySenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger = std::make_shared<log::testing::RecordingLogger>();
    log::SetLogger(logger);
    authSvc = fake::FakeAuthService::Start();
    ASSERT_TRUE(authSvc);
    voduvSvc = fake::FakeVoduv::Start();
    ASSERT_TRUE(voduvSvc);
    voduvSvc->Server().Route("GET", "/duz-gateway-queue-info-by-id", [this](const fake::RecordedRequest& r) {
      std::lock_guard lock(mu);
      const std::string cluster = r.query.count("cluster_identity") ? r.query.at("cluster_identity")[0] : "";
      // Counted before the lookup, so a request that ends in the 500 reply below counts as a fetch
      // too.
      ++queueInfoFetches[cluster];
      auto it = queueInfo.find(cluster);
      if (it == queueInfo.end()) return fake::Reply::Json(500, R"({"error":"Internal","message":"no cluster"})");
      return fake::Reply::Json(200, it->second);
    });
    auth::SystemAccessCredentialsReplyObj creds;
    creds.AuthAccessCredentials = "auth-static";
    creds.Expiry = Time::Now().UnixSeconds() + 3600;
    sender = std::make_unique<GatewaySender>(auth::NewAPI(authSvc->BaseUrl(), {auth::WithStaticCredsAccess(creds)}),
                                             voduv::NewAPI(voduvSvc->BaseUrl()));
  }
  void TearDown() override {
    // A clock left shifted would make cache entries in later tests look too old or too fresh.
    sdk::internal::SetCacheClockForTesting(nullptr);
    log::SetLogger(nullptr);
  }

  void SetQueueInfo(int64_t cluster, const std::string& kind, const std::string& url, const std::string& name) {
    std::lock_guard lock(mu);
    // Doubled braces are literal ones for fmt. Cluster 7 gets the text id "c-7", which the log
    // lines show, and the number 7, by which the information is asked for.
    queueInfo[std::to_string(cluster)] = fmt::format(
        R"({{"cluster_id":"c-{}","voduv_cluster_id":{},"message_queue_info":{{"mq_type":"{}","queue_url":"{}",)"
        R"("queue_name":"{}","broadcast_queue_name_a":""}}}})",
        cluster, cluster, kind, url, name);
  }
  int Fetches(int64_t cluster) {
    std::lock_guard lock(mu);
    return queueInfoFetches[std::to_string(cluster)];
  }
  // Puts a handler into the sender's slot with its queue already set to a recorder, so a test
  // needs no broker. "AWS" goes to the AWS slot and any other kind to the RabbitMQ slot. The
  // recorder is shared with the caller, which reads the sent messages from it.
  std::shared_ptr<RecordingQueue> DummySlot(const std::string& kind) {
    auto q = std::make_shared<RecordingQueue>(kind);
    auto h = std::make_shared<mqueue::MessageQueueHandler>("dummy", std::make_shared<FakeSettings>(), 4);
    h->mq = q;
    (kind == "AWS" ? sender->awsHandler : sender->rabbitHandler) = h;
    return q;
  }
  // The values are fixed, so a later Event(7) gives the same JSON as the one sent, and the
  // read-back tests compare against that.
  static duz::SingleEventData Event(int64_t cluster) {
    duz::SingleEventData d;
    d.Forwarder.GatewayClusterId = cluster;
    d.Forwarder.ForwarderName = "slack-ops";
    d.Forwarder.ForwarderType = "slack";
    d.Forwarder.RunnerType = "immediate";
    d.Event.ItemId = 9;
    d.Event.ItemName = "/prod/db";
    d.Event.ItemType = "STATIC_SECRET";
    d.Event.EventType = "usage-unused";
    d.Event.EventId = 41;
    d.Event.EventLevel = "info";
    duz::EventPayload p;
    p.EventMessage = "unused";
    d.Event.Payload = Any::Of(p);
    return d;
  }
  Result<void> Send(int64_t cluster) {
    return sender->SendEventToGateway("acc-1", "timedservices", "/prod/db", Event(cluster));
  }

  std::shared_ptr<log::testing::RecordingLogger> logger;
  std::unique_ptr<fake::FakeAuthService> authSvc;
  std::unique_ptr<fake::FakeVoduv> voduvSvc;
  std::unique_ptr<GatewaySender> sender;
  std::mutex mu;
  std::map<std::string, std::string> queueInfo;
  std::map<std::string, int> queueInfoFetches;
};

// An empty name is no obstacle when the URL is known; the recorder then reports the URL as the
// queue.
TEST_F(GatewaySenderTest, QueueInfoWithOnlyAUrlIsUsable) {
  SetQueueInfo(7, "AWS", "https://sqs.local/123/gw-q", "");
  auto q = DummySlot("AWS");
  auto r = Send(7);
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(q->sent.size(), 1u);
  EXPECT_EQ(q->sent[0].queue, "https://sqs.local/123/gw-q");
}

TEST_F(GatewaySenderTest, QueueInfoNamingNoQueueIsRefusedBeforeAnyHandler) {
  SetQueueInfo(7, "RABBITMQ", "", "");
  auto q = DummySlot("RABBITMQ");
  auto r = Send(7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "[SendEventToGateway]: unable to get gateway message queue timedservices. No actions will be done");
  EXPECT_TRUE(q->sent.empty());
  // No handler log line means that the refusal came from SendEventToGateway, before a handler was
  // chosen.
  EXPECT_FALSE(logger->Has("[GetQueueHandler]"));
}

// Both failures return the same error text, so the log line is what tells them apart. The first
// case fills the RabbitMQ slot to show that an unknown kind does not fall back to it.
TEST_F(GatewaySenderTest, HandlerChoiceFailures) {
  struct Case {
    const char* name;
    const char* kind;
    // The cases use different clusters because usable information is cached: a second case on
    // cluster 7 would still get the kind "aws".
    int64_t cluster;
    bool fillRabbit;
    const char* log;
  };
  for (const auto& c : std::vector<Case>{
           {"lower-case aws is not a queue kind", "aws", 7, true,
            "ERROR: [GetQueueHandler]: request queue is not supported, queue type requested=aws. cluster id c-7"},
           {"an empty RabbitMQ slot", "RABBITMQ", 8, false,
            "WARN: [GetQueueHandler]: gateway queue handler was not initialized, queue type=RABBITMQ, cluster id c-8, "
            "accountId=acc-1."},
       }) {
    SCOPED_TRACE(c.name);
    logger->Clear();
    sender->rabbitHandler.reset();
    SetQueueInfo(c.cluster, c.kind, "", "gw-q");
    if (c.fillRabbit) DummySlot("RABBITMQ");
    auto r = Send(c.cluster);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(),
              "[sendSingleEventRequestToQueue]: Failed to set message to queue, accountId=acc-1, itemName=/prod/db, "
              "error=unable to get queue info for the event forwarder");
    EXPECT_TRUE(logger->Has(c.log)) << c.log;
  }
}

TEST_F(GatewaySenderTest, SecondTryAfterAFailedSend) {
  SetQueueInfo(7, "RABBITMQ", "", "gw-q");
  auto q = DummySlot("RABBITMQ");
  // The one failure is used up by the first attempt, and the second succeeds; the recorder holds
  // just the message that got through.
  q->failuresLeft = 1;
  ASSERT_TRUE(Send(7));
  EXPECT_EQ(q->sent.size(), 1u);
  std::vector<std::string> infos;
  for (const auto& l : logger->Lines()) {
    if (l.starts_with("INFO: User event")) infos.push_back(l);
  }
  EXPECT_EQ(infos, (std::vector<std::string>{"INFO: User event usage-unused was sent successfully to queue gw-q. "
                                             "AccountID: acc-1, AccessId: timedservices, item name: /prod/db"}));

  // Three failures are prepared and two attempts use two of them, so one is left. A third attempt
  // would bring the count to 0.
  q->failuresLeft = 3;
  auto r = Send(7);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "[sendSingleEventRequestToQueue]: Failed to set message to queue, accountId=acc-1, itemName=/prod/db, "
            "error=failed to send message under account ID [acc-1] access ID [timedservices] to queue gw-q for event "
            "forwarder");
  EXPECT_EQ(q->failuresLeft, 1) << "two tries, no more";
}

// The steps build on each other within one sender: cluster 7 keeps its entry from the start of the
// test until the clock is moved at the end.
TEST_F(GatewaySenderTest, QueueInfoIsCachedOnlyWhenUsableAndForItsLifetime) {
  auto q = DummySlot("RABBITMQ");
  // Usable: two events, one fetch.
  SetQueueInfo(7, "RABBITMQ", "", "gw-q");
  ASSERT_TRUE(Send(7));
  ASSERT_TRUE(Send(7));
  EXPECT_EQ(Fetches(7), 1);
  // A fetch error is not kept.
  auto failed = Send(8);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("[SendEventToGateway]: unable to get gateway message queue, error: "))
      << failed.error().Message();
  EXPECT_TRUE(failed.error().Message().ends_with(", timedservices")) << failed.error().Message();
  SetQueueInfo(8, "RABBITMQ", "", "gw-8");
  ASSERT_TRUE(Send(8));
  // One failed fetch and one successful one make two; a kept error would have left the count at 1.
  EXPECT_EQ(Fetches(8), 2);
  // Unusable information is asked again on the next event.
  SetQueueInfo(9, "RABBITMQ", "", "");
  // Information with neither name nor URL is fetched but not stored, which is why the corrected
  // one is seen at once on the next send.
  EXPECT_FALSE(Send(9));
  SetQueueInfo(9, "RABBITMQ", "", "gw-9");
  ASSERT_TRUE(Send(9));
  EXPECT_EQ(Fetches(9), 2);
  EXPECT_EQ(q->sent.back().queue, "gw-9");
  // A changed queue is seen once the entry's lifetime has passed.
  SetQueueInfo(7, "RABBITMQ", "", "gw-q-moved");
  // The times straddle the 600 seconds of kQueueInfoLifetimeSec: at 599 the old queue name is
  // still served, at 601 the entry has expired and the moved queue is fetched.
  const auto start = sdk::internal::Clock::now();
  sdk::internal::SetCacheClockForTesting([start] { return start + std::chrono::seconds(599); });
  ASSERT_TRUE(Send(7));
  EXPECT_EQ(q->sent.back().queue, "gw-q");
  sdk::internal::SetCacheClockForTesting([start] { return start + std::chrono::seconds(601); });
  ASSERT_TRUE(Send(7));
  EXPECT_EQ(q->sent.back().queue, "gw-q-moved");
}

// Eight threads ask for the same account and access id. They either join the fetch in progress or
// get its stored result, so the service sees one request.
TEST_F(GatewaySenderTest, CredentialsAreSharedPerAccountAndAccess) {
  std::vector<std::thread> workers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([&] {
      auto c = sender->GetVoduvCredsWithErr("acc-1", "timedservices");
      if (c && *c == "vuvazevuvov-accesscreds") ++ok;
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(ok.load(), 8);
  EXPECT_EQ(authSvc->VoduvCredsFetches(), 1);
  const auto reqs = authSvc->Server().Requests();
  const auto& last = reqs.back();
  EXPECT_EQ(last.path, "/voduv-generate-access-creds");
  EXPECT_EQ(last.query.at("account_id")[0], "acc-1");
  EXPECT_EQ(last.query.at("access_id")[0], "timedservices");
  EXPECT_EQ(last.query.at("creds_expiry")[0], "0");
  // Another access id of the account is fetched on its own.
  ASSERT_TRUE(sender->GetVoduvCredsWithErr("acc-1", "p-other"));
  EXPECT_EQ(authSvc->VoduvCredsFetches(), 2);
  // After the shared lifetime, fetched again.
  const auto start = sdk::internal::Clock::now();
  // 2999 and 3001 seconds lie on either side of kCredsLifetimeSec, 3000: the count stays at 2 for
  // the first and rises to 3 after the second.
  sdk::internal::SetCacheClockForTesting([start] { return start + std::chrono::seconds(2999); });
  ASSERT_TRUE(sender->GetVoduvCredsWithErr("acc-1", "timedservices"));
  EXPECT_EQ(authSvc->VoduvCredsFetches(), 2);
  sdk::internal::SetCacheClockForTesting([start] { return start + std::chrono::seconds(3001); });
  ASSERT_TRUE(sender->GetVoduvCredsWithErr("acc-1", "timedservices"));
  EXPECT_EQ(authSvc->VoduvCredsFetches(), 3);
}

// The six clusters need six fetches of queue information, but they share one account and access id
// and so one credentials fetch.
TEST_F(GatewaySenderTest, ConcurrentDeliveriesOfOneAccountFetchCredentialsOnce) {
  auto q = DummySlot("RABBITMQ");
  for (int64_t cluster = 1; cluster <= 6; ++cluster) SetQueueInfo(cluster, "RABBITMQ", "", fmt::format("gw-{}", cluster));
  std::vector<std::thread> deliveries;
  std::atomic<int> ok{0};
  for (int64_t cluster = 1; cluster <= 6; ++cluster) {
    deliveries.emplace_back([&, cluster] {
      if (Send(cluster)) ++ok;
    });
  }
  for (auto& d : deliveries) d.join();
  EXPECT_EQ(ok.load(), 6);
  EXPECT_EQ(authSvc->VoduvCredsFetches(), 1);
  for (int64_t cluster = 1; cluster <= 6; ++cluster) EXPECT_EQ(Fetches(cluster), 1);
}

// While the service fails, three calls lead to three fetches: a failure is not shared with later
// callers. The queue information is not asked for without credentials, and once the service
// recovers the same send succeeds.
TEST_F(GatewaySenderTest, FailedCredentialsAreFatalAndNotShared) {
  authSvc->FailVoduvCreds(true);
  SetQueueInfo(7, "RABBITMQ", "", "gw-q");
  DummySlot("RABBITMQ");
  auto plain = sender->GetVoduvCredsWithErr("acc-1", "timedservices");
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().Message().starts_with("failed to obtain a gators access credentials: "))
      << plain.error().Message();
  EXPECT_TRUE(logger->Has("INFO: Generated creds for duz call to voduv. Account Id: acc-1, accessId timedservices "
                          "Error: "));
  auto send = Send(7);
  ASSERT_FALSE(send);
  EXPECT_TRUE(utils::IsFatalError(send.error()));
  EXPECT_EQ(send.error().Message(), "failed to obtain a Gators access credentials");
  auto listing = sender->ListActiveGateways("acc-1");
  ASSERT_FALSE(listing);
  EXPECT_TRUE(utils::IsFatalError(listing.error()));
  EXPECT_EQ(authSvc->VoduvCredsFetches(), 3);
  EXPECT_EQ(Fetches(7), 0);
  authSvc->FailVoduvCreds(false);
  ASSERT_TRUE(Send(7));
}

// A reply with status 200 still counts as a failure when its fields do not have the expected form,
// and it becomes fatal for a send just like a refused request.
TEST_F(GatewaySenderTest, CredentialsReplyOfTheWrongShapeIsAFailure) {
  authSvc->Server().Route("GET", "/voduv-generate-access-creds",
                          fake::Reply::Json(200, R"({"credential":5,"expiry":"soon"})"));
  auto creds = sender->GetVoduvCredsWithErr("acc-1", "timedservices");
  ASSERT_FALSE(creds);
  EXPECT_TRUE(creds.error().Message().starts_with("failed to obtain a gators access credentials: "))
      << creds.error().Message();
  SetQueueInfo(7, "RABBITMQ", "", "gw-q");
  auto send = Send(7);
  ASSERT_FALSE(send);
  EXPECT_TRUE(utils::IsFatalError(send.error()));
}

TEST_F(GatewaySenderTest, ActiveGateways) {
  voduvSvc->SetReply("ListActiveGateways", fake::Reply::Json(200, R"({"gateways_ids":{"7":true,"9":false}})"));
  auto active = sender->ListActiveGateways("acc-1");
  ASSERT_TRUE(active) << active.error().Message();
  // The keys arrive as JSON strings and become integers. Cluster 9 stays in the map with false, so
  // a caller has to look at the flag and not just at the presence of the id.
  EXPECT_EQ(*active, (std::map<int64_t, bool>{{7, true}, {9, false}}));
  const auto reqs = voduvSvc->Server().Requests();
  EXPECT_EQ(reqs.back().path, "/list-active-gateways");
  voduvSvc->SetReply("ListActiveGateways", fake::Reply::Json(503, R"({"error":"Unavailable","message":"down"})"));
  auto failed = sender->ListActiveGateways("acc-1");
  ASSERT_FALSE(failed);
  EXPECT_FALSE(utils::IsFatalError(failed.error()));
  EXPECT_TRUE(failed.error().Message().starts_with("failed to list gateways. error: ")) << failed.error().Message();
}

// Pins the exact text put on the queue, key order included. The event is a string within the
// message, hence the escaped quotes; empty names and zero ids are written out, and unset details
// and payload become null.
TEST(GatewayQueueBody, Base64OfTheGatewayMessage) {
  duz::SingleEventData d;
  d.Forwarder.ForwarderName = "f";
  d.Event.EventType = "usage-unused";
  auto body = GatewayQueueBody(d);
  ASSERT_TRUE(body);
  auto decoded = urlx::Base64StdDecode(*body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded,
            R"({"body":"{\"forwarder\":{\"gateway_cluster_id\":0,\"forwarder_name\":\"f\",\"forwarder_type\":\"\",)"
            R"(\"forwarder_public_details\":null},\"event\":{\"item_id\":0,\"item_name\":\"\",\"item_type\":\"\",)"
            R"(\"item_display_id\":\"\",\"event_type\":\"usage-unused\",\"event_id\":0,\"event_level\":\"\",)"
            R"(\"payload\":null}}","message_type":"notification_forwarder"})");
}

TEST_F(GatewaySenderTest, DeliveredEventIsReadBackFromTheClustersRabbitQueue) {
  if (!RabbitMQ::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(RabbitMQ::Get().error);
  auto settings = std::make_shared<FakeSettings>();
  settings->uri = RabbitMQ::Get().amqpUri();
  auto handler = std::make_shared<mqueue::MessageQueueHandler>("RABBITMQ", settings, 4);
  handler->vhost = "/";
  sender->rabbitHandler = handler;
  auto mq = handler->GetMQ();
  ASSERT_TRUE(mq) << mq.error().Message();
  mqueue::rabbitmq::QueueDeclare decl;
  decl.QueueName = "mv-gw-events";
  ASSERT_TRUE((*mq)->CreateQueue(context::Background(), mqueue::QueueRecord(decl)));
  SetQueueInfo(7, "RABBITMQ", "", "mv-gw-events");

  auto sent = Send(7);
  ASSERT_TRUE(sent) << sent.error().Message();

  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> bodies;
  mqueue::rabbitmq::BasicConsume consume;
  consume.Queue = "mv-gw-events";
  consume.ConsumerTag = "mv-gw-events";
  consume.NumberOfWorkers = 1;
  // The callback runs apart from the test's thread, so it adds to bodies under the mutex and then
  // wakes the waiting test.
  auto stream = (*mq)->ReceiveMessageStream(context::Background(), mqueue::QueueRecord(consume),
                                            [&](const std::vector<mqueue::Message>& batch) -> Result<void> {
                                              std::lock_guard lock(m);
                                              for (const auto& msg : batch) bodies.push_back(msg.Body);
                                              cv.notify_all();
                                              return {};
                                            });
  ASSERT_TRUE(stream) << stream.error().Message();
  {
    std::unique_lock lock(m);
    // The predicate covers a message that came in before the wait began, and the limit of 20
    // seconds keeps a lost message from hanging the test.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return !bodies.empty(); }));
  }
  ASSERT_TRUE((*mq)->Close("mv-gw-events"));
  // After this the callback is done with bodies, so it can be read below without the lock.
  stream->Wait();
  ASSERT_EQ(bodies.size(), 1u);
  auto decoded = urlx::Base64StdDecode(bodies[0]);
  ASSERT_TRUE(decoded) << bodies[0];
  auto message = json::ParseAny(*decoded);
  ASSERT_TRUE(message);
  const auto* top = message->As<AnyMap>();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(*top->at("message_type").As<std::string>(), "notification_forwarder");
  const auto* inner = top->at("body").As<std::string>();
  ASSERT_NE(inner, nullptr);
  // The inner string must equal the event's JSON byte for byte, so nothing was changed on the way
  // through the queue.
  EXPECT_EQ(*inner, *json::Marshal(Event(7)));
  auto event = json::ParseAny(*inner);
  ASSERT_TRUE(event);
  const auto* eventMap = event->As<AnyMap>();
  ASSERT_NE(eventMap, nullptr);
  EXPECT_TRUE(eventMap->contains("forwarder"));
  EXPECT_TRUE(eventMap->contains("event"));
  // The queue lives on the server, not in the test, so it is removed to leave none behind for
  // another run.
  ASSERT_TRUE((*mq)->DeleteQueue(context::Background(), "mv-gw-events"));
  ASSERT_TRUE((*mq)->Destroy());
}

TEST_F(GatewaySenderTest, DeliveredEventIsReadBackFromTheClustersSqsQueue) {
  auto sqs = fake::sqs::FakeSqs::Start();
  ASSERT_NE(sqs, nullptr);
  auto settings = std::make_shared<FakeSettings>();
  settings->kind = "AWS";
  settings->aws = mqueue::aws_sqs::AwsConfig{.Region = sqs->region,
                                     .Credentials = aws_sigv4::StaticCredentials(sqs->credentials),
                                     .BaseEndpoint = sqs->Endpoint()};
  auto handler = std::make_shared<mqueue::MessageQueueHandler>("AWS", settings, 4);
  sender->awsHandler = handler;
  auto mq = handler->GetMQ();
  ASSERT_TRUE(mq) << mq.error().Message();
  auto url = (*mq)->CreateQueue(context::Background(), mqueue::QueueRecord(mqueue::aws_sqs::QueueRequest{.QueueName = "gw-7"}));
  ASSERT_TRUE(url) << url.error().Message();
  // The name is left empty, so the send goes by URL alone and the success line shows an empty
  // queue name, as the last check expects.
  SetQueueInfo(7, "AWS", *url, "");

  // The queue refuses the first send; the second try delivers.
  sqs->FailNext(500, "InternalError", "please retry");
  auto sent = Send(7);
  ASSERT_TRUE(sent) << sent.error().Message();
  auto kept = sqs->Messages("gw-7");
  ASSERT_TRUE(kept);
  // The refused send left nothing in the queue, so the retry does not lead to a duplicate.
  ASSERT_EQ(kept->size(), 1u);
  auto decoded = urlx::Base64StdDecode(kept->at(0).body);
  ASSERT_TRUE(decoded);
  mqueue::GatewayMessage message;
  ASSERT_TRUE(json::Unmarshal(*decoded, message));
  EXPECT_EQ(message.MessageType, "notification_forwarder");
  const auto* body = message.Body.As<std::string>();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(*body, *json::Marshal(Event(7)));
  EXPECT_TRUE(logger->Has("INFO: User event usage-unused was sent successfully to queue . AccountID: acc-1"));
}

}  // namespace
}  // namespace morvelin::gateway_handlers
