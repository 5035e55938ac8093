#include "infra/mqueue/rabbitmq/metrics.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <prometheus/family.h>
#include <prometheus/registry.h>

#include "core/gofmt.h"
#include "infra/log/log.h"
#include "infra/metrics/registry.h"

namespace morvelin::mqueue::rabbitmq {

namespace {

std::string name(const std::string& own) { return "morvelin_mq_" + own; }

struct Families {
  std::shared_ptr<prometheus::Registry> holder = std::make_shared<prometheus::Registry>();
  prometheus::Family<prometheus::Histogram>& publishDuration =
      prometheus::BuildHistogram()
          .Name(name("publish_duration_seconds"))
          .Help("Duration of a publish, by path: pool (a send pool channel) or temp (a temporary channel, including "
                "its open).")
          .Register(*holder);
  prometheus::Family<prometheus::Counter>& publishFailures = prometheus::BuildCounter()
                                                                 .Name(name("publish_failures_total"))
                                                                 .Help("Publishes that returned an error, by path.")
                                                                 .Register(*holder);
  prometheus::Family<prometheus::Counter>& fallbacks =
      prometheus::BuildCounter()
          .Name(name("send_pool_fallbacks_total"))
          .Help("Send pool publishes that left the normal path, by reason.")
          .Register(*holder);
  prometheus::Family<prometheus::Histogram>& channelOpen =
      prometheus::BuildHistogram()
          .Name(name("channel_open_duration_seconds"))
          .Help("How long callers waited for a channel open, including opens that timed out.")
          .Register(*holder);
  prometheus::Family<prometheus::Counter>& channelOpenTimeouts =
      prometheus::BuildCounter()
          .Name(name("channel_open_timeouts_total"))
          .Help("Channel opens that exceeded the channel open timeout.")
          .Register(*holder);
  prometheus::Family<prometheus::Counter>& reconnects =
      prometheus::BuildCounter()
          .Name(name("connection_reconnects_total"))
          .Help("Successful reconnects, by reason: channel_open_timeout (the client closed the connection) or "
                "connection_dropped (the broker or the network did).")
          .Register(*holder);
  prometheus::Family<prometheus::Gauge>& ramp =
      prometheus::BuildGauge()
          .Name(name("send_pool_ramp_duration_seconds"))
          .Help("How long the last send pool ramp-up took, from the pool start until every worker held a channel.")
          .Register(*holder);
  prometheus::Family<prometheus::Gauge>& dummyInstalled =
      prometheus::BuildGauge()
          .Name(name("dummy_installed"))
          .Help("1 while a fallback no-op queue stands in for a queue that could not be created, 0 once it "
                "recovered.")
          .Register(*holder);
};

Families& families() {
  static Families* f = new Families();
  return *f;
}

const prometheus::Histogram::BucketBoundaries kPublishBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                                 0.1,   0.25,   0.5,   1,    2.5,   5};
const prometheus::Histogram::BucketBoundaries kChannelOpenBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25,
                                                                     0.5,   1,    2,     5,    10};

class PoolCollector : public prometheus::Collectable {
 public:
  void add(const PoolState* owner, std::string queue, std::string vhost) {
    std::lock_guard lock(mu_);
    clients_[owner] = {std::move(queue), std::move(vhost)};
  }
  void remove(const PoolState* owner) {
    std::lock_guard lock(mu_);
    clients_.erase(owner);
  }
  std::vector<prometheus::MetricFamily> Collect() const override {
    struct Totals {
      double size = 0, idle = 0, busy = 0, queued = 0;
    };
    std::map<std::pair<std::string, std::string>, Totals> totals;
    {
      std::lock_guard lock(mu_);
      for (const auto& [owner, key] : clients_) {
        if (owner->PoolSize() <= 0) continue;
        auto& t = totals[key];
        t.size += static_cast<double>(owner->PoolSize());
        const int32_t busy = owner->BusyWorkers();
        t.busy += busy;
        t.idle += std::max(owner->LiveWorkers() - busy, 0);
        t.queued += static_cast<double>(owner->QueuedMessages());
      }
    }
    auto family = [](const std::string& own, const std::string& help) {
      prometheus::MetricFamily f;
      f.name = name(own);
      f.help = help;
      f.type = prometheus::MetricType::Gauge;
      return f;
    };
    auto sample = [](const std::pair<std::string, std::string>& key, double v, const char* state = nullptr) {
      prometheus::ClientMetric m;
      m.label = {{"queue", key.first}};
      if (state != nullptr) m.label.push_back({"state", state});
      m.label.push_back({"vhost", key.second});
      std::sort(m.label.begin(), m.label.end());
      m.gauge.value = v;
      return m;
    };
    auto workers = family("send_pool_workers", "Send pool workers holding a channel, by state: idle or busy.");
    auto size = family("send_pool_size", "Configured send pool size.");
    auto queued = family("send_pool_queued_messages", "Publishes waiting in the send pool for a free worker.");
    for (const auto& [key, t] : totals) {
      workers.metric.push_back(sample(key, t.idle, "idle"));
      workers.metric.push_back(sample(key, t.busy, "busy"));
      size.metric.push_back(sample(key, t.size));
      queued.metric.push_back(sample(key, t.queued));
    }
    if (totals.empty()) return {};
    return {workers, size, queued};
  }

 private:
  mutable std::mutex mu_;
  std::map<const PoolState*, std::pair<std::string, std::string>> clients_;
};

std::shared_ptr<PoolCollector>& poolCollector() {
  static auto* c = new std::shared_ptr<PoolCollector>(std::make_shared<PoolCollector>());
  return *c;
}

void registerMetrics() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::shared_ptr<prometheus::Collectable> c :
         {std::static_pointer_cast<prometheus::Collectable>(families().holder),
          std::static_pointer_cast<prometheus::Collectable>(poolCollector())}) {
      auto r = metrics::DefaultRegistry().Register(c);
      if (!r && !r.error().Is(metrics::ErrAlreadyRegistered())) {
        log::Warnf("failed to register rabbitmq metric: {}", r.error().Message());
      }
    }
  });
}

std::mutex gFallbackMu;
std::set<std::string>& fallbackSet() {
  static std::set<std::string> s;
  return s;
}

double seconds(Duration d) { return static_cast<double>(d.ns / 1000000000) + static_cast<double>(d.ns % 1000000000) / 1e9; }

}  // namespace

ClientMetrics::ClientMetrics(const PoolState* owner, const std::string& queueLabel, const std::string& vhost)
    : owner_(owner), queue_(queueLabel.empty() ? "unlabeled" : queueLabel), vhost_(vhost) {
  registerMetrics();
  auto& f = families();
  auto labels = [&](const char* third = nullptr, const char* value = nullptr) {
    std::map<std::string, std::string> l = {{"queue", queue_}, {"vhost", vhost_}};
    if (third != nullptr) l[third] = value;
    return l;
  };
  publishPool_ = &f.publishDuration.Add(labels("path", "pool"), kPublishBuckets);
  publishTemp_ = &f.publishDuration.Add(labels("path", "temp"), kPublishBuckets);
  failuresPool_ = &f.publishFailures.Add(labels("path", "pool"));
  failuresTemp_ = &f.publishFailures.Add(labels("path", "temp"));
  fallbackPublishError_ = &f.fallbacks.Add(labels("reason", "publish_error"));
  fallbackPublishTimeout_ = &f.fallbacks.Add(labels("reason", "publish_timeout"));
  fallbackContextTimeout_ = &f.fallbacks.Add(labels("reason", "context_timeout"));
  channelOpen_ = &f.channelOpen.Add(labels(), kChannelOpenBuckets);
  channelOpenTimeouts_ = &f.channelOpenTimeouts.Add(labels());
  reconnectsTimeout_ = &f.reconnects.Add(labels("reason", "channel_open_timeout"));
  reconnectsDropped_ = &f.reconnects.Add(labels("reason", "connection_dropped"));
  rampDuration_ = &f.ramp.Add(labels());
  poolCollector()->add(owner_, queue_, vhost_);
}

ClientMetrics::~ClientMetrics() { stop(); }

void ClientMetrics::published(const std::string& path, Duration elapsed, bool failed) {
  const bool pool = path == "pool";
  (pool ? publishPool_ : publishTemp_)->Observe(seconds(elapsed));
  if (failed) (pool ? failuresPool_ : failuresTemp_)->Increment();
}

void ClientMetrics::fellBack(const std::string& reason) {
  if (reason == "publish_error") fallbackPublishError_->Increment();
  if (reason == "publish_timeout") fallbackPublishTimeout_->Increment();
  if (reason == "context_timeout") fallbackContextTimeout_->Increment();
}

void ClientMetrics::channelOpened(Duration elapsed) { channelOpen_->Observe(seconds(elapsed)); }

void ClientMetrics::channelOpenTimedOut(Duration elapsed) {
  channelOpen_->Observe(seconds(elapsed));
  channelOpenTimeouts_->Increment();
}

void ClientMetrics::reconnected(bool dueToChannelOpenTimeout) {
  (dueToChannelOpenTimeout ? reconnectsTimeout_ : reconnectsDropped_)->Increment();
}

void ClientMetrics::rampCompleted(Duration elapsed) { rampDuration_->Set(seconds(elapsed)); }

void ClientMetrics::stop() {
  if (stopped_) return;
  stopped_ = true;
  poolCollector()->remove(owner_);
}

void MarkDummyRecovered(const std::string& queue) {
  const std::string label = queue.empty() ? "unlabeled" : queue;
  std::lock_guard lock(gFallbackMu);
  if (!fallbackSet().contains(label)) return;
  families().dummyInstalled.Add({{"queue", label}}).Set(0);
  fallbackSet().erase(label);
  log::Infof("[mqueue] queue {} is available again, the no-op dummy queue is no longer installed", Q(label));
}

}  // namespace morvelin::mqueue::rabbitmq
