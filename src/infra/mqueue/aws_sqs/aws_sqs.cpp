#include "infra/mqueue/aws_sqs/aws_sqs.h"

#include <ctime>
#include <utility>

#include "core/json.h"
#include "core/strconv.h"
#include "core/url.h"
#include "core/urlx.h"
#include "infra/metrics/slow_request.h"
#include "infra/xml/xml.h"

namespace morvelin::mqueue::aws_sqs {
namespace {

constexpr const char* kVersion = "2012-11-05";
constexpr int64_t kAccessSeconds = 15 * 60;

std::string EndpointOf(const AwsConfig& cfg) {
  if (!cfg.BaseEndpoint.empty()) return cfg.BaseEndpoint;
  const std::string suffix = cfg.Region.starts_with("cn-") ? ".amazonaws.com.cn" : ".amazonaws.com";
  return "https://sqs." + cfg.Region + suffix;
}

// The endpoint with a path, so that every call posts to "/" at least.
std::string RootOf(const AwsConfig& cfg) {
  std::string url = EndpointOf(cfg);
  const size_t scheme = url.find("://");
  const size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (path == std::string::npos) url += "/";
  return url;
}

Result<aws_sigv4::Credentials> CredentialsOf(const AwsConfig& cfg, const Context& ctx) {
  if (!cfg.Credentials) return Fail("no credentials provider is configured");
  return cfg.Credentials(ctx.Cancel());
}

Error NotSupported() { return ProgrammingError("function is not supported"); }

// The first child of `e` with this name, or of its result element.
const xml::Element* ResultOf(const xml::Element& doc, const std::string& action) {
  return doc.Child(action + "Result");
}

}  // namespace

Option WithReceiveMessageConfig(ReceiveMessageConfig receiveConfig) {
  return [receiveConfig](Config& c) { c.receiveCfg = receiveConfig; };
}

Option WithClockForTests(std::function<std::chrono::steady_clock::time_point()> now) {
  return [now = std::move(now)](Config& c) { c.now = now; };
}

// ---- the SQS client ----------------------------------------------------------

Client::Client(AwsConfig cfg) : cfg_(std::move(cfg)), http_(std::make_shared<http_ex::HttpClient>(cfg_.HTTPOptions)) {}

Result<std::string> Client::call(const Context& ctx, const std::string& action,
                                 std::vector<std::pair<std::string, std::string>> params) {
  urlx::Values form{{"Action", {action}}, {"Version", {kVersion}}};
  for (auto& [k, v] : params) form[k] = {std::move(v)};
  auto creds = CredentialsOf(cfg_, ctx);
  if (!creds) return Fail(Wrapf(creds.error(), "operation error SQS: {}, failed to retrieve credentials: {}", action));
  aws_sigv4::Request r;
  r.method = "POST";
  r.url = RootOf(cfg_);
  r.body = urlx::Encode(form);
  r.headers["Content-Type"] = {"application/x-www-form-urlencoded; charset=utf-8"};
  MORVELIN_TRY_VOID(aws_sigv4::SignV4(r, *creds, cfg_.Region, "sqs", static_cast<int64_t>(std::time(nullptr))));
  auto resp = http_->Do(ctx.Cancel(), aws_sigv4::ToHttpRequest(std::move(r)));
  if (!resp) return Fail(Wrapf(resp.error(), "operation error SQS: {}, {}", action));
  if (resp->bodyError)
    return Fail(Wrapf(*resp->bodyError, "operation error SQS: {}, failed to read response: {}", action));
  auto doc = xml::Parse(resp->body);
  if (resp->status != 200) {
    std::string code, message;
    if (doc) {
      const xml::Element* err = doc->name == "Error" ? &*doc : doc->Child("Error");
      if (err) code = err->ChildText("Code"), message = err->ChildText("Message");
    }
    return Fail("operation error SQS: {}, https response error StatusCode: {}, api error {}: {}", action, resp->status,
                code, message);
  }
  if (!doc) return Fail(Wrapf(doc.error(), "operation error SQS: {}, failed to decode response: {}", action));
  if (doc->name != action + "Response")
    return Fail("operation error SQS: {}, failed to decode response: unexpected element <{}>", action, doc->name);
  return resp->body;
}

namespace {
Result<xml::Element> ParseOk(const std::string& body) { return xml::Parse(body); }
}  // namespace

Result<std::string> Client::CreateQueue(const Context& ctx, const std::string& name,
                                        const std::map<std::string, std::string>& attributes) {
  std::vector<std::pair<std::string, std::string>> params{{"QueueName", name}};
  int n = 0;
  for (const auto& [k, v] : attributes) {
    ++n;
    params.emplace_back("Attribute." + std::to_string(n) + ".Name", k);
    params.emplace_back("Attribute." + std::to_string(n) + ".Value", v);
  }
  MORVELIN_TRY(body, call(ctx, "CreateQueue", std::move(params)));
  MORVELIN_TRY(doc, ParseOk(body));
  const xml::Element* result = ResultOf(doc, "CreateQueue");
  return result ? result->ChildText("QueueUrl") : std::string();
}

Result<void> Client::DeleteQueue(const Context& ctx, const std::string& queueURL) {
  MORVELIN_TRY(body, call(ctx, "DeleteQueue", {{"QueueUrl", queueURL}}));
  (void)body;
  return {};
}

Result<std::string> Client::GetQueueUrl(const Context& ctx, const std::string& name) {
  MORVELIN_TRY(body, call(ctx, "GetQueueUrl", {{"QueueName", name}}));
  MORVELIN_TRY(doc, ParseOk(body));
  const xml::Element* result = ResultOf(doc, "GetQueueUrl");
  return result ? result->ChildText("QueueUrl") : std::string();
}

Result<std::string> Client::SendMessage(const Context& ctx, const std::string& queueURL, const std::string& body,
                                        int32_t delaySeconds) {
  MORVELIN_TRY(reply, call(ctx, "SendMessage",
                           {{"QueueUrl", queueURL}, {"MessageBody", body}, {"DelaySeconds", std::to_string(delaySeconds)}}));
  MORVELIN_TRY(doc, ParseOk(reply));
  const xml::Element* result = ResultOf(doc, "SendMessage");
  return result ? result->ChildText("MessageId") : std::string();
}

Result<std::vector<ReceivedMessage>> Client::ReceiveMessage(const Context& ctx, const std::string& queueURL,
                                                            const ReceiveMessageConfig& cfg) {
  MORVELIN_TRY(reply, call(ctx, "ReceiveMessage",
                           {{"QueueUrl", queueURL},
                            {"MaxNumberOfMessages", std::to_string(cfg.MaxNumberOfMessages)},
                            {"VisibilityTimeout", std::to_string(cfg.VisibilityTimeout)},
                            {"WaitTimeSeconds", std::to_string(cfg.WaitTimeSeconds)}}));
  MORVELIN_TRY(doc, ParseOk(reply));
  std::vector<ReceivedMessage> out;
  const xml::Element* result = ResultOf(doc, "ReceiveMessage");
  if (result == nullptr) return out;
  for (const xml::Element* m : result->Children("Message"))
    out.push_back({m->ChildText("Body"), m->ChildText("MessageId"), m->ChildText("ReceiptHandle")});
  return out;
}

Result<void> Client::DeleteMessage(const Context& ctx, const std::string& queueURL, const std::string& receiptHandle) {
  MORVELIN_TRY(body, call(ctx, "DeleteMessage", {{"QueueUrl", queueURL}, {"ReceiptHandle", receiptHandle}}));
  (void)body;
  return {};
}

Result<void> Client::ChangeMessageVisibility(const Context& ctx, const std::string& queueURL,
                                             const std::string& receiptHandle, int32_t visibilityTimeout) {
  MORVELIN_TRY(body, call(ctx, "ChangeMessageVisibility",
                          {{"QueueUrl", queueURL},
                           {"ReceiptHandle", receiptHandle},
                           {"VisibilityTimeout", std::to_string(visibilityTimeout)}}));
  (void)body;
  return {};
}

// ---- the queue ---------------------------------------------------------------

MessageQueueImpl::MessageQueueImpl(Config config, AwsConfig awsConfig)
    : config_(std::move(config)),
      awsConfig_(std::move(awsConfig)),
      sqsClient_(std::make_shared<Client>(awsConfig_)) {}

std::shared_ptr<MessageQueue> NewMessageQueue(AwsConfig awsConfig, const std::vector<Option>& options) {
  Config config;
  for (const auto& opt : options)
    if (opt) opt(config);
  return std::make_shared<MessageQueueImpl>(std::move(config), std::move(awsConfig));
}

std::any MessageQueueImpl::GetClient() { return sqsClient_; }

Result<void> MessageQueueImpl::Close(const std::string&) { return std::unexpected(NotSupported()); }
Result<void> MessageQueueImpl::Destroy() { return std::unexpected(NotSupported()); }
Result<QueueInfo> MessageQueueImpl::GetQueueStat(const Context&, const std::string&) {
  return std::unexpected(NotSupported());
}
Result<Broadcast> MessageQueueImpl::ReceiveMessageStream(const Context&, const QueueRecord&, ProcessMessages) {
  return std::unexpected(NotSupported());
}

Result<std::string> MessageQueueImpl::CreateQueue(const Context& ctx, const QueueRecord& declare) {
  const auto* req = declare.As<QueueRequest>();
  if (req == nullptr)
    return std::unexpected(ProgrammingError("Casting Error: expected QueueRequest struct, got " + declare.TypeName()));
  return sqsClient_->CreateQueue(ctx, req->QueueName, req->Attributes);
}

Result<void> MessageQueueImpl::DeleteQueue(const Context& ctx, const std::string& queue) {
  return sqsClient_->DeleteQueue(ctx, queue);
}

Result<std::string> MessageQueueImpl::GetQueueUrl(const Context& ctx, const std::string& queue) {
  return sqsClient_->GetQueueUrl(ctx, queue);
}

Result<std::string> MessageQueueImpl::SendMessage(const Context& ctx, const std::string& queue,
                                                  const QueueRecord& message) {
  const auto* body = message.As<std::string>();
  if (body == nullptr)
    return std::unexpected(ProgrammingError("Casting Error: expected string message, got " + message.TypeName()));
  const auto start = config_.now();
  MORVELIN_TRY(id, sqsClient_->SendMessage(ctx, queue, *body, config_.sendCfg.DelaySeconds));
  metrics::PrintIfSlowAfter(metrics::ContextWithOperation(ctx, "send message"), config_.now() - start, queue);
  return id;
}

Result<std::vector<Message>> MessageQueueImpl::ReceiveMessage(const Context& ctx, const std::string& queue) {
  const auto start = config_.now();
  MORVELIN_TRY(received, sqsClient_->ReceiveMessage(ctx, queue, config_.receiveCfg));
  metrics::PrintIfSlowAfter(metrics::ContextWithOperation(ctx, "receive messages"), config_.now() - start, queue);
  std::vector<Message> out;
  out.reserve(received.size());
  for (auto& m : received) out.push_back(Message{std::move(m.Body), std::move(m.MessageId), std::move(m.ReceiptHandle)});
  return out;
}

Result<void> MessageQueueImpl::DeleteMessage(const Context& ctx, const std::string& queue,
                                             const std::string& receiptHandle) {
  return sqsClient_->DeleteMessage(ctx, queue, receiptHandle);
}

Result<void> MessageQueueImpl::PutMessageAside(const Context& ctx, const std::string& queue,
                                               const std::string& receiptHandle, int64_t seconds) {
  return sqsClient_->ChangeMessageVisibility(ctx, queue, receiptHandle, static_cast<int32_t>(seconds));
}

Result<std::string> MessageQueueImpl::GetReceiveMessageAccess(const Context& ctx, const QueueRecord& request) {
  const auto* access = request.As<MessageAccess>();
  if (access == nullptr) return Fail("casting Error: expected MessageAccess struct");
  ReceiveMessageInput input;
  input.QueueUrl = access->QueueURL;
  input.MaxNumberOfMessages = config_.receiveCfg.MaxNumberOfMessages;
  input.VisibilityTimeout = config_.receiveCfg.VisibilityTimeout;
  input.WaitTimeSeconds = static_cast<int32_t>(access->WaitTimeSeconds);
  const int64_t signingTime = static_cast<int64_t>(std::time(nullptr));
  const AwsConfig copy = awsConfig_;
  MORVELIN_TRY(url, PresignSQSReceiveMessage(ctx, input, signingTime, kAccessSeconds, copy));
  ReceiveMessageAccess grant;
  grant.SignRequest = urlx::Base64StdEncode(url);
  grant.Expiration = signingTime + kAccessSeconds;
  grant.MQType = std::string(kAWS);
  return json::Marshal(grant);
}

// ---- presigning ----------------------------------------------------------------

namespace {

// The URL with its query rewritten in sorted key order, each key and value
// percent-encoded.
std::string SortedQueryURL(const std::string& url) {
  const size_t q = url.find('?');
  if (q == std::string::npos) return url;
  auto values = urlx::ParseQuery(url.substr(q + 1));
  if (!values) return url;
  std::string query;
  for (const auto& [k, vs] : *values)
    for (const auto& v : vs) {
      if (!query.empty()) query += '&';
      query += aws_sigv4::UriEncode(k, false) + "=" + aws_sigv4::UriEncode(v, false);
    }
  return url.substr(0, q) + "?" + query;
}

}  // namespace

Result<std::string> PresignSQSReceiveMessage(const Context& ctx, const ReceiveMessageInput& input,
                                             int64_t signingTime, int64_t expires, const AwsConfig& awsConfig) {
  const std::string raw = input.QueueUrl.value_or("");
  auto parsed = URL::Parse(raw);
  if (!parsed) return Fail(Wrapf(parsed.error(), "invalid queue URL: {}"));
  // A URL without a scheme and a host cannot be fetched by its holder.
  if (parsed->Scheme.empty() || parsed->Host.empty())
    return Fail("invalid queue URL: parse {}: no scheme or host", strconv::Quote(raw));
  auto values = urlx::ParseQuery(parsed->RawQuery);
  if (!values) return Fail(Wrapf(values.error(), "invalid queue URL: {}"));
  urlx::Values query = *values;
  query["Action"] = {"ReceiveMessage"};
  query["Version"] = {kVersion};
  if (input.MaxNumberOfMessages != 0) query["MaxNumberOfMessages"] = {std::to_string(input.MaxNumberOfMessages)};
  if (input.VisibilityTimeout != 0) query["VisibilityTimeout"] = {std::to_string(input.VisibilityTimeout)};
  if (input.WaitTimeSeconds != 0) query["WaitTimeSeconds"] = {std::to_string(input.WaitTimeSeconds)};
  for (size_t n = 0; n < input.MessageAttributeNames.size(); ++n)
    query["MessageAttributeName." + std::to_string(n + 1)] = {input.MessageAttributeNames[n]};
  // One value per key, keys in order.
  std::string encoded;
  for (auto& [k, vs] : query) {
    if (vs.empty()) continue;
    if (!encoded.empty()) encoded += '&';
    encoded += aws_sigv4::UriEncode(k, false) + "=" + aws_sigv4::UriEncode(vs.front(), false);
  }
  aws_sigv4::Request r;
  r.method = "GET";
  URL target = *parsed;
  target.RawQuery = encoded;
  target.Fragment.clear();
  r.url = target.String();
  auto creds = CredentialsOf(awsConfig, ctx);
  if (!creds) return Fail(Wrapf(creds.error(), "failed to retrieve creds: {}"));
  auto signedURL = aws_sigv4::PresignV4(r, *creds, awsConfig.Region, "sqs", signingTime, expires);
  if (!signedURL) return Fail(Wrapf(signedURL.error(), "failed to sign request: {}"));
  return SortedQueryURL(*signedURL);
}

}  // namespace morvelin::mqueue::aws_sqs
