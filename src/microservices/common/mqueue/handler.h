// MessageQueueHandler: what a service holds to send messages to a gateway's
// queue without caring which broker serves it. The queue is created on
// first use from the service's settings; while creation fails every use
// tries again, and after a success the queue stays for the handler's life.
#pragma once

#include <any>
#include <memory>
#include <string>

#include "core/duration.h"
#include "core/error.h"
#include "infra/mqueue/aws_sqs/aws_sqs.h"
#include "infra/mqueue/mqueue.h"
#include "infra/mqueue/rabbitmq/amqp_connection.h"
#include "infra/sync_ex/once_try.h"
#include "infra/sync_ex/semaphore.h"

namespace morvelin::mqueue {

// The part of the service configuration the handler reads, asked at each
// use.
class QueueSettings {
 public:
  virtual ~QueueSettings() = default;
  virtual std::string GetMQType() = 0;
  virtual Result<aws_sqs::AwsConfig> GetAwsConfig() = 0;
  virtual Result<rabbitmq::AmqpConfig> GetAmqpConfig() = 0;
  virtual std::string GetAmqpURI() = 0;
  virtual int64_t GetMaxChannelsForSendMsg() = 0;
  virtual int64_t GetSendMessageTimeoutSec() = 0;
  virtual int64_t GetSendPoolRampBatchSize() = 0;
  virtual int64_t GetSendPoolRampIntervalMs() = 0;
  virtual bool IsMQMetricsEnabled() = 0;
};

class MessageQueueHandler {
 public:
  // mqType: "AWS", "RABBITMQ" or "dummy" (with a queue placed in `mq`).
  MessageQueueHandler(std::string mqType, std::shared_ptr<QueueSettings> settings, int64_t sendSlots)
      : settings(std::move(settings)), mqType(std::move(mqType)), sendSem(sendSlots) {}

  // The queue, created when needed.
  Result<std::shared_ptr<MessageQueue>> GetMQ();
  // One send: body for both brokers; queueURL for SQS; queueName, exchange,
  // delay (milliseconds), reliable and messageType for RabbitMQ.
  Result<std::string> SendMessage(const Context& ctx, const std::string& queueURL, const std::string& queueName,
                                  const std::string& exchange, const std::string& body, int64_t delay, bool reliable,
                                  const std::string& messageType);

  std::shared_ptr<MessageQueue> mq;
  std::string vhost;
  std::shared_ptr<QueueSettings> settings;
  sync_ex::OnceTry createOnce;
  std::string mqType;
  bool sendPoolEnabled = false;
  bool lazySendPoolStart = false;
  Duration channelOpenTimeout = Seconds(2);
  std::string metricsQueue;
  sync_ex::Semaphore sendSem;

 private:
  Result<void> create();
};

}  // namespace morvelin::mqueue
