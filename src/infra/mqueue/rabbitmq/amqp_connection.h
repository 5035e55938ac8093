// One AMQP 0-9-1 connection with an owner thread. The client library blocks
// and must not be used from two threads on one connection, so every call on
// the connection runs on its owner thread, taken from a job queue; callers
// submit jobs and wait for their results. Between jobs the owner reads the
// frames the broker sends on its own (a connection close, a channel close),
// so that a dropped connection is noticed while idle.
//
// A connection ends in one of two ways, told once to its close notifier: a
// drop (the broker or the network closed it, or CloseNow forced it), which
// carries an error; or a clean close by Close, which carries none.
#pragma once

#include <amqp.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::mqueue::rabbitmq {

// The TLS of an "amqps" address; an "amqp" address ignores it. The broker's
// certificate is always verified: its chain against the trusted roots, and
// its names against the host (an address literal against its IP names).
struct AmqpTLS {
  std::string CACertPEM;  // the trusted roots; empty: the system's
  // The client's certificate (with any intermediates after it) and its key,
  // both or neither.
  std::string CertPEM;
  std::string KeyPEM;
  std::string ServerName;  // the name the certificate must carry; empty: the URI's host
};

// The connection settings used for every dial. Credentials set here replace
// those of the URI.
struct AmqpConfig {
  std::string Vhost = "/";
  std::string Username;
  std::string Password;
  int ChannelMax = 0;  // 0: the broker's limit
  int FrameSize = 131072;
  int HeartbeatSeconds = 0;  // 0: no heartbeats
  // How long a call that waits for the broker's answer (a channel open, a
  // declaration, a confirm mode, a cancel) waits: a broker that takes the
  // request and never answers drops the connection then, with "the broker
  // did not answer within <limit>", and the reconnect replaces it.
  Duration ReplyTimeout = Seconds(30);
  std::string Locale = "en_US";
  // For "amqps" addresses; without it the system's roots are trusted.
  std::optional<AmqpTLS> TLS;
};

// One slot: the first delivery wins. A delivery is the drop's error, or
// nothing for a clean close. Once a Wait has returned the delivery, the
// notifier counts as closed: later Waits return nothing at once.
class CloseNotify {
 public:
  void Deliver(std::optional<Error> err);
  // The delivery, or nullopt when `stop` was asked first.
  std::optional<std::optional<Error>> Wait(std::stop_token stop);
  bool Delivered() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  bool delivered_ = false;
  bool consumed_ = false;
  std::optional<Error> err_;
};

// One delivered message of a consumer.
struct Delivery {
  std::string Body;
  std::string MessageId;
  uint64_t DeliveryTag = 0;
  uint16_t Channel = 0;
  // The "count" of the last "x-death" entry whose "reason" is "rejected";
  // 0 without such an entry, or when that count is not a 64-bit integer.
  int64_t RejectedCount = 0;
};

// The deliveries of one consumer, handed from the owner thread to the
// consumer's task; closed when the consumer ends (cancelled, its channel or
// the connection closed).
class DeliveryQueue {
 public:
  void Push(Delivery d);
  void Close();
  // The next delivery, or nothing once closed and empty.
  std::optional<Delivery> Pop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Delivery> items_;
  bool closed_ = false;
};

// "Exception (<code>) Reason: "<text>"", the form of a broker's refusal.
Error BrokerException(int code, std::string_view text);

class AmqpConnection {
 public:
  static Result<std::shared_ptr<AmqpConnection>> Dial(const std::string& uri, const AmqpConfig& config);
  ~AmqpConnection();
  AmqpConnection(const AmqpConnection&) = delete;
  AmqpConnection& operator=(const AmqpConnection&) = delete;

  const std::shared_ptr<CloseNotify>& Notifier() const { return notify_; }
  bool IsClosed() const;

  // Runs `job` on the owner thread. A job submitted after the connection
  // closed fails with "connection is closed" without running.
  template <class T>
  std::future<Result<T>> Submit(std::function<Result<T>(AmqpConnection&)> job) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto fut = promise->get_future();
    enqueue([this, promise, job = std::move(job)]() mutable {
      if (closed_) {
        promise->set_value(std::unexpected(Errorf("connection is closed")));
        return;
      }
      promise->set_value(job(*this));
    });
    return fut;
  }
  template <class T>
  Result<T> Run(std::function<Result<T>(AmqpConnection&)> job) {
    return Submit<T>(std::move(job)).get();
  }

  // Owner thread only: a new channel, and its close.
  Result<uint16_t> OpenChannel();
  Result<void> CloseChannel(uint16_t channel);
  // Owner thread only: the reply of the last call on `channel`; a broker
  // refusal of the channel closes it, one of the connection or a library
  // failure drops the connection.
  Result<void> Check(uint16_t channel, const amqp_rpc_reply_t& reply);
  // Owner thread only: a status code of the library that is not success
  // drops the connection.
  Result<void> CheckStatus(int status);
  // Owner thread only: fails with the closed-channel error when `channel`
  // is not open (a call on it would make the broker close the connection).
  Result<void> Usable(uint16_t channel) const;
  // Owner thread only: a method frame that arrived while a job waited for
  // another (a connection or channel close).
  void HandleAsyncMethod(const amqp_frame_t& frame) { handleAsyncMethod(frame); }
  // Owner thread only: deliveries on `channel` go to `queue` until the
  // consumer ends.
  void AddConsumer(uint16_t channel, std::shared_ptr<DeliveryQueue> queue) { consumers_[channel] = std::move(queue); }
  void EndConsumer(uint16_t channel);
  // Owner thread only: a drop seen by a job.
  void MarkDropped(Error err);
  amqp_connection_state_t state() { return conn_; }

  // Forces the connection closed from any thread: the socket is shut down
  // at once, which ends a call blocked on it; the owner then reports the drop.
  void CloseNow();
  // Closes the connection cleanly (waits for the owner).
  Result<void> Close();

 private:
  AmqpConnection() = default;
  void enqueue(std::function<void()> job);
  void ownerLoop();
  void readIdleFrames();
  void handleAsyncMethod(const amqp_frame_t& frame);

  amqp_connection_state_t conn_ = nullptr;
  int fd_ = -1;
  int wake_ = -1;  // eventfd: a job is waiting
  std::atomic<bool> closed_{false};
  std::atomic<bool> stopping_{false};
  std::shared_ptr<CloseNotify> notify_ = std::make_shared<CloseNotify>();
  std::mutex mu_;
  std::deque<std::function<void()>> jobs_;
  std::set<uint16_t> open_;  // owner thread only
  std::map<uint16_t, std::shared_ptr<DeliveryQueue>> consumers_;  // owner thread only
  uint16_t next_ = 0;        // owner thread only
  uint16_t channelMax_ = 0;
  Duration replyTimeout_;
  std::thread owner_;
};

}  // namespace morvelin::mqueue::rabbitmq
