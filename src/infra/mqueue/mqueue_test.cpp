/*
 * Checks the JSON form of the access grant and the gateway envelope, the blocking of broadcast
 * handles that share a wait group, typed lookup in records, and the fatal error helper. No broker
 * is needed: values are built in place, and the blocking case uses two waiting threads.
 */
#include "infra/mqueue/mqueue.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/json.h"
#include "infra/utils/fatal_error.h"

namespace morvelin::mqueue {
namespace {

TEST(MqueueRecords, ReceiveMessageAccessHasExactlyItsThreeKeysInOrder) {
  ReceiveMessageAccess access{"dG9rZW4=", 1700000000, "RABBITMQ"};
  auto text = json::Marshal(access);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"sign_request":"dG9rZW4=","exp_date":1700000000,"mq_type":"RABBITMQ"})");
}

TEST(MqueueRecords, GatewayMessageIsBodyAndMessageType) {
  struct Payload {
    std::string Name;
    void Reflect(reflect::Fields& f) { f("Name", Name, R"(json:"name")"); }
  };
  GatewayMessage msg{Any::Of(Payload{"a<b"}), "userNotify"};
  auto text = json::Marshal(msg);
  ASSERT_TRUE(text);
  // The less-than sign in the name is written as a Unicode escape, so the expected text holds that
  // and not the raw character.
  EXPECT_EQ(*text, R"({"body":{"name":"a\u003cb"},"message_type":"userNotify"})");

  GatewayMessage back;
  // Body has no fixed type, so a JSON array of mixed elements is decoded into an AnyList.
  ASSERT_TRUE(json::Unmarshal(R"({"body":[1,"x"],"message_type":"t"})", back));
  EXPECT_EQ(back.MessageType, "t");
  ASSERT_NE(back.Body.As<AnyList>(), nullptr);
  EXPECT_EQ(back.Body.As<AnyList>()->size(), 2u);
}

TEST(MqueueBroadcast, WaitReturnsAtOnceWithoutRunningConsumers) {
  // A default handle holds no wait group at all, while the second one holds a group whose count is
  // zero.
  Broadcast none;
  none.Wait();
  Broadcast idle(std::make_shared<WaitGroup>());
  idle.Wait();
}

TEST(MqueueBroadcast, WaitBlocksUntilEveryConsumerOfTheQueueEnded) {
  auto wg = std::make_shared<WaitGroup>();
  wg->Add(2);
  Broadcast a(wg), b(wg);
  std::atomic<int> returned{0};
  std::thread w1([&] { a.Wait(); returned++; });
  std::thread w2([&] { b.Wait(); returned++; });
  wg->Done();
  // One of the two tasks is still counted here; the pause gives a waiter that wakes too early time
  // to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(returned.load(), 0);
  wg->Done();
  w1.join();
  w2.join();
  EXPECT_EQ(returned.load(), 2);
}

TEST(MqueueRecords, QueueRecordGivesBackOnlyItsOwnKind) {
  struct Mine {
    int v = 0;
  };
  struct Other {};
  QueueRecord r(Mine{7});
  ASSERT_NE(r.As<Mine>(), nullptr);
  EXPECT_EQ(r.As<Mine>()->v, 7);
  EXPECT_EQ(r.As<Other>(), nullptr);
  EXPECT_TRUE(QueueRecord().empty());
}

TEST(MqueueRecords, ProgrammingErrorIsFatalWithItsText) {
  Error e = ProgrammingError("function is not supported");
  EXPECT_EQ(e.Message(), "function is not supported");
  ASSERT_TRUE(utils::IsFatalError(e));
  EXPECT_EQ(e.As<utils::FatalError>()->Message, "function is not supported");
}

}  // namespace
}  // namespace morvelin::mqueue
