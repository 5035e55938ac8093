#include "microservices/common/mqueue/handler.h"

#include "infra/log/log.h"
#include "infra/morvelin_api/common/usage.h"
#include "infra/mqueue/rabbitmq/rabbitmq.h"

namespace morvelin::mqueue {

Result<void> MessageQueueHandler::create() {
  if (mqType == kAWS) {
    auto conf = settings->GetAwsConfig();
    if (!conf) return Fail("[GetMQ]: unable to get aws sqs queue, error={}", conf.error().Message());
    mq = aws_sqs::NewMessageQueue(std::move(*conf), {aws_sqs::WithReceiveMessageConfig({10, 3600, 20})});
    return {};
  }
  if (mqType == kRabbitMQ) {
    auto built = [&]() -> Result<std::shared_ptr<MessageQueue>> {
      MORVELIN_TRY(conf, settings->GetAmqpConfig());
      conf.Vhost = vhost;
      std::vector<rabbitmq::Option> opts = {
          rabbitmq::WithAmqpURI(settings->GetAmqpURI()),
          rabbitmq::WithLogger(log::GetLogger()),
          rabbitmq::WithReconnectMaxAttempt(1800),
          rabbitmq::WithMaxChannelsOnSend(sendPoolEnabled ? settings->GetMaxChannelsForSendMsg() : 0),
          rabbitmq::WithLazySendPoolStart(lazySendPoolStart),
          rabbitmq::WithChannelOpenTimeout(channelOpenTimeout),
          rabbitmq::WithMetricsEnabled(settings->IsMQMetricsEnabled()),
          rabbitmq::WithMetricsQueue(metricsQueue),
          rabbitmq::WithSendPoolRamp(settings->GetSendPoolRampBatchSize(),
                                     Milliseconds(settings->GetSendPoolRampIntervalMs())),
      };
      return rabbitmq::NewMessageQueue(conf, opts);
    }();
    if (!built) return Fail("[GetMQ]: unable to get rabbit queue, error={}", built.error().Message());
    mq = *built;
    rabbitmq::MarkDummyRecovered(metricsQueue);
    return {};
  }
  return Fail("unknown message queue type: {}", settings ? settings->GetMQType() : "");
}

Result<std::shared_ptr<MessageQueue>> MessageQueueHandler::GetMQ() {
  if (mqType == "dummy" && mq) return mq;
  Result<void> err;
  if (!createOnce.Done()) {
    err = createOnce.TryDo([this] { return create(); });
    if (err && !mq) {
      err = Fail("unexpected! mqueue is empty. type {}", settings ? settings->GetMQType() : "");
    }
  }
  if (!err) {
    log::Errorf("{}", err.error().Message());
    return std::unexpected(err.error());
  }
  return mq;
}

Result<std::string> MessageQueueHandler::SendMessage(const Context& ctx, const std::string& queueURL,
                                                     const std::string& queueName, const std::string& exchange,
                                                     const std::string& body, int64_t delay, bool reliable,
                                                     const std::string& messageType) {
  auto queue = GetMQ();
  if (!queue || !*queue) return Fail("mq is not healthy");
  int64_t seconds = settings ? settings->GetSendMessageTimeoutSec() : 0;
  if (seconds < 1) seconds = 5;
  const Context sendCtx = ctx.WithTimeout(Seconds(seconds));
  bool holding = false;
  if (!sendPoolEnabled) {
    MORVELIN_TRY_VOID(sendSem.Acquire(sendCtx));
    holding = true;
  }
  struct Release {
    sync_ex::Semaphore& sem;
    bool holding;
    ~Release() {
      if (holding) sem.Release();
    }
  } release{sendSem, holding};

  const std::string kind = (*queue)->MQType();
  if (kind == kAWS) return (*queue)->SendMessage(sendCtx, queueURL, QueueRecord(body));
  if (kind == kRabbitMQ) {
    const Duration ttl = common::MessageLifetime(messageType);
    rabbitmq::BasicPublish def = delay != 0
                                     ? rabbitmq::NewVisibilityPublishDef(queueName, body, delay, reliable, ttl)
                                     : rabbitmq::NewBasicPublishDef(queueName, exchange, body, reliable, ttl);
    return (*queue)->SendMessage(sendCtx, queueName, QueueRecord(def));
  }
  return Fail("unknown message queue type: {}", kind);
}

}  // namespace morvelin::mqueue
