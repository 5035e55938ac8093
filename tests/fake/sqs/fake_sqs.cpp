/*
 * Answers SQS query-protocol requests over HTTP from queues held in a map. Start routes requests
 * to handle, which checks the signature, records the action, serves a reply queued by the test if
 * there is one, and otherwise runs the action and builds its XML reply through Ok or Error. The
 * clock, recorded actions, queues and queued reply are shared between handle and the test-facing
 * methods, and mu_ guards them. Visibility is never driven by a timer: each message holds the
 * second from which it can be received, and a receive compares that with the fake's clock.
 */
#include "fake/sqs/fake_sqs.h"

#include <openssl/evp.h>

#include <algorithm>
#include <ctime>

#include "core/urlx.h"
#include "core/uuid.h"
#include "fake/aws_sigv4_check.h"
#include "infra/crypto_ex/bytes.h"
#include "infra/xml/xml.h"

namespace morvelin::fake::sqs {
namespace {

constexpr const char* kXmlns = "http://queue.amazonaws.com/doc/2012-11-05/";

// Builds on Reply::Json for the status and body, then replaces the content type, so the body must
// already be finished XML.
Reply Xml(int status, std::string body) {
  Reply r = Reply::Json(status, std::move(body));
  r.contentType = "text/xml";
  return r;
}

// Escapes the code and message, so callers pass plain text, even text taken from the request. The
// error type is Sender whatever the status, including a 5xx given to FailNext.
Reply Error(int status, const std::string& code, const std::string& message) {
  return Xml(status, "<ErrorResponse xmlns=\"" + std::string(kXmlns) + "\"><Error><Type>Sender</Type><Code>" +
                         xml::Escape(code) + "</Code><Message>" + xml::Escape(message) +
                         "</Message><Detail/></Error><RequestId>fake-request</RequestId></ErrorResponse>");
}

// Inserts the result unescaped because it is markup: callers escape the values inside it. An empty
// result leaves out the Result element altogether, as for DeleteQueue or a receive that found
// nothing.
Reply Ok(const std::string& action, const std::string& result) {
  std::string body = "<" + action + "Response xmlns=\"" + kXmlns + "\">";
  if (!result.empty()) body += "<" + action + "Result>" + result + "</" + action + "Result>";
  body += "<ResponseMetadata><RequestId>fake-request</RequestId></ResponseMetadata></" + action + "Response>";
  return Xml(200, body);
}

Reply NoQueue() {
  return Error(400, "AWS.SimpleQueueService.NonExistentQueue",
               "The specified queue does not exist for this wsdl version.");
}

// The buffer has room for the largest digest OpenSSL produces; n comes back as 16 for MD5, so only
// those bytes are encoded, giving 32 hex digits.
std::string Md5Hex(const std::string& s) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), out, &n, EVP_md5(), nullptr);
  return crypto_ex::HexEncode(crypto_ex::ByteView(out, n));
}

// A missing key and an empty value both give "", so callers that must tell them apart ask
// params.contains first.
std::string First(const urlx::Values& v, const std::string& key) {
  auto it = v.find(key);
  return it == v.end() || it->second.empty() ? std::string() : it->second[0];
}

// A whole decimal number, or none.
std::optional<int64_t> Number(const urlx::Values& v, const std::string& key) {
  const std::string text = First(v, key);
  if (text.empty()) return std::nullopt;
  try {
    size_t used = 0;
    int64_t n = std::stoll(text, &used);
    // stoll stops at the first character that is not a digit: "30s" parses as 30 with used 2
    // against a size of 3, and is refused here. Text without digits, or out of range, throws
    // instead and ends in the catch.
    if (used != text.size()) return std::nullopt;
    return n;
  } catch (...) {
    return std::nullopt;
  }
}

// The queue name of a queue path "/000000000000/<name>".
std::string QueueOfPath(const std::string& path) {
  const std::string prefix = std::string("/") + kAccount + "/";
  if (!path.starts_with(prefix)) return "";
  std::string name = path.substr(prefix.size());
  // A further slash means the path is not a queue's own: "/000000000000/jobs" gives "jobs",
  // "/000000000000/jobs/x" gives "". CreateQueue refuses empty names, so "" never finds a queue.
  return name.find('/') == std::string::npos ? name : "";
}

}  // namespace

// The handler keeps a raw pointer to the object, which stays valid when the unique_ptr is moved to
// the caller, since the object itself does not move. The constructor is private, hence new rather
// than make_unique.
std::unique_ptr<FakeSqs> FakeSqs::Start() {
  std::unique_ptr<FakeSqs> f(new FakeSqs());
  f->server_ = FakeServer::Start();
  if (!f->server_) return nullptr;
  FakeSqs* self = f.get();
  f->server_->Route("*", "/*", [self](const RecordedRequest& r) { return self->handle(r); });
  return f;
}

// The server is stopped before the members go: the queues, actions and queued reply are declared
// after server_ and so are destroyed before it, while the handler uses them. server_ is null when
// Start failed.
FakeSqs::~FakeSqs() {
  if (server_) server_->Stop();
}

std::string FakeSqs::Endpoint() const { return server_->BaseUrl(); }
std::string FakeSqs::QueueUrl(const std::string& name) const {
  return Endpoint() + "/" + kAccount + "/" + name;
}

// A time given to SetNow wins and stands still until changed; otherwise this is the real time plus
// what Advance has added up. It takes mu_, so it must not be called with the lock held.
int64_t FakeSqs::Now() const {
  std::lock_guard lock(mu_);
  return now_ ? *now_ : static_cast<int64_t>(std::time(nullptr)) + offset_;
}
void FakeSqs::SetNow(int64_t unixSeconds) {
  std::lock_guard lock(mu_);
  now_ = unixSeconds;
}
// Moves the pinned time if there is one, else the offset from real time. After SetNow(1000),
// Advance(31) makes Now() 1031.
void FakeSqs::Advance(int64_t seconds) {
  std::lock_guard lock(mu_);
  if (now_) {
    *now_ += seconds;
  } else {
    offset_ += seconds;
  }
}

std::vector<std::string> FakeSqs::Actions() const {
  std::lock_guard lock(mu_);
  return actions_;
}

std::optional<std::vector<FakeMessage>> FakeSqs::Messages(const std::string& queueName) const {
  std::lock_guard lock(mu_);
  auto it = queues_.find(queueName);
  if (it == queues_.end()) return std::nullopt;
  return it->second.messages;
}

// An unknown queue gives an empty map, just like a queue created without attributes; Messages can
// tell the two apart.
std::map<std::string, std::string> FakeSqs::Attributes(const std::string& queueName) const {
  std::lock_guard lock(mu_);
  auto it = queues_.find(queueName);
  return it == queues_.end() ? std::map<std::string, std::string>{} : it->second.attributes;
}

void FakeSqs::FailNext(int status, std::string code, std::string message) { ReplyNext(Error(status, code, message)); }

// There is a single slot: a second call before a request has used the first reply replaces it.
// FailNext ends here too.
void FakeSqs::ReplyNext(Reply reply) {
  std::lock_guard lock(mu_);
  next_ = std::move(reply);
}

Reply FakeSqs::handle(const RecordedRequest& r) {
  // Read before locking, because Now() locks mu_ itself and a std::mutex cannot be locked twice by
  // one thread. The whole request then uses this one time.
  const int64_t now = Now();
  std::lock_guard lock(mu_);
  urlx::Values params;
  const bool presigned = r.method == "GET" && r.query.contains("X-Amz-Signature");
  if (presigned) {
    const std::string url = "http://" + r.Header("Host") + r.target;
    auto values = aws::VerifyPresignedSignature(url, {}, credentials, "sqs");
    const auto scope = values ? aws::Split(First(*values, "X-Amz-Credential"), '/') : std::vector<std::string>{};
    // The credential scope is key/date/region/service/terminator, so a full one has five parts and
    // the region is at index 2.
    if (!values || scope.size() != 5 || scope[2] != region) {
      actions_.push_back("refused: SignatureDoesNotMatch");
      return Error(403, "SignatureDoesNotMatch",
                   "The request signature we calculated does not match the signature you provided.");
    }
    const int64_t signedAt = aws::ParseAmzDate(First(*values, "X-Amz-Date"));
    const auto expires = Number(*values, "X-Amz-Expires");
    // The last second still counts: signed at 1000 with 60 seconds to live, the URL is served at
    // 1060 and refused at 1061.
    if (signedAt < 0 || !expires || now > signedAt + *expires) {
      actions_.push_back("refused: AccessDenied");
      return Error(403, "AccessDenied", "Request has expired");
    }
    params = *values;
  } else {
    const auto signedRegion = aws::SignedRegion(r, credentials, "sqs");
    if (!signedRegion || *signedRegion != region) {
      actions_.push_back("refused: SignatureDoesNotMatch");
      return Error(403, "SignatureDoesNotMatch",
                   "The request signature we calculated does not match the signature you provided.");
    }
    params = urlx::ParseQuery(r.body).value_or(urlx::Values{});
    // A parameter in both the body and the query string takes the query's value.
    for (const auto& [k, v] : r.query) params[k] = v;
  }
  const std::string action = First(params, "Action");
  actions_.push_back(presigned ? action + " (presigned)" : action);
  // Comes after the signature check and the recording, so a refused request does not use up the
  // queued reply, and the request that gets it is still listed. It comes before the other checks,
  // so it answers any action or version.
  if (next_) {
    Reply reply = std::move(*next_);
    next_.reset();
    return reply;
  }
  if (First(params, "Version") != "2012-11-05")
    return Error(400, "MissingParameter", "The request must contain the parameter Version.");
  if (presigned && action != "ReceiveMessage")
    return Error(403, "AccessDenied", "Only ReceiveMessage may be presigned here.");

  if (action == "CreateQueue") {
    const std::string name = First(params, "QueueName");
    if (name.empty()) return Error(400, "MissingParameter", "The request must contain the parameter QueueName.");
    std::map<std::string, std::string> attributes;
    // Numbering starts at 1 and the first gap ends the list: with attributes 1, 2 and 4, the
    // fourth is ignored.
    for (int n = 1; params.contains("Attribute." + std::to_string(n) + ".Name"); ++n)
      attributes[First(params, "Attribute." + std::to_string(n) + ".Name")] =
          First(params, "Attribute." + std::to_string(n) + ".Value");
    auto it = queues_.find(name);
    // Creating a queue again with exactly the same attributes succeeds and keeps its messages; any
    // difference, even one attribute left out, is an error.
    if (it != queues_.end() && it->second.attributes != attributes)
      return Error(400, "QueueAlreadyExists", "A queue already exists with the same name and a different value for attribute(s)");
    if (it == queues_.end()) queues_[name].attributes = attributes;
    return Ok(action, "<QueueUrl>" + xml::Escape(QueueUrl(name)) + "</QueueUrl>");
  }
  if (action == "GetQueueUrl") {
    const std::string name = First(params, "QueueName");
    if (!queues_.contains(name)) return NoQueue();
    return Ok(action, "<QueueUrl>" + xml::Escape(QueueUrl(name)) + "</QueueUrl>");
  }

  // The queue is named by the QueueUrl parameter, else by the path (a
  // presigned URL is the queue's own).
  std::string queueName = QueueOfPath(r.path);
  if (params.contains("QueueUrl")) {
    const std::string url = First(params, "QueueUrl");
    const std::string prefix = Endpoint() + "/";
    // The cut keeps the slash that ends the prefix, since QueueOfPath expects a path starting with
    // one. A URL of another endpoint gives "", and so the reply for a queue that does not exist.
    queueName = url.starts_with(prefix) ? QueueOfPath(url.substr(prefix.size() - 1)) : "";
  }
  auto queue = queues_.find(queueName);
  // Checked before the queue lookup result, so an unknown action is reported as such even when the
  // queue is missing too.
  if (action != "DeleteQueue" && action != "SendMessage" && action != "ReceiveMessage" && action != "DeleteMessage" &&
      action != "ChangeMessageVisibility")
    return Error(400, "InvalidAction", "The action " + action + " is not valid for this endpoint.");
  if (queue == queues_.end()) return NoQueue();
  Queue& q = queue->second;
  // Reads a queue attribute as a number, with the fallback when it is absent or does not parse.
  // The cast gives every return the same type, which a lambda without a declared return type
  // needs.
  auto attribute = [&](const std::string& name, int64_t fallback) {
    auto a = q.attributes.find(name);
    if (a == q.attributes.end()) return fallback;
    try {
      return static_cast<int64_t>(std::stoll(a->second));
    } catch (...) {
      return fallback;
    }
  };

  if (action == "DeleteQueue") {
    // q refers into the erased entry, so nothing may use it after this.
    queues_.erase(queue);
    return Ok(action, "");
  }
  if (action == "SendMessage") {
    const std::string body = First(params, "MessageBody");
    if (body.empty()) return Error(400, "MissingParameter", "The request must contain the parameter MessageBody.");
    int64_t delay = attribute("DelaySeconds", 0);
    if (params.contains("DelaySeconds")) {
      auto d = Number(params, "DelaySeconds");
      if (!d || *d < 0 || *d > 900)
        return Error(400, "InvalidParameterValue", "Value for parameter DelaySeconds is invalid.");
      delay = *d;
    }
    FakeMessage m;
    // value_or evaluates its argument even when a UUID was made, so sequence_ grows with each send
    // as well as each receive. Receipt handle numbers therefore rise but have gaps.
    m.id = NewUUIDv4().value_or("message-" + std::to_string(++sequence_));
    m.body = body;
    m.visibleAt = now + delay;
    q.messages.push_back(m);
    return Ok(action, "<MD5OfMessageBody>" + Md5Hex(body) + "</MD5OfMessageBody><MessageId>" + m.id + "</MessageId>");
  }
  if (action == "ReceiveMessage") {
    int64_t max = 1;
    if (params.contains("MaxNumberOfMessages")) {
      auto n = Number(params, "MaxNumberOfMessages");
      if (!n || *n < 1 || *n > 10)
        return Error(400, "InvalidParameterValue", "Value for parameter MaxNumberOfMessages is invalid.");
      max = *n;
    }
    int64_t visibility = attribute("VisibilityTimeout", 30);
    if (params.contains("VisibilityTimeout")) {
      auto v = Number(params, "VisibilityTimeout");
      if (!v || *v < 0 || *v > 43200)
        return Error(400, "InvalidParameterValue", "Value for parameter VisibilityTimeout is invalid.");
      visibility = *v;
    }
    std::string result;
    for (auto& m : q.messages) {
      if (max == 0) break;
      // A message can be received from visibleAt on: taken at 1000 with a timeout of 30, it is
      // hidden up to 1029 and back at 1030. With a timeout of 0 the next receive gets it again.
      if (m.visibleAt > now) continue;
      --max;
      // A fresh handle on each receive replaces the earlier one, which DeleteMessage and
      // ChangeMessageVisibility then no longer accept.
      m.receiptHandle = "rh-" + std::to_string(++sequence_) + "-" + m.id;
      m.visibleAt = now + visibility;
      ++m.receiveCount;
      result += "<Message><MessageId>" + m.id + "</MessageId><ReceiptHandle>" + xml::Escape(m.receiptHandle) +
                "</ReceiptHandle><MD5OfBody>" + Md5Hex(m.body) + "</MD5OfBody><Body>" + xml::Escape(m.body) +
                "</Body></Message>";
    }
    return Ok(action, result);
  }
  // DeleteMessage and ChangeMessageVisibility take the last receipt handle.
  const std::string handle = First(params, "ReceiptHandle");
  // Messages not yet received have an empty handle, so without the empty check a request lacking
  // ReceiptHandle would match one of them.
  auto m = std::find_if(q.messages.begin(), q.messages.end(),
                        [&](const FakeMessage& x) { return !handle.empty() && x.receiptHandle == handle; });
  if (m == q.messages.end())
    return Error(400, "ReceiptHandleIsInvalid", "The input receipt handle \"" + handle + "\" is not a valid receipt handle.");
  if (action == "DeleteMessage") {
    q.messages.erase(m);
    return Ok(action, "");
  }
  auto v = Number(params, "VisibilityTimeout");
  if (!v || *v < 0 || *v > 43200)
    return Error(400, "InvalidParameterValue", "Value for parameter VisibilityTimeout is invalid.");
  // Counted from now, not added to the time left; 0 makes the message visible at once. The receipt
  // handle stays valid until the next receive.
  m->visibleAt = now + *v;
  return Ok(action, "");
}

}  // namespace morvelin::fake::sqs
