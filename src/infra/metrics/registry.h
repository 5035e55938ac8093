// The process-wide metrics registry: the collectors a process exposes. A
// collector registered a second time is refused with
// ErrAlreadyRegistered().
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <prometheus/collectable.h>
#include <prometheus/metric_family.h>

#include "core/error.h"

namespace morvelin::metrics {

const Error& ErrAlreadyRegistered();

class CollectorRegistry {
 public:
  Result<void> Register(std::shared_ptr<prometheus::Collectable> collector);
  // Every collector's families, in registration order.
  std::vector<prometheus::MetricFamily> Gather() const;
  // The text exposition of Gather.
  std::string Text() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<prometheus::Collectable>> collectors_;
};

CollectorRegistry& DefaultRegistry();

}  // namespace morvelin::metrics
