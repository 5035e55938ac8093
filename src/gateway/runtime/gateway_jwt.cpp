#include "gateway/runtime/gateway_jwt.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

#include "core/gotime.h"
#include "gateway/relay/cluster_identity.h"
#include "gateway/relay/paths.h"
#include "gateway/runtime/admin_client.h"
#include "gateway/runtime/gateway_config.h"
#include "infra/log/log.h"

namespace morvelin::gateway {

namespace {

struct State {
  std::shared_mutex mu;  // the JWT lock
  std::optional<auth::CredentialsReplyObj> reply;
  std::chrono::system_clock::time_point renewAt;
  Duration margin = Duration(int64_t{600} * 1000000000);
  // One renewal at a time; callers that arrive meanwhile wait for it.
  std::mutex flightMu;
  std::condition_variable flightDone;
  bool inFlight = false;
};

State& St() {
  static State s;
  return s;
}

}  // namespace

std::optional<auth::CredentialsReplyObj> generateGatewayJWT() {
  const std::string clusterId = GetClusterId();
  const std::string pod = RunId();
  if (clusterId.empty()) {
    log::Errorf("[generateGatewayJWT] Error retrieving clusterId: {}, Pod: {}", "cluster id is empty", pod);
    return std::nullopt;
  }
  auto client = adminAccountClient();
  if (!client) {
    log::Errorf("[generateGatewayJWT] Error retrieving adminAccountClient: {}, Pod: {}, Cluster: {}",
                client.error().Message(), pod, clusterId);
    return std::nullopt;
  }
  types::GatewayJWTInput in;
  in.ClusterId = clusterId;
  auto reply = (*client)->GetGatewayJWT(in);
  if (!reply || !*reply) {
    log::Errorf("[generateGatewayJWT] Error retrieving gateway JWT: {}, Pod: {}, Cluster: {}",
                reply ? std::string("empty reply") : reply.error().Message(), pod, clusterId);
    return std::nullopt;
  }
  if (auto w = writeToFile(GatewayPath(kGatewayJWTFile), (*reply)->Credentials); !w) {
    log::Errorf("[generateGatewayJWT]  Error saving gateway JWT: {}, Pod: {}", w.error().Message(), pod);
    return std::nullopt;
  }
  const auto expiry = std::chrono::system_clock::time_point(std::chrono::seconds((*reply)->Expiry));
  log::Infof("[generateGatewayJWT]  Gateway pod {}. Gateway JWT renewed. CredsTimeExp: {}", pod,
             Time::Unix((*reply)->Expiry).GoString());
  const auto authNow = fetchAuthTime();
  std::unique_lock lock(St().mu);
  St().reply = *reply;
  St().renewAt = std::chrono::system_clock::now() + (expiry - authNow) -
                 std::chrono::duration_cast<std::chrono::system_clock::duration>(
                     std::chrono::nanoseconds(St().margin.ns));
  return *reply;
}

bool isValidGatewayJWT() {
  std::shared_lock lock(St().mu);
  return St().reply.has_value() && St().renewAt > std::chrono::system_clock::now();
}

std::string GetGatewayJWT() {
  if (!isValidGatewayJWT()) {
    std::unique_lock flight(St().flightMu);
    if (St().inFlight) {
      St().flightDone.wait(flight, [] { return !St().inFlight; });
    } else {
      St().inFlight = true;
      flight.unlock();
      if (!isValidGatewayJWT()) (void)generateGatewayJWT();
      flight.lock();
      St().inFlight = false;
      St().flightDone.notify_all();
    }
  }
  std::shared_lock lock(St().mu);
  return St().reply ? St().reply->Credentials : "";
}

void ResetGatewayJWTForTesting(Duration margin) {
  std::unique_lock lock(St().mu);
  St().reply.reset();
  St().renewAt = {};
  St().margin = margin;
}

}  // namespace morvelin::gateway
