/*
 * Builds the gateway's HTTP counter families once per process and works out the constant labels
 * they carry. The instance id falls back to the host name, which in turn comes from the
 * environment or a system lookup. Both sources can be replaced, under one shared mutex, but a
 * replacement affects the counters only if it is made before they are first requested.
 */
#include "infra/metrics/gateway_counters.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include <prometheus/registry.h>

#include "infra/utils/utils.h"

namespace morvelin::metrics {

namespace {

std::mutex& sourcesMu() {
  static std::mutex mu;
  return mu;
}
// The reference is to shared state, so it is read or assigned only while sourcesMu() is held.
InstanceIdSource& instanceIdSource() {
  static InstanceIdSource source = [] { return utils::GetUUID(); };
  return source;
}
std::function<std::string()>& hostnameLookup() {
  static std::function<std::string()> lookup = []() -> std::string {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
  };
  return lookup;
}

}  // namespace

void SetInstanceIdSource(InstanceIdSource source) {
  std::lock_guard lock(sourcesMu());
  instanceIdSource() = std::move(source);
}

void SetHostnameLookup(std::function<std::string()> lookup) {
  std::lock_guard lock(sourcesMu());
  hostnameLookup() = std::move(lookup);
}

std::string HostnameFallback() {
  const char* env = std::getenv("HOSTNAME");
  std::string name = utils::TrimSpace(env != nullptr ? env : "");
  if (!name.empty()) return name;
  std::function<std::string()> lookup;
  {
    // The lookup is copied under the lock and called after it is released, so one that calls a
    // setter cannot deadlock on this non-recursive mutex.
    std::lock_guard lock(sourcesMu());
    lookup = hostnameLookup();
  }
  // Calling an empty std::function would throw, so a cleared lookup counts as no name.
  return lookup ? lookup() : "";
}

std::string DefaultInstanceID() {
  InstanceIdSource source;
  {
    std::lock_guard lock(sourcesMu());
    source = instanceIdSource();
  }
  std::string id = utils::TrimSpace(source ? source() : "");
  if (!id.empty()) return id;
  return HostnameFallback();
}

// With no host name from either source the result is just "gw-".
std::string DefaultMorvelinHost() { return "gw-" + HostnameFallback(); }

std::map<std::string, std::string> ConstMetricLabels() {
  return {{"component", "api"}, {"instance_id", DefaultInstanceID()}, {"morvelin", DefaultMorvelinHost()}};
}

const HttpRequestCounters& GatewayHttpCounters() {
  // The set is allocated once and never deleted, so references to it stay valid even while the
  // process exits.
  static const auto* counters = [] {
    auto holder = std::make_shared<prometheus::Registry>();
    const auto labels = ConstMetricLabels();
    auto family = [&](const std::string& shortName, const std::string& help) {
      // Register returns a reference to a family owned by `holder`, so the pointers stored below
      // remain valid as long as that registry lives.
      return &prometheus::BuildCounter().Name("morvelin_gw_system_" + shortName).Help(help).Labels(labels).Register(
          *holder);
    };
    return new HttpRequestCounters{
        holder,
        family("request_count", "Number of requests."),
        family("request_count_total", "Number of requests."),
        family("http_response_status_code", "Status of HTTP response"),
        family("http_response_status_code_total", "Status of HTTP response"),
    };
  }();
  return *counters;
}

}  // namespace morvelin::metrics
