// The SQS message queue: the second implementation of MessageQueue, a thin
// layer over seven SQS calls in the query protocol (signed with SigV4), and
// the presigned ReceiveMessage URL with which a gateway reads its queue
// without credentials of its own. It keeps no state besides its settings;
// successful sends and receives that take more than 10 seconds are logged
// as slow calls.
//
//   aws_sqs::AwsConfig aws{.Region = "us-east-1",
//                          .Credentials = aws_sigv4::StaticCredentials({"AKID", "secret", ""})};
//   auto q = aws_sqs::NewMessageQueue(aws, {aws_sqs::WithReceiveMessageConfig({10, 3600, 20})});
//   auto url = q->CreateQueue(ctx, aws_sqs::QueueRequest{.QueueName = "gw-1"});
//   q->SendMessage(ctx, *url, std::string("body"));
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "infra/aws_sigv4/aws_sigv4.h"
#include "infra/http_ex/http_client.h"
#include "infra/mqueue/mqueue.h"

namespace morvelin::mqueue::aws_sqs {

// The AWS configuration a queue is built from.
struct AwsConfig {
  std::string Region;
  aws_sigv4::CredentialsProvider Credentials;
  // Where SQS is reached; empty: "https://sqs.<region>.amazonaws.com".
  std::string BaseEndpoint;
  http_ex::ClientOptions HTTPOptions;
};

struct SendMessageConfig {
  int32_t DelaySeconds = 0;
};

struct ReceiveMessageConfig {
  int32_t MaxNumberOfMessages = 10;
  int32_t VisibilityTimeout = 30;
  int32_t WaitTimeSeconds = 20;
};

struct Config {
  SendMessageConfig sendCfg;
  ReceiveMessageConfig receiveCfg;
  // The clock that times sends and receives for the slow-call log.
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

using Option = std::function<void(Config&)>;
// Replaces the whole receive configuration.
Option WithReceiveMessageConfig(ReceiveMessageConfig receiveConfig);
// The clock that times the calls (tests).
Option WithClockForTests(std::function<std::chrono::steady_clock::time_point()> now);

// The record CreateQueue takes: the attributes go to SQS unchanged.
struct QueueRequest {
  std::string QueueName;
  std::map<std::string, std::string> Attributes;
};

// The record GetReceiveMessageAccess takes.
struct MessageAccess {
  std::string QueueURL;
  int64_t WaitTimeSeconds = 0;
};

// An SQS ReceiveMessage request, as it is presigned.
struct ReceiveMessageInput {
  std::optional<std::string> QueueUrl;
  int32_t MaxNumberOfMessages = 0;
  int32_t VisibilityTimeout = 0;
  int32_t WaitTimeSeconds = 0;
  std::vector<std::string> MessageAttributeNames;
};

// One SQS ReceiveMessage answer entry.
struct ReceivedMessage {
  std::string Body, MessageId, ReceiptHandle;
};

// The SQS API over the HTTP client: each call a signed POST of its form
// ("Action", "Version" 2012-11-05) to the queue's URL (CreateQueue and
// GetQueueUrl: to the endpoint), its XML reply read. An error reply comes
// back as "operation error SQS: <Action>, https response error StatusCode:
// <status>, api error <Code>: <Message>".
class Client {
 public:
  explicit Client(AwsConfig cfg);
  Result<std::string> CreateQueue(const Context& ctx, const std::string& name,
                                  const std::map<std::string, std::string>& attributes);
  Result<void> DeleteQueue(const Context& ctx, const std::string& queueURL);
  Result<std::string> GetQueueUrl(const Context& ctx, const std::string& name);
  Result<std::string> SendMessage(const Context& ctx, const std::string& queueURL, const std::string& body,
                                  int32_t delaySeconds);
  Result<std::vector<ReceivedMessage>> ReceiveMessage(const Context& ctx, const std::string& queueURL,
                                                      const ReceiveMessageConfig& cfg);
  Result<void> DeleteMessage(const Context& ctx, const std::string& queueURL, const std::string& receiptHandle);
  Result<void> ChangeMessageVisibility(const Context& ctx, const std::string& queueURL,
                                       const std::string& receiptHandle, int32_t visibilityTimeout);
  const AwsConfig& Aws() const { return cfg_; }

 private:
  Result<std::string> call(const Context& ctx, const std::string& action,
                           std::vector<std::pair<std::string, std::string>> params);
  AwsConfig cfg_;
  std::shared_ptr<http_ex::HttpClient> http_;
};

class MessageQueueImpl : public MessageQueue {
 public:
  MessageQueueImpl(Config config, AwsConfig awsConfig);

  Result<void> Close(const std::string& queue) override;
  Result<std::string> CreateQueue(const Context& ctx, const QueueRecord& declare) override;
  Result<void> DeleteMessage(const Context& ctx, const std::string& queue, const std::string& receiptHandle) override;
  Result<void> DeleteQueue(const Context& ctx, const std::string& queue) override;
  Result<void> Destroy() override;
  // A std::shared_ptr<aws_sqs::Client>.
  std::any GetClient() override;
  Result<QueueInfo> GetQueueStat(const Context& ctx, const std::string& queue) override;
  Result<std::string> GetQueueUrl(const Context& ctx, const std::string& queue) override;
  Result<std::string> GetReceiveMessageAccess(const Context& ctx, const QueueRecord& request) override;
  bool IsHealthy() override { return true; }
  std::string MQType() override { return std::string(kAWS); }
  Result<void> PutMessageAside(const Context& ctx, const std::string& queue, const std::string& receiptHandle,
                               int64_t seconds) override;
  Result<std::vector<Message>> ReceiveMessage(const Context& ctx, const std::string& queue) override;
  Result<Broadcast> ReceiveMessageStream(const Context& ctx, const QueueRecord& consume,
                                         ProcessMessages process) override;
  // `message` holds a std::string.
  Result<std::string> SendMessage(const Context& ctx, const std::string& queue, const QueueRecord& message) override;

  const Config& config() const { return config_; }

 private:
  Config config_;
  AwsConfig awsConfig_;
  std::shared_ptr<Client> sqsClient_;
};

// Never fails; SQS is not contacted.
std::shared_ptr<MessageQueue> NewMessageQueue(AwsConfig awsConfig, const std::vector<Option>& options = {});

// The presigned GET URL of `input` (query keys sorted, zero values left
// out, "X-Amz-Expires" = expires), signed for "sqs" in the configuration's
// region at `signingTime` (Unix seconds) with the payload hash of an empty
// body.
Result<std::string> PresignSQSReceiveMessage(const Context& ctx, const ReceiveMessageInput& input,
                                             int64_t signingTime, int64_t expires, const AwsConfig& awsConfig);

}  // namespace morvelin::mqueue::aws_sqs
