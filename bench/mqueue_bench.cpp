// The queue handler's send path against the bare AMQP client, on one
// rabbitmq-server of its own (started on free loopback ports): 100,000
// messages of 1 KiB sent from 8 threads through MessageQueueHandler with a
// send pool of 8 workers, against one librabbitmq loop publishing the same
// messages (body and properties) on one channel without confirms, in the
// same run; both checked
// complete with `rabbitmqctl list_queues`. Counters: messages per second of
// each, their ratio (goal: at least 0.5) and whether every message arrived.
// A second benchmark gives the rate of reliable sends, each confirmed on a
// temporary channel of its own.
//
//   ./build/bench/mqueue_bench
#include <amqp.h>
#include <amqp_tcp_socket.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/uuid.h"
#include "infra/log/log.h"
#include "infra/log/structured_log_ex.h"
#include "infra/mqueue/rabbitmq/rabbitmq.h"
#include "infra/testing/rabbitmq_server.h"
#include "microservices/common/mqueue/handler.h"

namespace {

using namespace morvelin;
using morvelin::testing::RabbitMQ;
using Clock = std::chrono::steady_clock;

constexpr int kMessages = 100000;
constexpr int kThreads = 8;
constexpr int kReliableMessages = 2000;
const std::string kBody(1024, 'm');

class BenchSettings : public mqueue::QueueSettings {
 public:
  std::string GetMQType() override { return "RABBITMQ"; }
  Result<mqueue::aws_sqs::AwsConfig> GetAwsConfig() override { return Fail("no AWS here"); }
  Result<mqueue::rabbitmq::AmqpConfig> GetAmqpConfig() override { return mqueue::rabbitmq::AmqpConfig{}; }
  std::string GetAmqpURI() override { return RabbitMQ::Get().amqpUri(); }
  int64_t GetMaxChannelsForSendMsg() override { return kThreads; }
  int64_t GetSendMessageTimeoutSec() override { return 30; }
  int64_t GetSendPoolRampBatchSize() override { return kThreads; }
  int64_t GetSendPoolRampIntervalMs() override { return 0; }
  bool IsMQMetricsEnabled() override { return false; }
};

// The queue's ready messages as rabbitmqctl lists them; -1 when absent.
int64_t Listed(const std::string& queue) {
  std::istringstream lines(RabbitMQ::Get().Ctl("list_queues name messages").first);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.substr(0, tab) != queue) continue;
    try {
      return std::stoll(line.substr(tab + 1));
    } catch (...) {
      return -1;
    }
  }
  return -1;
}

// Waits (at most 30 s) for the broker to list `want` messages.
bool ArrivedAll(const std::string& queue, int64_t want) {
  const auto until = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    const int64_t listed = Listed(queue);
    if (listed >= want || Clock::now() > until) return listed == want;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// One connection, one channel, no confirms: the floor the handler is held to.
double PlainLoopPerSecond(const std::string& queue, bool& ok) {
  amqp_connection_state_t conn = amqp_new_connection();
  amqp_socket_t* socket = amqp_tcp_socket_new(conn);
  ok = socket != nullptr && amqp_socket_open(socket, "127.0.0.1", RabbitMQ::Get().amqpPort()) == AMQP_STATUS_OK &&
       amqp_login(conn, "/", 0, 131072, 0, AMQP_SASL_METHOD_PLAIN, RabbitMQ::kUser, RabbitMQ::kPassword).reply_type ==
           AMQP_RESPONSE_NORMAL;
  ok = ok && amqp_channel_open(conn, 1) != nullptr && amqp_get_rpc_reply(conn).reply_type == AMQP_RESPONSE_NORMAL;
  ok = ok && amqp_queue_declare(conn, 1, amqp_cstring_bytes(queue.c_str()), 0, 0, 0, 0, amqp_empty_table) != nullptr;
  double perSecond = 0;
  if (ok) {
    // The properties the handler's messages carry, their ids made beforehand.
    std::vector<std::string> ids(kMessages);
    for (auto& id : ids) id = NewUUIDv4().value_or("");
    amqp_basic_properties_t props{};
    props._flags = AMQP_BASIC_CONTENT_TYPE_FLAG | AMQP_BASIC_DELIVERY_MODE_FLAG | AMQP_BASIC_EXPIRATION_FLAG |
                   AMQP_BASIC_MESSAGE_ID_FLAG | AMQP_BASIC_TIMESTAMP_FLAG;
    props.content_type = amqp_cstring_bytes("text/plain");
    props.delivery_mode = 2;
    props.expiration = amqp_cstring_bytes("86400000");
    const amqp_bytes_t body{kBody.size(), const_cast<char*>(kBody.data())};
    const auto start = Clock::now();
    for (int i = 0; i < kMessages && ok; ++i) {
      props.message_id = amqp_cstring_bytes(ids[i].c_str());
      props.timestamp = static_cast<uint64_t>(std::time(nullptr));
      ok = amqp_basic_publish(conn, 1, amqp_empty_bytes, amqp_cstring_bytes(queue.c_str()), 0, 0, &props, body) ==
           AMQP_STATUS_OK;
    }
    // A round trip after the last publish: the broker has read them all.
    ok = ok && amqp_queue_declare(conn, 1, amqp_cstring_bytes(queue.c_str()), 0, 0, 0, 0, amqp_empty_table) != nullptr;
    perSecond = kMessages / std::chrono::duration<double>(Clock::now() - start).count();
  }
  amqp_channel_close(conn, 1, AMQP_REPLY_SUCCESS);
  amqp_connection_close(conn, AMQP_REPLY_SUCCESS);
  amqp_destroy_connection(conn);
  return perSecond;
}

// `total` sends from kThreads threads through the handler; the failures.
int SendThroughHandler(mqueue::MessageQueueHandler& h, const std::string& queue, int total, bool reliable,
                       double& perSecond) {
  std::atomic<int> failures = 0;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = t; i < total; i += kThreads)
        if (!h.SendMessage(context::Background(), "", queue, "", kBody, 0, reliable, "userNotify")) ++failures;
    });
  for (auto& th : threads) th.join();
  perSecond = total / std::chrono::duration<double>(Clock::now() - start).count();
  return failures;
}

bool Declare(mqueue::MessageQueueHandler& h, const std::string& queue) {
  auto mq = h.GetMQ();
  if (!mq) return false;
  mqueue::rabbitmq::QueueDeclare decl;
  decl.QueueName = queue;
  return static_cast<bool>((*mq)->CreateQueue(context::Background(), mqueue::QueueRecord(decl)));
}

void Drop(mqueue::MessageQueueHandler& h, const std::string& queue) {
  if (auto mq = h.GetMQ()) (void)(*mq)->DeleteQueue(context::Background(), queue);
}

// A handler with its send pool on and `queue` declared; nullptr, with the
// benchmark skipped and the reason given, when the broker or the queue is
// missing.
std::unique_ptr<mqueue::MessageQueueHandler> PooledHandler(benchmark::State& st, const std::string& queue) {
  if (!RabbitMQ::Get().error.empty()) {
    st.SkipWithError(RabbitMQ::Get().error.c_str());
    return nullptr;
  }
  auto h = std::make_unique<mqueue::MessageQueueHandler>("RABBITMQ", std::make_shared<BenchSettings>(), kThreads);
  h->vhost = "/";
  h->sendPoolEnabled = true;
  if (!Declare(*h, queue)) {
    st.SkipWithError("the handler's queue could not be created");
    return nullptr;
  }
  return h;
}

void BM_HandlerPoolAgainstPlainLoop(benchmark::State& st) {
  for (auto _ : st) {
    auto pooledHandler = PooledHandler(st, "bench-pool");
    if (!pooledHandler) return;
    mqueue::MessageQueueHandler& h = *pooledHandler;
    bool plainOk = false;
    const double plain = PlainLoopPerSecond("bench-plain", plainOk);
    const bool plainComplete = plainOk && ArrivedAll("bench-plain", kMessages);
    double pooled = 0;
    const int failures = SendThroughHandler(h, "bench-pool", kMessages, false, pooled);
    const bool pooledComplete = ArrivedAll("bench-pool", kMessages);
    st.counters["plain_msgs_per_s"] = plain;
    st.counters["handler_msgs_per_s"] = pooled;
    st.counters["ratio"] = plain > 0 ? pooled / plain : 0;
    st.counters["handler_failures"] = failures;
    st.counters["complete"] = plainComplete && pooledComplete ? 1 : 0;
    Drop(h, "bench-pool");
    Drop(h, "bench-plain");
    if (auto mq = h.GetMQ()) (void)(*mq)->Destroy();
  }
}
BENCHMARK(BM_HandlerPoolAgainstPlainLoop)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_HandlerReliableSends(benchmark::State& st) {
  for (auto _ : st) {
    auto pooledHandler = PooledHandler(st, "bench-reliable");
    if (!pooledHandler) return;
    mqueue::MessageQueueHandler& h = *pooledHandler;
    double perSecond = 0;
    const int failures = SendThroughHandler(h, "bench-reliable", kReliableMessages, true, perSecond);
    st.counters["reliable_msgs_per_s"] = perSecond;
    st.counters["failures"] = failures;
    st.counters["complete"] = ArrivedAll("bench-reliable", kReliableMessages) ? 1 : 0;
    Drop(h, "bench-reliable");
    if (auto mq = h.GetMQ()) (void)(*mq)->Destroy();
  }
}
BENCHMARK(BM_HandlerReliableSends)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The pool's own lines (workers starting and stopping) stay out of the
  // report.
  morvelin::log::SetLogger(std::make_shared<morvelin::log::NoOpLog>());
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
