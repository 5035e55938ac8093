// The metrics of the RabbitMQ queue: publish durations and failures,
// send-pool fallbacks, channel opens, reconnects and the send pool, bound
// per object to its "queue" and "vhost" labels, and the gauge that marks a
// queue covered by a no-op fallback queue. Off unless an object is built
// with metrics enabled; nothing is registered before the first such object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>

#include "core/duration.h"

namespace morvelin::mqueue::rabbitmq {

// What the pool collector reads of an object at scrape time.
struct PoolState {
  virtual ~PoolState() = default;
  virtual int64_t PoolSize() const = 0;
  virtual int32_t LiveWorkers() const = 0;
  virtual int32_t BusyWorkers() const = 0;
  virtual int64_t QueuedMessages() const = 0;
};

class ClientMetrics {
 public:
  // Registers the metrics with the process registry on the first call.
  ClientMetrics(const PoolState* owner, const std::string& queueLabel, const std::string& vhost);
  ~ClientMetrics();

  // path "pool", anything else counts as "temp".
  void published(const std::string& path, Duration elapsed, bool failed);
  // "publish_error", "publish_timeout", "context_timeout"; others ignored.
  void fellBack(const std::string& reason);
  void channelOpened(Duration elapsed);
  void channelOpenTimedOut(Duration elapsed);
  void reconnected(bool dueToChannelOpenTimeout);
  void rampCompleted(Duration elapsed);
  // Takes the owner out of the pool gauges.
  void stop();

 private:
  const PoolState* owner_;
  std::string queue_, vhost_;
  prometheus::Histogram *publishPool_, *publishTemp_, *channelOpen_;
  prometheus::Counter *failuresPool_, *failuresTemp_, *fallbackPublishError_, *fallbackPublishTimeout_,
      *fallbackContextTimeout_, *channelOpenTimeouts_, *reconnectsTimeout_, *reconnectsDropped_;
  prometheus::Gauge* rampDuration_;
  bool stopped_ = false;
};

// Clears the fallback mark of a queue ("unlabeled" for an empty name).
void MarkDummyRecovered(const std::string& queue);

}  // namespace morvelin::mqueue::rabbitmq
