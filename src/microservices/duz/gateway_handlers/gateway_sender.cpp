/*
 * Delivers one event to a gateway cluster: it obtains credentials, looks up the cluster's queue,
 * encodes the event and sends it through the handler for that queue's kind. Credentials and queue
 * information are shared between calls, so a burst of events for one account costs few requests. A
 * credentials failure is marked fatal and handed up with that mark; other failures come back as
 * plain errors. awsHandler and rabbitHandler must be filled before a send that needs them, or that
 * send fails.
 */
#include "microservices/duz/gateway_handlers/gateway_sender.h"

#include "core/json.h"
#include "core/urlx.h"
#include "infra/log/log.h"
#include "infra/metrics/slow_request.h"
#include "infra/mqueue/mqueue.h"
#include "infra/utils/fatal_error.h"

namespace morvelin::gateway_handlers {
namespace {

constexpr std::string_view kTimedServices = "timedservices";
constexpr size_t kQueueInfoEntries = 10000;

}  // namespace

bool QueueInfoUsable(const voduv::GetGatewayQueueInfoReplyObj& info) {
  return !info.MessageQueueInfo.QueueName.empty() || !info.MessageQueueInfo.QueueURL.empty();
}

// The event's JSON goes in as a string, so it is encoded twice: an event {"a":1} would become
// {"body":"{\"a\":1}", ...} before the Base64 step. A reader has to parse the message first and
// then its body.
Result<std::string> GatewayQueueBody(const duz::SingleEventData& data) {
  MORVELIN_TRY(eventJson, json::Marshal(data));
  mqueue::GatewayMessage message;
  message.Body = Any::Of(eventJson);
  message.MessageType = std::string(kNotificationForwarderMessage);
  MORVELIN_TRY(messageJson, json::Marshal(message));
  return urlx::Base64StdEncode(messageJson);
}

GatewaySender::GatewaySender(std::shared_ptr<auth::API> authApi, std::shared_ptr<voduv::API> voduvApi)
    : authApi_(std::move(authApi)),
      voduvApi_(std::move(voduvApi)),
      queueInfo_(kQueueInfoEntries, Seconds(kQueueInfoLifetimeSec)),
      creds_(Seconds(kCredsLifetimeSec), Seconds(60)) {}

Result<std::string> GatewaySender::GetVoduvCredsWithErr(const std::string& accountId, const std::string& accessId) {
  // The lambda runs when no shared value for this account and access id is at hand. A failed fetch
  // is not kept, so the next call asks again.
  auto creds = creds_.Execute(accountId + accessId, [&]() -> Result<std::string> {
    auth::VoduvAccessCredsReqParams p;
    p.AccountId = accountId;
    p.AccessId = accessId;
    auto reply = authApi_->VoduvGenerateAccessCredentials(p, 0);
    if (!reply) {
      // Written on failure; a successful fetch logs nothing here.
      log::Infof("Generated creds for duz call to voduv. Account Id: {}, accessId {} Error: {}", accountId, accessId,
                 reply.error().Message());
      return Fail(reply.error());
    }
    return reply->Credentials;
  });
  if (!creds) return Fail(Wrapf(creds.error(), "failed to obtain a gators access credentials: {}"));
  return creds;
}

Result<std::string> GatewaySender::GetVoduvCreds(const std::string& accountId, const std::string& accessId) {
  auto creds = GetVoduvCredsWithErr(accountId, accessId);
  // The new error shows a fixed text in place of the cause, so the log line of the failed fetch is
  // where to look for the reason.
  if (!creds) return Fail(utils::NewFatalError(creds.error(), "failed to obtain a Gators access credentials"));
  return creds;
}

Result<std::map<int64_t, bool>> GatewaySender::ListActiveGateways(const std::string& accountId) {
  MORVELIN_TRY(creds, GetVoduvCreds(accountId, std::string(kTimedServices)));
  auto reply = voduvApi_->ListActiveGateways(creds, accountId);
  // Built from the text alone, so a failed listing is not fatal, unlike missing credentials above.
  if (!reply) return Fail("failed to list gateways. error: {}", reply.error().Message());
  return reply->GatewaysIds;
}

Result<voduv::GetGatewayQueueInfoReplyObj> GatewaySender::RetrieveGwQueueInfo(const std::string& accountId,
                                                                              const std::string& accessId,
                                                                              int64_t clusterId) {
  const std::string key = fmt::format("{}-{}-{}", accountId, accessId, clusterId);
  // A hit is served before credentials are asked for, so a cached cluster can be used even while
  // the credentials service is down.
  if (auto hit = queueInfo_.Get(key)) return *hit;
  MORVELIN_TRY(creds, GetVoduvCreds(accountId, accessId));
  MORVELIN_TRY(info, voduvApi_->DUZGetGatewayMessageQueueInfoByClusterId(creds, clusterId));
  // Only information that names a queue is kept: a cluster whose queue is
  // not set up yet is asked again on its next event.
  if (QueueInfoUsable(info)) queueInfo_.Set(key, info);
  return info;
}

Result<void> GatewaySender::SendEventToGateway(const std::string& accountId, const std::string& requester,
                                               const std::string& itemName, const duz::SingleEventData& data) {
  auto info = RetrieveGwQueueInfo(accountId, requester, data.Forwarder.GatewayClusterId);
  if (!info) {
    // A fatal error goes back as it is, so callers still recognise it and see its own message.
    if (utils::IsFatalError(info.error())) return Fail(info.error());
    return Fail(Error(fmt::format("[SendEventToGateway]: unable to get gateway message queue, error: {}, {}",
                                  info.error().Message(), requester),
                      info.error()));
  }
  // Because of this check, the similar one in GetQueueHandler matters for those who call
  // SendEventRequestToQueue directly.
  if (!QueueInfoUsable(*info)) {
    return Fail("[SendEventToGateway]: unable to get gateway message queue {}. No actions will be done", requester);
  }
  return sendSingleEventRequestToQueue(accountId, requester, itemName, *info, data);
}

Result<void> GatewaySender::sendSingleEventRequestToQueue(const std::string& accountId, const std::string& accessId,
                                                          const std::string& itemName,
                                                          const voduv::GetGatewayQueueInfoReplyObj& info,
                                                          const duz::SingleEventData& data) {
  MORVELIN_TRY(body, GatewayQueueBody(data));
  auto sent = SendEventRequestToQueue(body, accountId, accessId, info);
  if (!sent) {
    return Fail(Wrapf(sent.error(),
                      "[sendSingleEventRequestToQueue]: Failed to set message to queue, accountId={}, itemName={}, "
                      "error={}",
                      accountId, itemName));
  }
  // With a queue known by its URL alone, the queue name in this line is empty.
  log::Infof("User event {} was sent successfully to queue {}. AccountID: {}, AccessId: {}, item name: {}",
             data.Event.EventType, info.MessageQueueInfo.QueueName, accountId, accessId, itemName);
  return {};
}

Result<void> GatewaySender::SendEventRequestToQueue(const std::string& body, const std::string& accountId,
                                                    const std::string& accessId,
                                                    const std::optional<voduv::GetGatewayQueueInfoReplyObj>& info) {
  auto handler = GetQueueHandler(info, accountId);
  // GetQueueHandler has already logged the exact reason; the result carries a general text.
  if (!handler) return Fail("unable to get queue info for the event forwarder");
  const auto ctx = metrics::ContextWithFlow(context::Background(), "event request");
  // info holds a value here, since GetQueueHandler returns null without one.
  const auto& q = info->MessageQueueInfo;
  // Two tries with no pause between them, so the worst case is two failed sends before the error
  // returns.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (handler->SendMessage(ctx, q.QueueURL, q.QueueName, "", body, 0, true, "userNotify")) return {};
  }
  return Fail("failed to send message under account ID [{}] access ID [{}] to queue {} for event forwarder", accountId,
              accessId, q.QueueName);
}

std::shared_ptr<mqueue::MessageQueueHandler> GatewaySender::GetQueueHandler(
    const std::optional<voduv::GetGatewayQueueInfoReplyObj>& info, const std::string& accountId) {
  if (!info || !QueueInfoUsable(*info)) {
    log::Warnf("[GetQueueHandler]: request queue with no gwQueueInfo, accountId={}.", accountId);
    return nullptr;
  }
  const std::string& kind = info->MessageQueueInfo.MQType;
  std::shared_ptr<mqueue::MessageQueueHandler> handler;
  // The comparison is exact: "aws" matches neither kind and ends in the error branch.
  if (kind == mqueue::kAWS) {
    handler = awsHandler;
  } else if (kind == mqueue::kRabbitMQ) {
    handler = rabbitHandler;
  } else {
    log::Errorf("[GetQueueHandler]: request queue is not supported, queue type requested={}. cluster id {}", kind,
                info->ClusterId);
    return nullptr;
  }
  // An empty slot is logged and then returned as null, which the caller turns into an error.
  if (!handler) {
    log::Warnf("[GetQueueHandler]: gateway queue handler was not initialized, queue type={}, cluster id {}, "
               "accountId={}.",
               kind, info->ClusterId, accountId);
  }
  return handler;
}

}  // namespace morvelin::gateway_handlers
