// The broker-neutral message queue: one interface over the RabbitMQ and the
// SQS queues, so that a sender picks a broker by configuration and then
// calls the same operations on either.
//
// Declarations, publish definitions, consume requests and access requests
// are passed as `QueueRecord`: each implementation accepts its own record
// kinds only. An operation the implementation does not support, or a record
// of another implementation's kind, is a mistake of the caller: it comes
// back as a fatal error value (utils::FatalError) that the calling task's
// boundary turns into its internal failure; nothing aborts the process.
#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/any.h"
#include "core/error.h"
#include "core/reflect.h"
#include "infra/context/context.h"

namespace morvelin::mqueue {

using Context = context::Context;

// Broker kinds, as MQType returns them.
inline constexpr std::string_view kRabbitMQ = "RABBITMQ";
inline constexpr std::string_view kAWS = "AWS";

// One received message. ReceiptHandle deletes or hides it later (SQS);
// RabbitMQ leaves it empty.
struct Message {
  std::string Body;
  std::string MessageId;
  std::string ReceiptHandle;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Body", Body, "");
    f("MessageId", MessageId, "");
    f("ReceiptHandle", ReceiptHandle, "");
  }
};

// The state of a queue; a missing queue has IsExist false.
struct QueueInfo {
  bool IsExist = false;
  int64_t MessageCount = 0;
  int64_t ConsumerCount = 0;
  void Reflect(reflect::DeferredFields auto& f) {
    f("IsExist", IsExist, "");
    f("MessageCount", MessageCount, "");
    f("ConsumerCount", ConsumerCount, "");
  }
};

// A grant that lets a consumer outside the service read a queue by itself.
// SignRequest is the implementation's signed material in standard Base64;
// Expiration is in seconds since the Unix epoch.
struct ReceiveMessageAccess {
  std::string SignRequest;
  int64_t Expiration = 0;
  std::string MQType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("SignRequest", SignRequest, R"(json:"sign_request")");
    f("Expiration", Expiration, R"(json:"exp_date")");
    f("MQType", MQType, R"(json:"mq_type")");
  }
};

// What a gateway is to do with the payload of a GatewayMessage; the values
// belong to the senders.
using GatewayMessageType = std::string;

// The envelope of a message a service sends to a gateway through its queue.
struct GatewayMessage {
  Any Body;
  GatewayMessageType MessageType;
  void Reflect(reflect::DeferredFields auto& f) {
    f("Body", Body, R"(json:"body")");
    f("MessageType", MessageType, R"(json:"message_type")");
  }
};

// Consumes a batch of messages; the error decides whether they count as
// handled.
using ProcessMessages = std::function<Result<void>(const std::vector<Message>&)>;

// A counter of running tasks that can be waited on.
class WaitGroup {
 public:
  void Add(int delta);
  void Done() { Add(-1); }
  // Blocks until the counter is zero.
  void Wait();
  int Count() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int count_ = 0;
};

// A handle on a running consumer stream. It shares the wait group of the
// queue the stream reads: Wait returns once every consumer task started on
// that queue has ended, from any task and from several at once.
class Broadcast {
 public:
  Broadcast() = default;
  explicit Broadcast(std::shared_ptr<WaitGroup> wg) : wg_(std::move(wg)) {}
  void Wait() const {
    if (wg_) wg_->Wait();
  }

 private:
  std::shared_ptr<WaitGroup> wg_;
};

// An implementation-specific record (a declaration, a publish definition, a
// consume request, an access request). Implementations look inside with
// QueueRecord::As<T>().
class QueueRecord {
 public:
  QueueRecord() = default;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, QueueRecord>)
  QueueRecord(T value) : v_(std::move(value)) {}  // NOLINT: a record of any kind
  template <class T>
  const T* As() const {
    return std::any_cast<T>(&v_);
  }
  bool empty() const { return !v_.has_value(); }
  // The kind of the value held, as messages name it ("<nil>" when none).
  std::string TypeName() const;

 private:
  std::any v_;
};

class MessageQueue {
 public:
  virtual ~MessageQueue() = default;
  // Stops the consumers this object runs on the queue and waits for them.
  virtual Result<void> Close(const std::string& queue) = 0;
  // Creates the queue with its routing: RabbitMQ returns the queue name,
  // SQS the queue URL.
  virtual Result<std::string> CreateQueue(const Context& ctx, const QueueRecord& declare) = 0;
  virtual Result<void> DeleteMessage(const Context& ctx, const std::string& queue,
                                     const std::string& receiptHandle) = 0;
  virtual Result<void> DeleteQueue(const Context& ctx, const std::string& queue) = 0;
  // Ends the object: stops every background task and closes the connection.
  virtual Result<void> Destroy() = 0;
  // The underlying broker client, opaque.
  virtual std::any GetClient() = 0;
  // A missing queue is no error (IsExist false).
  virtual Result<QueueInfo> GetQueueStat(const Context& ctx, const std::string& queue) = 0;
  virtual Result<std::string> GetQueueUrl(const Context& ctx, const std::string& queue) = 0;
  // The JSON of a ReceiveMessageAccess.
  virtual Result<std::string> GetReceiveMessageAccess(const Context& ctx, const QueueRecord& request) = 0;
  virtual bool IsHealthy() = 0;
  virtual std::string MQType() = 0;
  virtual Result<void> PutMessageAside(const Context& ctx, const std::string& queue,
                                       const std::string& receiptHandle, int64_t seconds) = 0;
  virtual Result<std::vector<Message>> ReceiveMessage(const Context& ctx, const std::string& queue) = 0;
  virtual Result<Broadcast> ReceiveMessageStream(const Context& ctx, const QueueRecord& consume,
                                                 ProcessMessages process) = 0;
  // Publishes one message; returns its id.
  virtual Result<std::string> SendMessage(const Context& ctx, const std::string& queue,
                                          const QueueRecord& message) = 0;
};

// The fatal error of an operation an implementation does not support, or of
// a record of the wrong kind; `text` is what the caller is told.
Error ProgrammingError(std::string text);

}  // namespace morvelin::mqueue
