// SQS on 127.0.0.1 for the tests of the SQS queue: the seven calls of the
// query protocol (CreateQueue, GetQueueUrl, DeleteQueue, SendMessage,
// ReceiveMessage, DeleteMessage, ChangeMessageVisibility) with the messages
// in memory and their visibility times, every request's SigV4 signature
// checked with fixed credentials and region, and a presigned ReceiveMessage
// GET answered until it expires.
//
//   auto sqs = fake::sqs::FakeSqs::Start();            // nullptr when no port
//   aws_sqs::AwsConfig aws{.Region = sqs->region,
//                          .Credentials = aws_sigv4::StaticCredentials(sqs->credentials),
//                          .BaseEndpoint = sqs->Endpoint()};
//   ... sqs->Advance(31);                                // visibility times pass
//   ... sqs->Actions() lists the calls served, in order ...
//
// Time is the fake's own clock (Unix seconds, the real time until SetNow),
// used for visibility, delays and the expiry of presigned URLs. Long polling
// is not waited for: a receive answers at once, empty when nothing is
// visible. A request whose signature does not match is refused with 403
// "SignatureDoesNotMatch"; a presigned URL past its expiry with 403
// "AccessDenied" ("Request has expired").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake/fake_server.h"
#include "infra/aws_sigv4/aws_sigv4.h"

namespace morvelin::fake::sqs {

// The account number in the fake's queue URLs.
inline constexpr const char* kAccount = "000000000000";

struct FakeMessage {
  std::string id;
  std::string body;
  std::string receiptHandle;  // of the last receive; "" before one
  int64_t visibleAt = 0;      // the fake's seconds
  int64_t receiveCount = 0;
};

class FakeSqs {
 public:
  // nullptr when the server cannot start.
  static std::unique_ptr<FakeSqs> Start();
  ~FakeSqs();

  // "http://127.0.0.1:PORT".
  std::string Endpoint() const;
  // Endpoint() + "/000000000000/" + name.
  std::string QueueUrl(const std::string& name) const;

  // The key pair and region every request must be signed with.
  const aws_sigv4::Credentials credentials{"AKIDFAKESQS", "fake-sqs-secret-key", ""};
  const std::string region = "us-east-1";

  int64_t Now() const;
  void SetNow(int64_t unixSeconds);
  void Advance(int64_t seconds);

  // The action of every request served, in order; a presigned receive is
  // "ReceiveMessage (presigned)", a refused request "refused: <code>".
  std::vector<std::string> Actions() const;
  // The queue's messages, visible or not, in order of sending; none when
  // the queue does not exist.
  std::optional<std::vector<FakeMessage>> Messages(const std::string& queueName) const;
  // The attributes a queue was created with.
  std::map<std::string, std::string> Attributes(const std::string& queueName) const;
  // The next request (any action) gets this error reply instead.
  void FailNext(int status, std::string code, std::string message);
  // The next request gets this reply as it is (malformed replies).
  void ReplyNext(Reply reply);

  FakeServer& Server() { return *server_; }

 private:
  FakeSqs() = default;
  Reply handle(const RecordedRequest& r);

  struct Queue {
    std::map<std::string, std::string> attributes;
    std::vector<FakeMessage> messages;
  };
  mutable std::mutex mu_;
  std::unique_ptr<FakeServer> server_;
  std::optional<int64_t> now_;
  int64_t offset_ = 0;
  int64_t sequence_ = 0;
  std::vector<std::string> actions_;
  std::map<std::string, Queue> queues_;
  std::optional<Reply> next_;
};

}  // namespace morvelin::fake::sqs
