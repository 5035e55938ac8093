// The RabbitMQ message queue: one AMQP connection per object, short-lived
// channels for each piece of work, a reconnect task that replaces a dropped
// connection, and the queue families (retry, dead-letter and visibility
// companions) of CreateQueue and DeleteQueue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/duration.h"
#include "core/error.h"
#include "infra/log/log.h"
#include "infra/mqueue/mqueue.h"
#include "infra/mqueue/rabbitmq/amqp_connection.h"
#include "infra/mqueue/rabbitmq/metrics.h"

namespace morvelin::mqueue::rabbitmq {

// A value of an AMQP table (headers, queue arguments).
using FieldValue = std::variant<bool, int64_t, double, std::string>;
using Table = std::map<std::string, FieldValue>;

// The AMQP message and its properties.
struct Publishing {
  Table Headers;
  std::string ContentType;
  std::string ContentEncoding;
  uint8_t DeliveryMode = 0;
  uint8_t Priority = 0;
  std::string CorrelationId;
  std::string ReplyTo;
  std::string Expiration;
  std::string MessageId;
  int64_t Timestamp = 0;  // seconds since the Unix epoch
  std::string Type;
  std::string UserId;
  std::string AppId;
  std::string Body;
};

struct BasicPublish {
  Publishing Publishing_;
  std::string Exchange;
  std::string RoutingKey;
  bool Mandatory = false;
  bool Immediate = false;
  bool Reliable = false;  // wait for the broker's confirmation
};

// The default time to live of a message: 24 hours.
inline constexpr Duration kDefaultMessageTTL = Hours(24);

// Content type "text/plain", persistent, stamped now, a new UUID as message
// id, expiration the time to live in milliseconds (24 hours by default).
BasicPublish NewBasicPublishDef(const std::string& routingKey, const std::string& exchange, std::string body,
                                bool reliable, std::optional<Duration> ttl);
// A message that enters `queueName` only after `delayMs`: through the
// queue's delayed visibility exchange, with the "x-delay" header.
BasicPublish NewVisibilityPublishDef(const std::string& queueName, std::string body, int64_t delayMs, bool reliable,
                                     std::optional<Duration> ttl);

struct DLXQueueDeclare {
  std::string QueueName;
  bool Durable = false, Exclusive = false, AutoDelete = false, NoWait = false;
  Table Arguments;
};

struct QueueDeclare {
  std::string QueueName;
  std::string ExchangeName;
  std::string ExchangeType;
  bool Durable = false, Exclusive = false, AutoDelete = false, NoWait = false;
  bool Visibility = false;
  Table Arguments;
  std::optional<rabbitmq::DLXQueueDeclare> DLXQueueDeclare;
};

struct RetryOnConsume {
  int64_t MaxRetries = 0;  // processings in all, the first included
};

struct BasicConsume {
  std::string Queue;
  std::string ConsumerTag;  // streams that Close is to end use the queue name
  bool NoLocal = false, AutoAck = false, Exclusive = false, NoWait = false;
  int NumberOfWorkers = 0;  // 0 means 1
  Table Arguments;
  std::optional<RetryOnConsume> Retry;
  int PrefetchCount = 0;  // above 0 sets the consumer channel's prefetch
};

// Handles one delivery on consumer task `index` (from 0).
using Handler = std::function<void(const BasicConsume&, const Delivery&, int index)>;
using ProcessMessagesAckByCaller = Handler;

struct Config {
  std::shared_ptr<log::LoggerI> logger;
  std::string amqpURI;
  Duration reconnectInterval = Seconds(1);
  int64_t reconnectMaxAttempt = INT64_MAX;
  int64_t maxChannelsForSendMsg = 0;
  bool lazySendPoolStart = false;
  int64_t sendPoolRampBatchSize = 10;
  Duration sendPoolRampInterval = Milliseconds(100);
  Duration channelOpenTimeout = Seconds(2);
  bool metricsEnabled = false;
  std::string metricsQueue;
};

using Option = std::function<void(Config&)>;
Option WithAmqpURI(std::string uri);
Option WithLogger(std::shared_ptr<log::LoggerI> logger);
Option WithReconnectMaxAttempt(int64_t n);
Option WithMaxChannelsOnSend(int64_t n);
Option WithLazySendPoolStart(bool lazy);
// Each part only when above 0.
Option WithSendPoolRamp(int64_t batchSize, Duration interval);
// Only from 1 to 10 seconds, both included; otherwise the default stays.
Option WithChannelOpenTimeout(Duration d);
Option WithMetricsEnabled(bool on);
Option WithMetricsQueue(std::string queue);
// Tests: the pause between failed reconnect attempts.
Option WithReconnectIntervalForTests(Duration d);

// The settings after the options (tests).
Config ConfigOf(const std::vector<Option>& options);

class MessageQueueImpl;
Result<std::shared_ptr<MessageQueue>> NewMessageQueue(AmqpConfig rabbitmqConf, const std::vector<Option>& options);

class MessageQueueImpl final : public MessageQueue,
                               public PoolState,
                               public std::enable_shared_from_this<MessageQueueImpl> {
 public:
  int64_t PoolSize() const override { return config_.maxChannelsForSendMsg; }
  int32_t LiveWorkers() const override { return liveSendWorkers_.load(); }
  int32_t BusyWorkers() const override { return busySendWorkers_.load(); }
  int64_t QueuedMessages() const override;
  // Whether the send pool's job queue exists.
  bool WasSendWorkerPoolInitialized() const;
  ~MessageQueueImpl() override;

  Result<void> Close(const std::string& queue) override;
  Result<std::string> CreateQueue(const Context& ctx, const QueueRecord& declare) override;
  Result<void> DeleteMessage(const Context& ctx, const std::string& queue, const std::string& receiptHandle) override;
  Result<void> DeleteQueue(const Context& ctx, const std::string& queue) override;
  Result<void> Destroy() override;
  std::any GetClient() override;
  Result<QueueInfo> GetQueueStat(const Context& ctx, const std::string& queue) override;
  Result<std::string> GetQueueUrl(const Context& ctx, const std::string& queue) override;
  Result<std::string> GetReceiveMessageAccess(const Context& ctx, const QueueRecord& request) override;
  bool IsHealthy() override;
  std::string MQType() override { return std::string(kRabbitMQ); }
  Result<void> PutMessageAside(const Context& ctx, const std::string& queue, const std::string& receiptHandle,
                               int64_t seconds) override;
  Result<std::vector<Message>> ReceiveMessage(const Context& ctx, const std::string& queue) override;
  Result<Broadcast> ReceiveMessageStream(const Context& ctx, const QueueRecord& consume,
                                         ProcessMessages process) override;
  Result<std::string> SendMessage(const Context& ctx, const std::string& queue, const QueueRecord& message) override;

  // Consumers whose handler completes each delivery itself (for example
  // with CompleteMessage); 0 consumers means one per processor.
  Result<Broadcast> ReceiveMessageStreamAckByCaller(const std::string& queue, int consumers, int prefetch,
                                                    ProcessMessagesAckByCaller process);
  // Acknowledges a handled delivery; a failed one is rejected into the retry
  // path while the retry limit allows, else dropped and acknowledged.
  void CompleteMessage(const std::optional<Error>& err, const BasicConsume& consume, const Delivery& delivery);

  // The current connection (tests: force a drop).
  std::shared_ptr<AmqpConnection> Connection();
  // Successful reconnects by reason: "channel_open_timeout" (this object
  // closed the connection) or "connection_dropped".
  int64_t Reconnects(const std::string& reason) const;
  const std::string& RandomId() const { return randomId_; }

 private:
  friend Result<std::shared_ptr<MessageQueue>> NewMessageQueue(AmqpConfig, const std::vector<Option>&);
  MessageQueueImpl() = default;

  Result<std::shared_ptr<CloseNotify>> connect();
  void reconnectLoop(std::shared_ptr<CloseNotify> notify);
  enum class StepResult { Reconnected, Stop, Failed };
  StepResult reconnectStep(bool forced, std::shared_ptr<CloseNotify>& notify, std::optional<Error>& err);

  // A fresh channel on the current connection, with the open time-out.
  struct Channel {
    std::shared_ptr<AmqpConnection> conn;
    uint16_t id = 0;
  };
  Result<Channel> tryGetChannel();
  // The send pool: a bounded job queue drained by workers that each keep a
  // channel across jobs.
  struct PublishJob {
    BasicPublish publish;
    Context ctx;
    std::shared_ptr<std::promise<Result<void>>> res;
  };
  struct JobQueue {
    std::mutex mu;
    std::condition_variable cv;     // a job arrived (workers wait)
    std::condition_variable space;  // a job left (senders of a full queue wait)
    std::deque<PublishJob> jobs;
    bool closed = false;
    static constexpr size_t kCapacity = 2000;
  };
  std::shared_ptr<JobQueue> jobQueue() const;
  void startSendWorkerPool();
  void runSendPoolRamp(int64_t n);
  void addWorker();
  void workerRoutine();
  // Whether the worker is to be replaced, and the job's result.
  std::pair<bool, Result<void>> workerPoolJobHandler(const Context& ctx, const Channel& ch, const BasicPublish& def);
  Result<std::string> sendThroughPool(const Context& ctx, const std::string& queue, const BasicPublish& def,
                                      const std::shared_ptr<JobQueue>& pool);
  Result<Broadcast> receiveMessageStreamInner(const BasicConsume& consume, Handler handler);
  Result<void> drainChannels(const std::string& queue, const std::vector<Channel>& channels);
  void ackMessage(const BasicConsume& consume, const Delivery& delivery);
  Result<Channel> getChannel();
  void closeChannel(const Channel& ch, const std::string& queue);
  Result<std::string> sendMessageWithTempChannel(const Context& ctx, const std::string& queue,
                                                 const BasicPublish& def);
  Result<std::string> publishViaTempChannel(const Context& ctx, const std::string& queue, const BasicPublish& def);
  // Owner thread: one publish on an open channel, with confirmation when the
  // definition asks for it.
  Result<std::string> publishOn(AmqpConnection& c, uint16_t id, const BasicPublish& def, const std::string& queue);

  std::shared_ptr<log::LoggerI> logger_;
  // Shared for channel opens (waited for at most the channel-open limit),
  // exclusive for a reconnect step and Destroy.
  mutable std::shared_timed_mutex mux_;
  std::string randomId_;
  Config config_;
  AmqpConfig rabbitmqConf_;
  mutable std::mutex connMu_;  // guards the pointer amqpConn_ alone
  std::shared_ptr<AmqpConnection> amqpConn_;
  Duration channelNotifyTimeout_ = Milliseconds(500);
  std::stop_source poolStop_;
  bool destroyed_ = false;
  std::atomic<uint32_t> closeWasForcedDueToIoTimeout_{0};
  std::atomic<int64_t> reconnectsTimeout_{0}, reconnectsDropped_{0};
  std::atomic<int32_t> liveSendWorkers_{0}, busySendWorkers_{0};
  mutable std::shared_mutex poolMu_;
  std::shared_ptr<JobQueue> publishChan_;
  std::once_flag startPoolOnce_;
  std::mutex poolTasksMu_;
  std::vector<std::thread> poolTasks_;
  std::unique_ptr<ClientMetrics> metrics_;  // none when metrics are off
  // The consumers' channels and wait groups by queue, and their tasks.
  std::mutex consumersMu_;
  std::map<std::string, std::vector<Channel>> channelsByQueue_;
  std::map<std::string, std::shared_ptr<WaitGroup>> channelsWGByQueue_;
  std::vector<std::thread> consumerTasks_;
  std::thread reconnectTask_;
};

}  // namespace morvelin::mqueue::rabbitmq
