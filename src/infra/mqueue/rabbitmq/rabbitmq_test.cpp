/*
 * Tests the RabbitMQ message queue at three levels: the option and message builders alone, the
 * connection against a scripted loopback broker that withholds its answers, and the whole object
 * against a real broker. The real-broker tests build their object through one fixture, drive it
 * through its public calls, and compare what it reports with what the broker's own command-line
 * tool lists. Effects that arrive from other threads or from the broker are polled for, not
 * assumed. The broker is shared and outlives a test, so queues left behind, or a broker left
 * paused or stopped, would disturb the tests that follow.
 */
#include "infra/mqueue/rabbitmq/rabbitmq.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "core/testing/loopback_listener.h"
#include "core/testing/skip.h"
#include "infra/log/testing.h"
#include "infra/pki_utils/test_certs_testing.h"
#include "infra/testing/rabbitmq_server.h"
#include "infra/utils/fatal_error.h"

namespace morvelin::mqueue::rabbitmq {
namespace {

using morvelin::testing::RabbitMQ;

TEST(RabbitOptions, ChannelOpenTimeoutAndRampKeepTheirDefaultsOutsideTheirRanges) {
  struct Case {
    Duration given;
    Duration want;
  };
  // 500 ms and 11 s lie outside the accepted range and leave the default of 2 s; 1 s and 10 s are
  // the bounds themselves and are taken. Zero is treated like any other value that is too small.
  for (const auto& c : std::vector<Case>{{Milliseconds(500), Seconds(2)},
                                         {Seconds(11), Seconds(2)},
                                         {Seconds(1), Seconds(1)},
                                         {Seconds(10), Seconds(10)},
                                         {Duration(0), Seconds(2)}}) {
    SCOPED_TRACE(c.given.String());
    EXPECT_EQ(ConfigOf({WithChannelOpenTimeout(c.given)}).channelOpenTimeout.ns, c.want.ns);
  }
  // Both parts are zero, so both are ignored and the defaults of 10 workers and 100 ms stay.
  Config kept = ConfigOf({WithSendPoolRamp(0, Duration(0))});
  EXPECT_EQ(kept.sendPoolRampBatchSize, 10);
  EXPECT_EQ(kept.sendPoolRampInterval.ns, Milliseconds(100).ns);
  // Zero is a real value for the reconnect limit, unlike for the ramp: it is kept and does not
  // fall back to INT64_MAX.
  Config set = ConfigOf({WithSendPoolRamp(3, Milliseconds(7)), WithReconnectMaxAttempt(0)});
  EXPECT_EQ(set.sendPoolRampBatchSize, 3);
  EXPECT_EQ(set.sendPoolRampInterval.ns, Milliseconds(7).ns);
  EXPECT_EQ(set.reconnectMaxAttempt, 0);
  EXPECT_EQ(ConfigOf({}).reconnectMaxAttempt, INT64_MAX);
}

TEST(RabbitPublishDefs, BasicAndVisibilityDefinitions) {
  BasicPublish d = NewBasicPublishDef("rk", "ex", "hello", true, std::nullopt);
  // No time to live was given, so the default applies: 24 * 3600 * 1000 = 86400000 ms. AMQP
  // carries the expiration as a decimal string, hence the text comparison.
  EXPECT_EQ(d.Publishing_.Expiration, "86400000");
  EXPECT_EQ(d.Publishing_.ContentType, "text/plain");
  // In AMQP, delivery mode 2 marks a persistent message.
  EXPECT_EQ(d.Publishing_.DeliveryMode, 2);
  // The text form of a UUID has 32 hex digits and 4 hyphens.
  EXPECT_EQ(d.Publishing_.MessageId.size(), 36u);
  EXPECT_EQ(d.Publishing_.Body, "hello");
  EXPECT_EQ(d.Exchange, "ex");
  EXPECT_EQ(d.RoutingKey, "rk");
  EXPECT_TRUE(d.Reliable);
  EXPECT_FALSE(d.Mandatory);
  EXPECT_TRUE(d.Publishing_.Headers.empty());
  EXPECT_EQ(NewBasicPublishDef("rk", "", "", false, Seconds(90)).Publishing_.Expiration, "90000");
  // Two definitions must never share an id, because SendMessage hands this id back as the result
  // of a send.
  EXPECT_NE(NewBasicPublishDef("a", "", "", false, {}).Publishing_.MessageId, d.Publishing_.MessageId);

  // The delay and the time to live are separate: 5000 ms goes into a header as a number, while 120
  // s becomes the expiration "120000". The exchange name is built from the queue name and also
  // serves as the routing key.
  BasicPublish v = NewVisibilityPublishDef("jobs", "b", 5000, false, Seconds(120));
  EXPECT_EQ(v.Exchange, "jobs-visibility-exchange");
  EXPECT_EQ(v.RoutingKey, "jobs-visibility-exchange");
  ASSERT_EQ(v.Publishing_.Headers.size(), 1u);
  // std::get throws when the variant holds another alternative, so this also pins the header's
  // type to a 64-bit integer.
  EXPECT_EQ(std::get<int64_t>(v.Publishing_.Headers.at("x-delay")), 5000);
  EXPECT_EQ(v.Publishing_.Expiration, "120000");
}

TEST(RabbitQueue, DialFailureGivesNoObject) {
  // Nothing is expected to listen on port 1, so the dial is refused at once. A failed first dial
  // is reported to the caller; it does not yield an object that goes on trying in the background.
  auto q = NewMessageQueue({}, {WithAmqpURI("amqp://u:p@127.0.0.1:1/")});
  ASSERT_FALSE(q);
  EXPECT_NE(q.error().Message().find("dial tcp 127.0.0.1:1"), std::string::npos) << q.error().Message();
}

// A broker that completes the connection handshake and then answers
// nothing, or only channel opens: calls that wait for its answer end at the
// reply time-out, or when their caller's context ends.
std::function<void(int)> SilentBroker(bool answerChannelOpens) {
  return [answerChannelOpens](int fd) {
    // Wraps a method in an AMQP frame: type 1, the channel in two bytes and the length in four,
    // both high byte first, then the payload and the end byte 0xCE. An 8-byte method on channel 1
    // becomes 01 00 01 00 00 00 08, the payload, CE: 16 bytes in all.
    auto send = [fd](uint16_t channel, std::string method) {
      std::string f(1, '\x01');
      f += static_cast<char>(channel >> 8);
      f += static_cast<char>(channel & 0xff);
      const uint32_t n = static_cast<uint32_t>(method.size());
      for (int shift = 24; shift >= 0; shift -= 8) f += static_cast<char>((n >> shift) & 0xff);
      f += method;
      f += '\xce';
      // A partly written frame counts as a failure too, since the client could not parse it.
      return write(fd, f.data(), f.size()) == static_cast<ssize_t>(f.size());
    };
    using namespace std::string_literals;
    // TCP keeps no frame borders: one read may hold half a frame or several. Bytes gather here
    // until a whole frame can be taken from the front.
    std::string in;
    char buf[4096];
    bool started = false;
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
      in.append(buf, static_cast<size_t>(n));
      if (!started) {
        // The client opens with an 8-byte protocol header that is not a frame. Only those bytes
        // are removed below, as frames may already follow them in the buffer.
        if (in.size() < 8) continue;
        in.erase(0, 8);  // the protocol header
        started = true;
        // connection.start: 0-9, no server properties, PLAIN, en_US
        if (!send(0, "\x00\x0a\x00\x0a\x00\x09"s + "\0\0\0\0"s + "\0\0\0\x05PLAIN"s + "\0\0\0\x05"s + "en_US"s)) break;
      }
      // Seven bytes are the frame's type, channel and length, the least needed to know how long
      // the frame is.
      while (in.size() >= 7) {
        // Goes through uint8_t because plain char may be signed: a byte such as 0xCE would
        // otherwise widen to a negative number and spoil the shifts.
        const auto u = [&](size_t i) { return static_cast<uint8_t>(in[i]); };
        const size_t size = (size_t{u(3)} << 24) | (size_t{u(4)} << 16) | (size_t{u(5)} << 8) | u(6);
        // The whole frame is the 7-byte head, the payload and the end byte, so size + 8. An
        // incomplete one stays in the buffer for the next read.
        if (in.size() < size + 8) break;
        const uint16_t channel = static_cast<uint16_t>((u(1) << 8) | u(2));
        // Joins the class id and the method id into one number to compare with: class 10, method
        // 11 gives 0x000a000b. Frames that are not method frames, or are too short to hold both
        // ids, give 0 and match none of the branches.
        const uint32_t method = in[0] == 1 && size >= 4 ? (uint32_t{u(7)} << 24 | uint32_t{u(8)} << 16 |
                                                           uint32_t{u(9)} << 8 | u(10))
                                                        : 0;
        // The channel and method must be read before this point: u() indexes the live buffer,
        // which now begins with the next frame.
        in.erase(0, size + 8);
        if (method == 0x000a000b) {  // start-ok: tune (2047 channels, 128 KiB frames, no heartbeat)
          send(0, "\x00\x0a\x00\x1e\x07\xff\x00\x02\x00\x00\x00\x00"s);
        } else if (method == 0x000a0028) {  // connection.open: open-ok
          send(0, "\x00\x0a\x00\x29\x00"s);
        } else if (method == 0x0014000a && answerChannelOpens) {  // channel.open: open-ok
          // Answered on the channel the client chose, not on channel 0 as the connection methods
          // are. A method without a branch here, such as the request for confirm mode, gets no
          // answer even when channel opens do.
          send(channel, "\x00\x14\x00\x0b\0\0\0\0"s);
        }
      }
    }
    // Reached when the client has gone, a read fails or the start frame could not be written; the
    // handler closes the socket itself.
    close(fd);
  };
}

TEST(RabbitReplies, ACallTheBrokerNeverAnswersEndsAtTheReplyTimeOut) {
  // Declared before the connection, so it is destroyed after it and is still there while the
  // connection ends.
  local_server::LoopbackListener broker(SilentBroker(false));
  AmqpConfig conf;
  conf.ReplyTimeout = Milliseconds(300);
  auto conn = AmqpConnection::Dial("amqp://u:p@127.0.0.1:" + std::to_string(broker.Port()) + "/", conf);
  ASSERT_TRUE(conn) << conn.error().Message();
  const auto start = std::chrono::steady_clock::now();
  // The handshake is answered, so Dial succeeds; the channel open is the first request left
  // without a reply.
  auto ch = (*conn)->Run<uint16_t>([](AmqpConnection& c) { return c.OpenChannel(); });
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(ch);
  EXPECT_EQ(ch.error().Message(), "the broker did not answer within 300ms");
  // The lower bound shows that the call really waited, with 10 ms of slack for the clocks; the
  // upper one only shows that it ended, and leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(290));
  EXPECT_LT(took, std::chrono::seconds(10));
  // The time-out ends the whole connection, not just the one call, so callers have to expect other
  // work on that connection to fail as well.
  EXPECT_TRUE((*conn)->IsClosed());
}

TEST(RabbitReplies, ATemporaryChannelSendEndsWhenItsCallerCancels) {
  // Channel opens are answered here, so the send gets past its open and hangs one step later.
  local_server::LoopbackListener broker(SilentBroker(true));
  AmqpConfig conf;
  // The reply time-out (which the queue's end waits out, its connection's
  // call still waiting for the broker) far past the cancel, so that a send
  // that waited for the broker could not end before the ceiling below.
  conf.ReplyTimeout = Seconds(10);
  // The options ask for no send pool, so the send takes a temporary channel.
  auto q = NewMessageQueue(conf, {WithAmqpURI("amqp://u:p@127.0.0.1:" + std::to_string(broker.Port()) + "/")});
  ASSERT_TRUE(q) << q.error().Message();
  std::stop_source stop;
  // The 200 ms let the send reach its wait before the stop is requested. Declared after the stop
  // source it refers to, the jthread is joined before that source goes away, even when an
  // assertion leaves the test early.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  // A confirmed send waits for the confirm mode, which never comes.
  const auto start = std::chrono::steady_clock::now();
  auto sent = (*q)->SendMessage(context::Background().WithStop(stop.get_token()), "jobs",
                                QueueRecord(NewBasicPublishDef("jobs", "", "body", true, std::nullopt)));
  // Taken before the join below, so that it measures the send alone.
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Message(), "context canceled");
  EXPECT_LT(took, std::chrono::seconds(8));  // before the reply time-out
  canceller.join();
  (void)(*q)->Destroy();
}

// gtest builds a new fixture object for each test, so the recorded log lines start out empty every
// time. The broker is not renewed, which is why the tests keep to different queue names.
class RabbitBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error text is empty when the broker can be used. Dealing with it in SetUp keeps a test
    // body from running without a broker.
    if (!RabbitMQ::Get().error.empty()) MORVELIN_SKIP_UNLESS_CI(RabbitMQ::Get().error);
  }
  // Options after the defaults win (a WithAmqpURI among them replaces the
  // plain listener's).
  std::shared_ptr<MessageQueueImpl> open(std::vector<Option> extra = {}, AmqpConfig conf = {}) {
    // The pause of 200 ms between reconnect attempts replaces the default of 1 s, so that tests
    // which lose their connection recover sooner.
    std::vector<Option> opts = {WithAmqpURI(RabbitMQ::Get().amqpUri()), WithLogger(logger),
                                WithReconnectIntervalForTests(Milliseconds(200))};
    for (auto& o : extra) opts.push_back(std::move(o));
    auto q = NewMessageQueue(std::move(conf), opts);
    EXPECT_TRUE(q) << (q ? "" : q.error().Message());
    // A gtest ASSERT cannot be used in a function that returns a value. The EXPECT above records
    // the failure, and the null pointer makes the caller's own ASSERT stop the test.
    if (!q) return nullptr;
    // The factory returns the interface; the tests need the class itself for calls such as
    // Reconnects, LiveWorkers and Connection.
    return std::dynamic_pointer_cast<MessageQueueImpl>(*q);
  }
  static std::string ctl(const std::string& args) {
    auto [out, rc] = RabbitMQ::Get().Ctl(args);
    // A failing command marks the test as failed, but its output is still returned and the test
    // goes on.
    EXPECT_EQ(rc, 0) << args << ": " << out;
    return out;
  }
  // Waits up to `seconds` for `pred`.
  static bool eventually(const std::function<bool()>& pred, int seconds = 30) {
    // Twenty polls of 50 ms make a second, so the default of 30 gives 600 polls. The time spent in
    // `pred` comes on top: a predicate that runs a slow call stretches the wait.
    for (int i = 0; i < seconds * 20; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look, so that a change during the final pause still counts.
    return pred();
  }
  // Shared with every object that open() builds in the test, so Has sees the lines of all of them
  // together.
  std::shared_ptr<log::testing::RecordingLogger> logger = std::make_shared<log::testing::RecordingLogger>();
  Context ctx = context::Background();
};

TEST_F(RabbitBroker, QueueLifecycleAndTemporaryChannelSends) {
  auto q = open();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->MQType(), "RABBITMQ");
  // The address is the broker's own and does not depend on the queue; neither of these two queues
  // has been declared.
  EXPECT_EQ(*q->GetQueueUrl(ctx, "a"), RabbitMQ::Get().amqpUri());
  EXPECT_EQ(*q->GetQueueUrl(ctx, "b"), RabbitMQ::Get().amqpUri());

  // A queue that does not exist is an answer, not an error: the result holds a value with IsExist
  // false and a count of zero.
  auto missing = q->GetQueueStat(ctx, "mv-missing");
  ASSERT_TRUE(missing) << missing.error().Message();
  EXPECT_FALSE(missing->IsExist);
  EXPECT_EQ(missing->MessageCount, 0);

  QueueDeclare decl;
  decl.QueueName = "mv-plain";
  decl.Durable = true;
  auto name = q->CreateQueue(ctx, QueueRecord(decl));
  ASSERT_TRUE(name) << name.error().Message();
  EXPECT_EQ(*name, "mv-plain");

  // A reliable send is confirmed and returns the definition's id; a plain
  // one returns it too.
  BasicPublish reliable = NewBasicPublishDef("mv-plain", "", "one", true, std::nullopt);
  auto id = q->SendMessage(ctx, "mv-plain", QueueRecord(reliable));
  ASSERT_TRUE(id) << id.error().Message();
  EXPECT_EQ(*id, reliable.Publishing_.MessageId);
  BasicPublish plain = NewBasicPublishDef("mv-plain", "", "two", false, Seconds(90));
  auto id2 = q->SendMessage(ctx, "mv-plain", QueueRecord(plain));
  ASSERT_TRUE(id2) << id2.error().Message();
  EXPECT_EQ(*id2, plain.Publishing_.MessageId);

  // The second send did not wait for a confirmation, so the broker may not have queued it yet when
  // SendMessage returns; the count is polled.
  ASSERT_TRUE(eventually([&] {
    auto st = q->GetQueueStat(ctx, "mv-plain");
    return st && st->IsExist && st->MessageCount == 2;
  }));
  // The tool separates its columns with tabs: the name, 2 messages, 0 consumers.
  EXPECT_NE(ctl("list_queues name messages consumers").find("mv-plain\t2\t0"), std::string::npos)
      << ctl("list_queues name messages consumers");

  // A mandatory message with no route comes back with its text.
  BasicPublish lost = NewBasicPublishDef("mv-nowhere", "", "x", true, std::nullopt);
  // The empty exchange routes by queue name, and no queue has this one. Without the mandatory flag
  // the broker would drop the message and confirm it all the same, and the loss would go unseen.
  lost.Mandatory = true;
  auto returned = q->SendMessage(ctx, "mv-nowhere", QueueRecord(lost));
  ASSERT_FALSE(returned);
  EXPECT_EQ(returned.error().Message(),
            "failed to deliver message to exchange/queue: mv-nowhere, info: {ReplyCode:312 ReplyText:NO_ROUTE "
            "Exchange: RoutingKey:mv-nowhere}");

  // A queue without companions deletes; the companions' failures are only logged.
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-plain"));
  EXPECT_TRUE(logger->Has("INFO: 2 messages purged while deleting queue: mv-plain"));
  EXPECT_FALSE(q->GetQueueStat(ctx, "mv-plain")->IsExist);
  EXPECT_TRUE(q->IsHealthy());
  ASSERT_TRUE(q->Destroy());
  // A second Destroy succeeds, so owners may call it without tracking whether it has already run.
  ASSERT_TRUE(q->Destroy());
  EXPECT_FALSE(q->IsHealthy());
  auto after = q->SendMessage(ctx, "mv-plain", QueueRecord(plain));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().Message(), "failed to open channel for queue: mv-plain. Error: connection is closed");
}

TEST_F(RabbitBroker, RetryFamilyIsDeclaredAndVisibilityIsRefusedByThisBroker) {
  auto q = open();
  ASSERT_TRUE(q);
  QueueDeclare decl;
  decl.QueueName = "mv-work";
  decl.ExchangeName = "mv-work-ex";
  decl.ExchangeType = "fanout";
  decl.Durable = true;
  // Messages rejected on mv-work leave through this exchange for mv-work-retry, stay there for its
  // 1000 ms time to live, and then return to mv-work through mv-work-dlx-exchange. The caller's
  // arguments have to spell the names that CreateQueue derives from the queue name, or the loop is
  // not closed.
  decl.Arguments = {{"x-dead-letter-exchange", FieldValue(std::string("mv-work-retry-dlx-exchange"))}};
  decl.DLXQueueDeclare = DLXQueueDeclare{"mv-work-retry", true, false, false, false,
                                         Table{{"x-message-ttl", FieldValue(int64_t{1000})},
                                               {"x-dead-letter-exchange",
                                                FieldValue(std::string("mv-work-dlx-exchange"))}}};
  auto name = q->CreateQueue(ctx, QueueRecord(decl));
  ASSERT_TRUE(name) << name.error().Message();
  const std::string exchanges = ctl("list_exchanges name type");
  for (const char* want : {"mv-work-ex\tfanout", "mv-work-dlx-exchange\tfanout", "mv-work-retry-dlx-exchange\tfanout"}) {
    EXPECT_NE(exchanges.find(want), std::string::npos) << want << "\n" << exchanges;
  }
  const std::string queues = ctl("list_queues name");
  EXPECT_NE(queues.find("mv-work-retry"), std::string::npos) << queues;
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-work"));
  // The search is for a part of the name, so it covers mv-work-retry as well: one check shows that
  // both queues are gone.
  EXPECT_EQ(ctl("list_queues name").find("mv-work"), std::string::npos);
  EXPECT_EQ(ctl("list_exchanges name").find("mv-work-dlx-exchange"), std::string::npos);

  QueueDeclare vis;
  vis.QueueName = "mv-delayed";
  vis.Visibility = true;
  auto refused = q->CreateQueue(ctx, QueueRecord(vis));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Message().starts_with("failed to declare visibility exchange: mv-delayed. Error: "))
      << refused.error().Message();
  // The refusal closed the connection; the object dials again.
  ASSERT_TRUE(eventually([&] { return q->Reconnects("connection_dropped") == 1; }));
  EXPECT_TRUE(q->IsHealthy());
  // Deleting succeeds even though the creation of this queue ended in an error, so a caller can
  // clean up after a failed CreateQueue.
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-delayed"));
}

TEST_F(RabbitBroker, UnsupportedOperationsAndWrongRecordsAreFatalErrors) {
  auto q = open();
  ASSERT_TRUE(q);
  struct Case {
    const char* name;
    Error err;
    const char* want;
  };
  // The calls run here, while the list is built; the loop below only compares their errors.
  std::vector<Case> cases = {
      {"ReceiveMessage", q->ReceiveMessage(ctx, "x").error(), "not implemented!"},
      {"DeleteMessage", q->DeleteMessage(ctx, "x", "h").error(), "not implemented!"},
      {"PutMessageAside", q->PutMessageAside(ctx, "x", "h", 5).error(), "should be implemented!"},
      {"SendMessage", q->SendMessage(ctx, "x", QueueRecord(std::string("raw"))).error(),
       "Casting Error: expected BasicPublish struct"},
      {"CreateQueue", q->CreateQueue(ctx, QueueRecord(BasicPublish{})).error(),
       "Casting Error: expected QueueDeclare struct"},
      {"GetReceiveMessageAccess", q->GetReceiveMessageAccess(ctx, QueueRecord(QueueDeclare{})).error(),
       "Casting Error: expected JwtToken struct"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err.Message(), c.want);
    EXPECT_TRUE(utils::IsFatalError(c.err));
  }
  EXPECT_FALSE(ctl("list_queues name").find("x\n") == 0);
}

TEST_F(RabbitBroker, ConsumersReceiveAcknowledgeAndEndOnClose) {
  auto q = open();
  ASSERT_TRUE(q);
  QueueDeclare decl;
  decl.QueueName = "mv-consume";
  ASSERT_TRUE(q->CreateQueue(ctx, QueueRecord(decl)));
  std::mutex mu;
  std::vector<std::string> bodies;
  BasicConsume consume;
  consume.Queue = "mv-consume";
  consume.ConsumerTag = "mv-consume";
  // Each worker is a consumer of its own to the broker, which therefore reports 2 for the queue
  // below.
  consume.NumberOfWorkers = 2;
  // The two consumers can call this at the same time, hence the lock. Returning success lets the
  // delivery be acknowledged.
  auto stream = q->ReceiveMessageStream(ctx, QueueRecord(consume), [&](const std::vector<Message>& batch) -> Result<void> {
    std::lock_guard lock(mu);
    for (const auto& m : batch) bodies.push_back(m.Body);
    return {};
  });
  ASSERT_TRUE(stream) << stream.error().Message();
  EXPECT_NE(ctl("list_queues name consumers").find("mv-consume\t2"), std::string::npos);
  for (const char* b : {"a", "b", "c"}) {
    ASSERT_TRUE(q->SendMessage(ctx, "mv-consume", QueueRecord(NewBasicPublishDef("mv-consume", "", b, true, {}))));
  }
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return bodies.size() == 3;
  }));
  ASSERT_TRUE(q->Close("mv-consume"));
  // Blocks until the consumers have finished. No handler runs after it, which is why `bodies` can
  // be sorted and read below without the lock.
  stream->Wait();
  EXPECT_TRUE(logger->Has("INFO: AMQP shutdown OK"));
  // The message count includes deliveries that were handed out but not acknowledged, so zero shows
  // that all three were acknowledged, not merely received.
  EXPECT_NE(ctl("list_queues name messages consumers").find("mv-consume\t0\t0"), std::string::npos);
  // With two consumers the order of handling is not fixed.
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"a", "b", "c"}));
  // Closing with an empty name, or a queue that was never consumed, has nothing to end and
  // succeeds.
  EXPECT_TRUE(q->Close(""));
  EXPECT_TRUE(q->Close("mv-never-consumed"));
  // The record's type is refused before any consumer starts, so the empty handler is never called.
  auto wrong = q->ReceiveMessageStream(ctx, QueueRecord(decl), {});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().Message(), "Casting Error: expected BasicConsume struct");
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-consume"));
  ASSERT_TRUE(q->Destroy());
}

TEST_F(RabbitBroker, FailedMessagesGoRoundTheRetryLoopUntilTheLimit) {
  struct Case {
    int64_t maxRetries;
    int wantRuns;
  };
  // The completion writes to the process logger.
  auto process = std::make_shared<log::testing::RecordingLogger>();
  auto previous = log::GetLogger();
  log::SetLogger(process);
  // Puts the process logger back on every way out, an early return from a failed ASSERT included;
  // otherwise later tests would go on logging into this recorder.
  struct Restore {
    std::shared_ptr<log::LoggerI> l;
    ~Restore() { log::SetLogger(l); }
  } restore{previous};
  // The limit counts every processing, the first included. With 3, runs one and two are rejected
  // into the retry path and run three drops the message: 3 runs, 2 rejections. With 1, the first
  // failure already drops it: 1 run, no rejection.
  for (const auto& c : std::vector<Case>{{3, 3}, {1, 1}}) {
    SCOPED_TRACE(c.maxRetries);
    // Both cases share this recorder; lines left from the first would satisfy the checks of the
    // second at once.
    process->Clear();
    auto q = open();
    ASSERT_TRUE(q);
    const std::string name = "mv-retry-" + std::to_string(c.maxRetries);
    QueueDeclare decl;
    decl.QueueName = name;
    decl.Arguments = {{"x-dead-letter-exchange", FieldValue(name + "-retry-dlx-exchange")}};
    // The 100 ms time to live is the pause between two processings of the message.
    decl.DLXQueueDeclare = DLXQueueDeclare{name + "-retry", false, false, false, false,
                                           Table{{"x-message-ttl", FieldValue(int64_t{100})},
                                                 {"x-dead-letter-exchange", FieldValue(name + "-dlx-exchange")}}};
    ASSERT_TRUE(q->CreateQueue(ctx, QueueRecord(decl)));
    std::atomic<int> runs{0};
    BasicConsume consume;
    consume.Queue = name;
    consume.ConsumerTag = name;
    consume.Retry = RetryOnConsume{c.maxRetries};
    auto stream = q->ReceiveMessageStream(ctx, QueueRecord(consume), [&](const std::vector<Message>&) -> Result<void> {
      runs++;
      return Fail("boom");
    });
    ASSERT_TRUE(stream);
    ASSERT_TRUE(q->SendMessage(ctx, name, QueueRecord(NewBasicPublishDef(name, "", "m", true, {}))));
    ASSERT_TRUE(eventually([&] { return process->Has("ERROR: Max number of retries reached, dropping the message: boom"); }))
        << runs.load();
    // Five times the retry delay of 100 ms: a message wrongly sent round once more would have been
    // processed again by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(runs.load(), c.wantRuns);
    size_t rejected = 0;
    for (const auto& l : process->Lines()) {
      if (l == "ERROR: Rejecting (retrying) message due to process message failure: boom") ++rejected;
    }
    EXPECT_EQ(rejected, static_cast<size_t>(c.wantRuns - 1));
    // A dropped message is acknowledged, so it must not remain in the queue once the limit is
    // reached.
    EXPECT_TRUE(eventually([&] {
      auto st = q->GetQueueStat(ctx, name);
      return st && st->MessageCount == 0;
    }));
    ASSERT_TRUE(q->Close(name));
    ASSERT_TRUE(q->DeleteQueue(ctx, name));
    ASSERT_TRUE(q->Destroy());
  }
}

TEST_F(RabbitBroker, AutoAckConsumersAreNeverAcknowledgedAgain) {
  auto q = open();
  ASSERT_TRUE(q);
  QueueDeclare decl;
  decl.QueueName = "mv-autoack";
  ASSERT_TRUE(q->CreateQueue(ctx, QueueRecord(decl)));
  std::atomic<int> runs{0};
  BasicConsume consume;
  consume.Queue = "mv-autoack";
  consume.ConsumerTag = "mv-autoack";
  // The broker counts a delivery as settled as soon as it is sent, so the object must not
  // acknowledge it after the handler returns.
  consume.AutoAck = true;
  auto stream = q->ReceiveMessageStream(ctx, QueueRecord(consume), [&](const std::vector<Message>&) -> Result<void> {
    runs++;
    return {};
  });
  ASSERT_TRUE(stream);
  // An acknowledgement of an auto-ack delivery would close the channel and
  // end the consumer before the second message.
  ASSERT_TRUE(q->SendMessage(ctx, "mv-autoack", QueueRecord(NewBasicPublishDef("mv-autoack", "", "1", true, {}))));
  ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
  // Gives a wrong acknowledgement, and the channel close it would cause, time to take effect
  // before the second message is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(q->SendMessage(ctx, "mv-autoack", QueueRecord(NewBasicPublishDef("mv-autoack", "", "2", true, {}))));
  ASSERT_TRUE(eventually([&] { return runs.load() == 2; }));
  EXPECT_FALSE(logger->Has("Error acknowledging message"));
  ASSERT_TRUE(q->Close("mv-autoack"));
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-autoack"));
  ASSERT_TRUE(q->Destroy());
}

TEST_F(RabbitBroker, CallerAckedStreamWithNoCountStartsOneConsumerPerProcessor) {
  auto q = open();
  ASSERT_TRUE(q);
  QueueDeclare decl;
  decl.QueueName = "mv-bycaller";
  ASSERT_TRUE(q->CreateQueue(ctx, QueueRecord(decl)));
  std::atomic<int> handled{0};
  auto stream = q->ReceiveMessageStreamAckByCaller("mv-bycaller", 0, 1, [&](const BasicConsume& c, const Delivery& d, int) {
    // Completed before it is counted: the test destroys the object once the count is 1, and a
    // delivery still unacknowledged when its connection ends goes back to the queue, which the
    // check through `other` would then find.
    q->CompleteMessage(std::nullopt, c, d);
    handled++;
  });
  ASSERT_TRUE(stream) << stream.error().Message();
  const std::string want = "mv-bycaller\t" + std::to_string(std::thread::hardware_concurrency());
  EXPECT_NE(ctl("list_queues name consumers").find(want), std::string::npos) << ctl("list_queues name consumers");
  ASSERT_TRUE(q->SendMessage(ctx, "mv-bycaller", QueueRecord(NewBasicPublishDef("mv-bycaller", "", "x", true, {}))));
  ASSERT_TRUE(eventually([&] { return handled.load() == 1; }));
  // Destroy ends every consumer task.
  ASSERT_TRUE(q->Destroy());
  stream->Wait();
  // The first object is destroyed, so a second one asks the broker whether the message was
  // settled.
  auto other = open();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->GetQueueStat(ctx, "mv-bycaller")->MessageCount, 0);
  ASSERT_TRUE(other->DeleteQueue(ctx, "mv-bycaller"));
  ASSERT_TRUE(other->Destroy());
}

TEST_F(RabbitBroker, SendPoolStartsAsConfiguredAndCarriesPlainSends) {
  // No pool: temporary channels, and CreateQueue starts nothing.
  auto none = open();
  ASSERT_TRUE(none);
  QueueDeclare decl;
  decl.QueueName = "mv-pool";
  ASSERT_TRUE(none->CreateQueue(ctx, QueueRecord(decl)));
  EXPECT_FALSE(none->WasSendWorkerPoolInitialized());
  BasicPublish plain = NewBasicPublishDef("mv-pool", "", "p0", false, {});
  // A temporary channel returns the definition's id even for a send that is not confirmed.
  EXPECT_EQ(*none->SendMessage(ctx, "mv-pool", QueueRecord(plain)), plain.Publishing_.MessageId);
  ASSERT_TRUE(none->Destroy());

  // A pool started at construction.
  auto eager = open({WithMaxChannelsOnSend(2)});
  ASSERT_TRUE(eager);
  // Only the job queue is sure to exist at this point; workers start later, in the background.
  EXPECT_TRUE(eager->WasSendWorkerPoolInitialized());
  ASSERT_TRUE(eager->Destroy());

  // A lazy pool starts at the first successful CreateQueue.
  auto lazy = open({WithMaxChannelsOnSend(2), WithLazySendPoolStart(true)});
  ASSERT_TRUE(lazy);
  EXPECT_FALSE(lazy->WasSendWorkerPoolInitialized());
  BasicPublish before = NewBasicPublishDef("mv-pool", "", "p1", false, {});
  // The pool does not exist yet, so this send falls back to a temporary channel and still returns
  // its id.
  EXPECT_EQ(*lazy->SendMessage(ctx, "mv-pool", QueueRecord(before)), before.Publishing_.MessageId);
  ASSERT_TRUE(lazy->CreateQueue(ctx, QueueRecord(decl)));
  EXPECT_TRUE(lazy->WasSendWorkerPoolInitialized());
  // Pool sends wait for the first workers (one second after the start) and
  // return no id.
  auto pooled = lazy->SendMessage(ctx.WithTimeout(Seconds(10)), "mv-pool",
                                  QueueRecord(NewBasicPublishDef("mv-pool", "", "p2", false, {})));
  ASSERT_TRUE(pooled) << pooled.error().Message();
  EXPECT_EQ(*pooled, "");
  // A reliable message takes a confirmed temporary channel instead.
  BasicPublish reliable = NewBasicPublishDef("mv-pool", "", "p3", true, {});
  EXPECT_EQ(*lazy->SendMessage(ctx, "mv-pool", QueueRecord(reliable)), reliable.Publishing_.MessageId);
  // The queue outlives the objects, so it holds four messages: p0 from the object without a pool,
  // p1 sent before the lazy pool started, p2 through the pool and p3 confirmed.
  ASSERT_TRUE(eventually([&] {
    auto st = lazy->GetQueueStat(ctx, "mv-pool");
    return st && st->MessageCount == 4;
  }));
  EXPECT_TRUE(eventually([&] { return lazy->LiveWorkers() == 2; }));
  ASSERT_TRUE(lazy->DeleteQueue(ctx, "mv-pool"));
  ASSERT_TRUE(lazy->Destroy());
  auto after = lazy->SendMessage(ctx, "mv-pool", QueueRecord(NewBasicPublishDef("mv-pool", "", "p4", false, {})));
  ASSERT_FALSE(after);
  // A destroyed object that had a pool fails plain sends with the pool's own error, whereas one
  // without a pool reports that the connection is closed.
  EXPECT_EQ(after.error().Message(), "send pool is closed");
  // Read once, without polling: the workers have ended by the time Destroy returns.
  EXPECT_EQ(lazy->LiveWorkers(), 0);
}

TEST_F(RabbitBroker, PoolSendWithAnEndedContextFailsAndSendsNothing) {
  auto q = open({WithMaxChannelsOnSend(1)});
  ASSERT_TRUE(q);
  QueueDeclare decl;
  decl.QueueName = "mv-pool-ctx";
  ASSERT_TRUE(q->CreateQueue(ctx, QueueRecord(decl)));
  // The only worker starts a second after the pool: a 200 ms deadline ends first.
  auto r = q->SendMessage(ctx.WithTimeout(Milliseconds(200)), "mv-pool-ctx",
                          QueueRecord(NewBasicPublishDef("mv-pool-ctx", "", "x", false, {})));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "context timed out");
  EXPECT_TRUE(logger->Has("[rabbitmq-pool] " + q->RandomId() + " context timed out mv-pool-ctx"));
  // Waits until about 1.7 s after the send, well past the worker's start at one second. The worker
  // has then had its chance at the job left in the queue, and the count below shows that it did
  // not publish it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(q->GetQueueStat(ctx, "mv-pool-ctx")->MessageCount, 0);
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-pool-ctx"));
  ASSERT_TRUE(q->Destroy());
}

// The tests below take the broker away; they run last.

TEST_F(RabbitBroker, StoppedAppDropsTheConnectionAndTheObjectReconnects) {
  auto q = open({WithChannelOpenTimeout(Seconds(1))});
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->IsHealthy());
  // Stops the broker application but leaves its node running, so clients lose their connections
  // while the tool can still start the application again.
  ctl("stop_app");
  ASSERT_TRUE(eventually([&] { return q->Connection()->IsClosed(); }));
  EXPECT_FALSE(q->IsHealthy());
  ctl("start_app");
  ctl("await_startup");
  // Only successful reconnects are counted, so the attempts that fail while the broker is down do
  // not show up here.
  ASSERT_TRUE(eventually([&] { return q->Reconnects("connection_dropped") == 1; }, 60));
  EXPECT_EQ(q->Reconnects("channel_open_timeout"), 0);
  EXPECT_TRUE(q->IsHealthy());
  EXPECT_TRUE(logger->Has("rabbitmq connection Reconnected"));
  ASSERT_TRUE(q->Destroy());
}

TEST_F(RabbitBroker, HangingChannelOpenForcesACloseAndAReconnect) {
  auto q = open({WithChannelOpenTimeout(Seconds(1))});
  ASSERT_TRUE(q);
  ASSERT_TRUE(q->IsHealthy());
  // The broker has stopped wholly before the open is sent, so that no thread
  // of it still answers the open.
  ASSERT_TRUE(RabbitMQ::Get().Pause());
  // The broker wakes up again once the open has hung past its limit (at most
  // a minute, should the open never start), however late the open started.
  std::thread wake([this] {
    // The result is not used on purpose: the broker must be resumed even if the line never
    // appears, or it would stay paused for the tests that follow.
    eventually([&] { return logger->Has("get channel - timed out"); }, 60);
    RabbitMQ::Get().Resume();
  });
  QueueDeclare decl;
  decl.QueueName = "mv-hang";
  // Blocks this thread while the broker is paused, which is why another thread has to wake it.
  auto r = q->CreateQueue(ctx, QueueRecord(decl));
  // Joined before any assertion that can leave the test: destroying a std::thread that is still
  // joinable ends the program.
  wake.join();
  // The first open gave "connection is closed" after the limit and forced
  // the connection closed; the next try waited for the reconnect and used
  // the new connection.
  EXPECT_TRUE(logger->Has("get channel - timed out")) << ::testing::PrintToString(logger->Lines());
  EXPECT_TRUE(logger->Has("get channel failed to reconnect(attempt 0). error: connection is closed"));
  ASSERT_TRUE(eventually([&] { return q->Reconnects("channel_open_timeout") == 1; }, 60));
  // The object closed this connection itself, so the reconnect is counted under the time-out alone
  // and not as a drop as well.
  EXPECT_EQ(q->Reconnects("connection_dropped"), 0);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_TRUE(q->IsHealthy());
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-hang"));
  ASSERT_TRUE(q->Destroy());
}

// The settings of the fixture's TLS listener: its CA and a client
// certificate of that CA.
AmqpConfig tlsConfig() {
  AmqpConfig conf;
  conf.TLS = AmqpTLS{.CACertPEM = RabbitMQ::Get().caPem(),
                     .CertPEM = RabbitMQ::Get().clientCertPem(),
                     .KeyPEM = RabbitMQ::Get().clientKeyPem()};
  return conf;
}

TEST_F(RabbitBroker, AmqpsCarriesQueuesAndMessagesOverTls) {
  auto q = open({WithAmqpURI(RabbitMQ::Get().amqpsUri())}, tlsConfig());
  ASSERT_TRUE(q);
  EXPECT_EQ(*q->GetQueueUrl(ctx, "x"), RabbitMQ::Get().amqpsUri());
  QueueDeclare decl;
  decl.QueueName = "mv-tls";
  ASSERT_TRUE(q->CreateQueue(ctx, QueueRecord(decl)));
  std::mutex mu;
  std::vector<std::string> bodies;
  BasicConsume consume;
  consume.Queue = "mv-tls";
  consume.ConsumerTag = "mv-tls";
  auto stream = q->ReceiveMessageStream(ctx, QueueRecord(consume), [&](const std::vector<Message>& batch) -> Result<void> {
    std::lock_guard lock(mu);
    for (const auto& m : batch) bodies.push_back(m.Body);
    return {};
  });
  ASSERT_TRUE(stream) << stream.error().Message();
  ASSERT_TRUE(q->SendMessage(ctx, "mv-tls", QueueRecord(NewBasicPublishDef("mv-tls", "", "over tls", true, {}))));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mu);
    return bodies.size() == 1;
  }));
  // Read without the lock, because the only message has arrived and nothing else will write to the
  // list.
  EXPECT_EQ(bodies[0], "over tls");
  // The broker saw a TLS connection with the client's certificate.
  const std::string conns = ctl("list_connections ssl peer_cert_subject");
  // The second column is the subject of the client's certificate, so this shows that the
  // certificate reached the broker and not only that the traffic was encrypted.
  EXPECT_NE(conns.find("true\tCN=mv-client"), std::string::npos) << conns;
  ASSERT_TRUE(q->Close("mv-tls"));
  stream->Wait();
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-tls"));
  ASSERT_TRUE(q->Destroy());
}

TEST_F(RabbitBroker, AmqpsRefusesABrokerItCannotVerify) {
  const auto otherKey = pki_testing::NewEcKey();
  const auto otherCa = pki_testing::MakeCert(otherKey, {.commonName = "other-ca", .ca = true});
  const std::string port = std::to_string(RabbitMQ::Get().amqpsPort());
  // Each case changes one thing in settings that otherwise work, so the error can come only from
  // that change.
  struct Case {
    std::string name;
    std::function<void(AmqpTLS&)> change;
    std::string want;
  };
  // The broker sends its CA with its certificate: a client that does not
  // trust that CA finds a self-signed certificate in the chain.
  const std::vector<Case> cases = {
      {"a CA that did not sign the broker's certificate", [&](AmqpTLS& t) { t.CACertPEM = otherCa.Pem(); },
       "dial tls 127.0.0.1:" + port + ": failed to verify the broker's certificate: self-signed certificate in "
       "certificate chain"},
      {"the system's roots", [](AmqpTLS& t) { t.CACertPEM.clear(); },
       "dial tls 127.0.0.1:" + port + ": failed to verify the broker's certificate: self-signed certificate in "
       "certificate chain"},
      {"a name the certificate does not carry", [](AmqpTLS& t) { t.ServerName = "queue.example.com"; },
       "dial tls 127.0.0.1:" + port + ": failed to verify the broker's certificate: hostname mismatch"},
      {"an address the certificate does not carry", [](AmqpTLS& t) { t.ServerName = "127.0.0.2"; },
       "dial tls 127.0.0.1:" + port + ": failed to verify the broker's certificate: IP address mismatch"},
      {"a certificate without its key", [](AmqpTLS& t) { t.KeyPEM.clear(); },
       "the AMQP TLS client certificate and key must be given together"},
      {"a CA text without certificates", [](AmqpTLS& t) { t.CACertPEM = "not a certificate"; },
       "the AMQP TLS CA certificates hold no PEM certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AmqpConfig conf = tlsConfig();
    c.change(*conf.TLS);
    // Calls the factory directly: open() would record the expected failure as a failure of the
    // test.
    auto q = NewMessageQueue(conf, {WithAmqpURI(RabbitMQ::Get().amqpsUri())});
    ASSERT_FALSE(q);
    EXPECT_EQ(q.error().Message(), c.want);
  }
  // Without a client certificate the broker ends the connection.
  AmqpConfig anonymous = tlsConfig();
  // Both are emptied together, since one without the other is refused as a settings error, as in
  // the cases above.
  anonymous.TLS->CertPEM.clear();
  anonymous.TLS->KeyPEM.clear();
  auto refused = NewMessageQueue(anonymous, {WithAmqpURI(RabbitMQ::Get().amqpsUri())});
  ASSERT_FALSE(refused);
  // TLS 1.3 tells the client only at its first read, the login.
  EXPECT_EQ(refused.error().Message(), "AMQP login failed: a SSL error occurred");
  // A plain AMQP client at the TLS listener is not answered as AMQP.
  auto plain = NewMessageQueue({}, {WithAmqpURI("amqp://u:p@127.0.0.1:" + port + "/")});
  ASSERT_FALSE(plain);
  // Only the start is compared, as the rest depends on how the exchange with the TLS listener
  // breaks off.
  EXPECT_TRUE(plain.error().Message().starts_with("AMQP login failed: ")) << plain.error().Message();
}

TEST_F(RabbitBroker, NoWaitDeclarationsAndConsumersAskForNoAnswer) {
  auto q = open();
  ASSERT_TRUE(q);
  QueueDeclare decl;
  decl.QueueName = "mv-nowait";
  decl.NoWait = true;
  decl.DLXQueueDeclare = DLXQueueDeclare{.QueueName = "mv-nowait-retry", .NoWait = true};
  auto name = q->CreateQueue(ctx, QueueRecord(decl));
  ASSERT_TRUE(name) << name.error().Message();
  // Without the broker's answer the name can come only from the declaration itself.
  EXPECT_EQ(*name, "mv-nowait");
  // CreateQueue heard nothing back from the broker, so its success does not show that the queue
  // exists; this call asks for an answer and does.
  EXPECT_TRUE(q->GetQueueStat(ctx, "mv-nowait")->IsExist);
  EXPECT_TRUE(q->GetQueueStat(ctx, "mv-nowait-retry")->IsExist);

  std::atomic<int> handled{0};
  BasicConsume consume;
  consume.Queue = "mv-nowait";
  consume.ConsumerTag = "mv-nowait";
  consume.NoWait = true;
  auto stream = q->ReceiveMessageStream(ctx, QueueRecord(consume), [&](const std::vector<Message>&) -> Result<void> {
    handled++;
    return {};
  });
  ASSERT_TRUE(stream) << stream.error().Message();
  ASSERT_TRUE(q->SendMessage(ctx, "mv-nowait", QueueRecord(NewBasicPublishDef("mv-nowait", "", "x", true, {}))));
  ASSERT_TRUE(eventually([&] { return handled.load() == 1; }));
  ASSERT_TRUE(q->Close("mv-nowait"));
  stream->Wait();

  // A refused declaration without an answer is not the caller's error: the
  // broker closes that channel alone, and the object goes on working.
  QueueDeclare clash;
  // The queue exists as not durable. AMQP refuses to declare it again with a different property,
  // and that error closes the channel, not the connection.
  clash.QueueName = "mv-nowait";
  clash.Durable = true;
  clash.NoWait = true;
  EXPECT_TRUE(q->CreateQueue(ctx, QueueRecord(clash)));
  // The same clash with the answer awaited: it shows that the broker really refuses this
  // declaration, which the call above could not report.
  QueueDeclare waited = clash;
  waited.NoWait = false;
  auto refused = q->CreateQueue(ctx, QueueRecord(waited));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("PRECONDITION_FAILED - inequivalent arg 'durable'"), std::string::npos)
      << refused.error().Message();
  EXPECT_TRUE(q->IsHealthy());
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-nowait"));
  ASSERT_TRUE(q->DeleteQueue(ctx, "mv-nowait-retry"));
  ASSERT_TRUE(q->Destroy());
}

}  // namespace
}  // namespace morvelin::mqueue::rabbitmq
