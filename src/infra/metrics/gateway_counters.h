// The gateway's HTTP request counters, with the constant labels that name
// the gateway instance. The families are built on first use; the code that
// serves HTTP registers and increments them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/registry.h>

namespace morvelin::metrics {

// The families live in a collectable of their own (`families`) that the
// HTTP layer adds to the registry it exposes.
struct HttpRequestCounters {
  std::shared_ptr<prometheus::Registry> families;
  prometheus::Family<prometheus::Counter>* totalRequests;
  prometheus::Family<prometheus::Counter>* totalRequestsTotal;
  prometheus::Family<prometheus::Counter>* responseStatus;       // label "status"
  prometheus::Family<prometheus::Counter>* responseStatusTotal;  // label "status"
};

// The process-wide counter set; the constant labels are computed at the
// first call.
const HttpRequestCounters& GatewayHttpCounters();

// "component" = "api", "instance_id" = DefaultInstanceID(), "morvelin" =
// DefaultMorvelinHost().
std::map<std::string, std::string> ConstMetricLabels();

// The instance-id source without surrounding blanks, or HostnameFallback()
// when that is empty.
std::string DefaultInstanceID();
// "gw-" followed by HostnameFallback().
std::string DefaultMorvelinHost();
// $HOSTNAME without surrounding blanks; when empty the system's host name;
// when that fails, empty.
std::string HostnameFallback();

// Where the instance id comes from (by default the gateway's run id); tests
// replace it.
using InstanceIdSource = std::function<std::string()>;
void SetInstanceIdSource(InstanceIdSource source);
// The system host-name lookup behind HostnameFallback; tests replace it
// (an empty result means the lookup failed).
void SetHostnameLookup(std::function<std::string()> lookup);

}  // namespace morvelin::metrics
