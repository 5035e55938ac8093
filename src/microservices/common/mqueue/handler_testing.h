// Test code: queue settings a test controls and a queue that records what
// it is asked to send, for tests of senders built on MessageQueueHandler.
// Header-only; tests only.
#pragma once

#include <any>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "microservices/common/mqueue/handler.h"

namespace morvelin::mqueue::testing {

// Settings whose AMQP part fails a given number of times first.
class FakeSettings : public QueueSettings {
 public:
  std::string GetMQType() override { return kind; }
  Result<aws_sqs::AwsConfig> GetAwsConfig() override {
    ++awsAsked;
    if (!aws || failuresLeft > 0) {
      --failuresLeft;
      return Fail("no aws profile");
    }
    return *aws;
  }
  Result<rabbitmq::AmqpConfig> GetAmqpConfig() override {
    ++amqpAsked;
    if (failuresLeft > 0) {
      --failuresLeft;
      return Fail("no amqp settings");
    }
    return rabbitmq::AmqpConfig{};
  }
  std::string GetAmqpURI() override { return uri; }
  int64_t GetMaxChannelsForSendMsg() override { return 0; }
  int64_t GetSendMessageTimeoutSec() override { return timeoutSec; }
  int64_t GetSendPoolRampBatchSize() override { return 0; }
  int64_t GetSendPoolRampIntervalMs() override { return 0; }
  bool IsMQMetricsEnabled() override { return false; }

  std::string kind = "RABBITMQ";
  std::string uri;
  int failuresLeft = 0;
  int amqpAsked = 0;
  std::optional<aws_sqs::AwsConfig> aws;
  int awsAsked = 0;
  int64_t timeoutSec = 0;
};

// A queue that records what it is asked to send.
class RecordingQueue : public MessageQueue {
 public:
  explicit RecordingQueue(std::string kind) : kind_(std::move(kind)) {}
  struct Sent {
    std::string queue;
    QueueRecord record;
    std::optional<std::chrono::steady_clock::time_point> deadline;
  };
  std::vector<Sent> sent;

  Result<void> Close(const std::string&) override { return {}; }
  Result<std::string> CreateQueue(const Context&, const QueueRecord&) override { return ""; }
  Result<void> DeleteMessage(const Context&, const std::string&, const std::string&) override { return {}; }
  Result<void> DeleteQueue(const Context&, const std::string&) override { return {}; }
  Result<void> Destroy() override { return {}; }
  std::any GetClient() override { return {}; }
  Result<QueueInfo> GetQueueStat(const Context&, const std::string&) override { return QueueInfo{}; }
  Result<std::string> GetQueueUrl(const Context&, const std::string&) override { return ""; }
  Result<std::string> GetReceiveMessageAccess(const Context&, const QueueRecord&) override { return ""; }
  bool IsHealthy() override { return true; }
  std::string MQType() override { return kind_; }
  Result<void> PutMessageAside(const Context&, const std::string&, const std::string&, int64_t) override { return {}; }
  Result<std::vector<Message>> ReceiveMessage(const Context&, const std::string&) override {
    return std::vector<Message>{};
  }
  Result<Broadcast> ReceiveMessageStream(const Context&, const QueueRecord&, ProcessMessages) override {
    return Broadcast{};
  }
  Result<std::string> SendMessage(const Context& ctx, const std::string& queue, const QueueRecord& m) override {
    std::lock_guard lock(mu_);
    if (failuresLeft > 0) {
      --failuresLeft;
      ++failedSends;
      return Fail("broker unreachable");
    }
    sent.push_back({queue, m, ctx.Cancel().Deadline()});
    return std::string("id-1");
  }
  // Sends that fail before the next succeeds.
  int failuresLeft = 0;
  int failedSends = 0;

 private:
  std::string kind_;
  std::mutex mu_;
};

}  // namespace morvelin::mqueue::testing
