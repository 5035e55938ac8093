// Sending events to the gateways that run an account's forwarders: the
// account's active gateways, short-lived credentials for the
// gateway-configuration service, the queue information of a gateway cluster
// (cached) and the message put on the cluster's queue.
//
// The queue body of one event is standard Base64 (padded) of the compact
// JSON {"body": "<the event data's JSON, as a string>", "message_type":
// "notification_forwarder"}.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/error.h"
#include "infra/morvelin_api/auth/api.h"
#include "infra/morvelin_api/duz/records.h"
#include "infra/morvelin_api/voduv/api.h"
#include "microservices/common/mqueue/handler.h"
#include "sdk/internal/caches.h"

namespace morvelin::gateway_handlers {

inline constexpr std::string_view kNotificationForwarderMessage = "notification_forwarder";

// What the pending-event senders need of the gateways.
class GatewaysI {
 public:
  virtual ~GatewaysI() = default;
  // The account's active gateway clusters (id -> flag), asked as
  // "timedservices". Without credentials the error is fatal.
  virtual Result<std::map<int64_t, bool>> ListActiveGateways(const std::string& accountId) = 0;
  // Puts one event on the queue of its forwarder's gateway cluster.
  virtual Result<void> SendEventToGateway(const std::string& accountId, const std::string& requester,
                                          const std::string& itemName, const duz::SingleEventData& data) = 0;
};

class GatewaySender : public GatewaysI {
 public:
  // How long fetched queue information is used before it is asked again.
  static constexpr int64_t kQueueInfoLifetimeSec = 600;
  // How long fetched credentials are shared.
  static constexpr int64_t kCredsLifetimeSec = 3000;

  GatewaySender(std::shared_ptr<auth::API> authApi, std::shared_ptr<voduv::API> voduvApi);

  // The two queue-handler slots, filled at start (either may stay empty).
  std::shared_ptr<mqueue::MessageQueueHandler> awsHandler;
  std::shared_ptr<mqueue::MessageQueueHandler> rabbitHandler;

  Result<std::map<int64_t, bool>> ListActiveGateways(const std::string& accountId) override;
  Result<void> SendEventToGateway(const std::string& accountId, const std::string& requester,
                                  const std::string& itemName, const duz::SingleEventData& data) override;

  // Credentials for the gateway-configuration service; concurrent callers
  // for one account and access id share one fetch, and a success is shared
  // for kCredsLifetimeSec. A failure: "failed to obtain a gators access
  // credentials: %s".
  Result<std::string> GetVoduvCredsWithErr(const std::string& accountId, const std::string& accessId);
  // The same, with a failure made fatal for the work that needed them.
  Result<std::string> GetVoduvCreds(const std::string& accountId, const std::string& accessId);
  // The cluster's queue information: usable information is kept for
  // kQueueInfoLifetimeSec; unusable information and fetch errors are not
  // kept.
  Result<voduv::GetGatewayQueueInfoReplyObj> RetrieveGwQueueInfo(const std::string& accountId,
                                                                 const std::string& accessId, int64_t clusterId);
  // Sends a queue body, a second time at once when the first send fails.
  Result<void> SendEventRequestToQueue(const std::string& body, const std::string& accountId,
                                       const std::string& accessId,
                                       const std::optional<voduv::GetGatewayQueueInfoReplyObj>& info);
  // The handler of the information's queue kind ("AWS" or "RABBITMQ",
  // exact), or none.
  std::shared_ptr<mqueue::MessageQueueHandler> GetQueueHandler(
      const std::optional<voduv::GetGatewayQueueInfoReplyObj>& info, const std::string& accountId);

 private:
  Result<void> sendSingleEventRequestToQueue(const std::string& accountId, const std::string& accessId,
                                             const std::string& itemName, const voduv::GetGatewayQueueInfoReplyObj& info,
                                             const duz::SingleEventData& data);

  std::shared_ptr<auth::API> authApi_;
  std::shared_ptr<voduv::API> voduvApi_;
  sdk::internal::LruCache<voduv::GetGatewayQueueInfoReplyObj> queueInfo_;
  sdk::internal::Funnel<std::string> creds_;
};

// Whether the information names a queue (a name or a URL).
bool QueueInfoUsable(const voduv::GetGatewayQueueInfoReplyObj& info);

// The queue body of one event.
Result<std::string> GatewayQueueBody(const duz::SingleEventData& data);

}  // namespace morvelin::gateway_handlers
