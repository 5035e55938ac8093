#include "infra/metrics/registry.h"

#include <algorithm>

#include <prometheus/text_serializer.h>

namespace morvelin::metrics {

const Error& ErrAlreadyRegistered() {
  static const Error e("duplicate metrics collector registration attempted");
  return e;
}

Result<void> CollectorRegistry::Register(std::shared_ptr<prometheus::Collectable> collector) {
  std::lock_guard lock(mu_);
  if (std::find(collectors_.begin(), collectors_.end(), collector) != collectors_.end()) {
    return std::unexpected(ErrAlreadyRegistered());
  }
  collectors_.push_back(std::move(collector));
  return {};
}

std::vector<prometheus::MetricFamily> CollectorRegistry::Gather() const {
  std::vector<std::shared_ptr<prometheus::Collectable>> all;
  {
    std::lock_guard lock(mu_);
    all = collectors_;
  }
  std::vector<prometheus::MetricFamily> out;
  for (const auto& c : all) {
    for (auto& f : c->Collect()) out.push_back(std::move(f));
  }
  return out;
}

std::string CollectorRegistry::Text() const { return prometheus::TextSerializer().Serialize(Gather()); }

CollectorRegistry& DefaultRegistry() {
  static CollectorRegistry* r = new CollectorRegistry();
  return *r;
}

}  // namespace morvelin::metrics
