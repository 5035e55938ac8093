/*
 * Indexes log entries in Elasticsearch one document at a time. The factory picks the address and
 * credentials, makes sure the index exists and starts a hook with one sender thread. Fire
 * serialises an entry into a bounded queue, and Loop takes documents from its front and posts them
 * outside the lock. One mutex and one condition variable serve Fire, Loop and stop(), which drains
 * the queue within the close limit, then aborts the request in flight and joins the thread.
 */
#include "log_forwarding/sinks/elasticsearch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "core/thread_start.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "log_forwarding/sinks/batcher.h"

namespace morvelin::log {
namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Upper(std::string_view v) {
  std::string s(v);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Result<std::string> CloudIDAddress(const std::string& cloudID) {
  auto colon = cloudID.find(':');
  std::string encoded = colon == std::string::npos ? cloudID : cloudID.substr(colon + 1);
  MORVELIN_TRY(decoded, urlx::Base64StdDecode(encoded));
  auto d1 = decoded.find('$');
  if (d1 == std::string::npos) return Fail("unexpected format of cloud id: {}", cloudID);
  auto d2 = decoded.find('$', d1 + 1);
  std::string host = decoded.substr(0, d1);
  std::string es = decoded.substr(d1 + 1, d2 == std::string::npos ? std::string::npos : d2 - d1 - 1);
  return fmt::format("https://{}.{}", es, host);
}

struct Client {
  std::string base;
  std::vector<std::pair<std::string, std::string>> auth;
  std::unique_ptr<http_ex::HttpClient> http;
  ElasticsearchLimits limits;

  // One request, ended by `ctx` or at the request limit, whichever is first.
  Result<http_ex::HttpResponse> Do(const http_ex::CancelContext& ctx, std::string what, std::string method,
                                   const std::string& path, std::string body = "") {
    http_ex::HttpRequest req;
    req.method = std::move(method);
    req.url = base + path;
    // A copy, so the content type added below doesn't pile up in the shared auth headers.
    req.headers = auth;
    if (!body.empty()) req.headers.emplace_back("Content-Type", "application/json");
    req.body = std::move(body);
    http_ex::CallLimit limit(ctx, std::move(what), limits.request);
    auto resp = http->Do(limit.Context(), req);
    if (!resp) return Fail(limit.Explain(resp.error()));
    // The headers can arrive in time and the body not; the body error is then replaced by one that
    // names the time-out.
    if (resp->bodyError && limit.TimedOut()) resp->bodyError = limit.TimedOutError();
    return resp;
  }
};

class ElasticHook : public Hook {
 public:
  ElasticHook(std::shared_ptr<Client> c, std::string index)
      : c_(std::move(c)),
        index_(std::move(index)),
        drops_("elasticsearch", std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::nanoseconds(c_->limits.report.ns))) {
    // Started in the constructor body, when every member exists, because Loop uses them at once.
    // If no thread is granted, the hook is still destructible: the queue is empty, so stop() has
    // nothing to wait for.
    auto t = StartThread<std::jthread>([this](std::stop_token st) { Loop(st); });
    if (t) sender_ = std::move(*t);
    else refused_ = std::move(t.error());
  }
  // Empty while the hook has its sender; else why the system granted none.
  const std::string& Refused() const { return refused_; }
  ~ElasticHook() override { (void)stop(); }
  std::vector<Level> Levels() const override { return LevelsUpTo(Level::Info); }
  Result<void> Fire(Entry& e) override {
    AnyMap doc{{"host", Any::Of(MachineHostName())},
               {"@timestamp", Any::Of(e.time.UTC().FormatRFC3339Nano())},
               {"message", Any::Of(e.message)},
               {"data", Any::Of(e.data)},
               {"level", Any::Of(Upper(LevelText(e.level)))}};
    // Serialised before the lock is taken, so a large entry doesn't hold up the sender or other
    // logging threads.
    auto body = json::Marshal(doc);
    if (!body) return Fail(body.error());
    std::lock_guard lk(mu_);
    // Entries that come after closing are discarded and still count as success for the caller.
    if (cancelled_) return {};
    // Full: the oldest entry makes room, so the newest are the ones kept.
    if (queue_.size() >= std::max<size_t>(c_->limits.maxQueued, 1)) {
      queue_.pop_front();
      drops_.Count(1, fmt::format("{} entries were already waiting to be sent", c_->limits.maxQueued));
    }
    queue_.push_back(std::move(*body));
    cv_.notify_all();
    return {};
  }
  Result<void> Cancel() { return stop(); }

 private:
  // Takes no more entries and gives the sender the close limit to send
  // those already taken; then the request in flight is ended and what is
  // left is dropped, so that a node that stopped answering cannot hold the
  // caller.
  Result<void> stop() {
    size_t dropped = 0;
    {
      std::unique_lock lk(mu_);
      // Makes a repeated call harmless, as when the destructor runs after Cancel.
      if (stopped_) return {};
      stopped_ = cancelled_ = true;
      cv_.notify_all();
      const auto wait = std::chrono::nanoseconds(c_->limits.close.ns);
      // The queue alone isn't proof of completion: the document being sent has already left it,
      // hence sending_. On a time-out with three waiting and one in flight, four are reported as
      // dropped.
      if (!cv_.wait_for(lk, wait, [&] { return queue_.empty() && !sending_; })) {
        dropped = queue_.size() + (sending_ ? 1 : 0);
        // Cleared before the abort, so that Loop finds nothing more to send when its request ends,
        // and returns.
        queue_.clear();
      }
    }
    abort_.request_stop();
    // Joins the thread. This must happen without mu_, which Loop takes again after its request;
    // holding it here would deadlock.
    sender_ = {};
    drops_.Tell();
    if (dropped > 0) {
      return Fail("elasticsearch: {} entries still being sent after {} were dropped", dropped,
                  c_->limits.close.String());
    }
    return {};
  }

  // Ignores the thread's own stop token: the loop ends only when cancelled_ is set and the queue
  // is empty, so closing first lets the waiting entries go out. Requests are interrupted
  // separately, through abort_.
  void Loop(std::stop_token) {
    const auto ctx = http_ex::CancelContext::Background().WithStop(abort_.get_token());
    std::unique_lock lk(mu_);
    while (true) {
      cv_.wait(lk, [&] { return cancelled_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::string doc = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop, so stop() can't see an empty queue while a document is
      // unaccounted for.
      sending_ = true;
      lk.unlock();
      // Failures are not reported.
      (void)c_->Do(ctx, "elasticsearch index request", "POST", "/" + index_ + "/_doc", std::move(doc));
      // The drops of the meantime, told outside the lock that Fire takes.
      drops_.TellIfDue();
      lk.lock();
      sending_ = false;
      // Wakes stop(), which may be waiting for this document to finish.
      cv_.notify_all();
    }
  }

  std::shared_ptr<Client> c_;
  std::string index_;
  // Guards queue_, cancelled_, stopped_ and sending_.
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  DropTally drops_;
  bool cancelled_ = false;
  bool stopped_ = false;
  bool sending_ = false;
  std::stop_source abort_;
  std::jthread sender_;
  std::string refused_;
};

}  // namespace

Result<TargetLogger> NewElasticsearch(const std::string& nodes, const std::string& cloudID, const std::string& apiKey,
                                      const std::string& user, const std::string& password, const std::string& index,
                                      const std::optional<TlsConfiguration>& tls,
                                      const ElasticsearchLimits& limits) {
  auto c = std::make_shared<Client>();
  c->limits = limits;
  if (!nodes.empty()) {
    c->base = nodes.substr(0, nodes.find(','));
  } else if (!cloudID.empty()) {
    MORVELIN_TRY(addr, CloudIDAddress(cloudID));
    c->base = addr;
  } else {
    c->base = "http://localhost:9200";
  }
  while (!c->base.empty() && c->base.back() == '/') c->base.pop_back();
  // An API key takes precedence; user and password are then ignored.
  if (!apiKey.empty()) {
    c->auth.emplace_back("Authorization", "ApiKey " + apiKey);
  } else if (!user.empty() || !password.empty()) {
    c->auth.emplace_back("Authorization", "Basic " + urlx::Base64StdEncode(user + ":" + password));
  }
  http_ex::ClientOptions opts;
  if (tls && tls->EnableTLS && !tls->TlsCertificate.empty()) {
    opts.tls.rootsPem = tls->TlsCertificate;
    // A configured certificate replaces the system's roots instead of adding to them.
    opts.tls.systemRoots = false;
  }
  c->http = std::make_unique<http_ex::HttpClient>(opts);
  std::string idx = Lower(index);
  const auto ctx = http_ex::CancelContext::Background();
  // Runs on the caller's thread, so construction can block for up to two request limits, about a
  // minute by default, if the index must also be created.
  MORVELIN_TRY(exists, c->Do(ctx, "elasticsearch index check", "HEAD", "/" + idx));
  if (exists.status == 404) {
    auto created = c->Do(ctx, "elasticsearch index creation", "PUT", "/" + idx);
    if (!created || created->status > 299) return Fail("cannot create index");
  }
  auto hook = std::make_shared<ElasticHook>(c, idx);
  if (!hook->Refused().empty()) return Fail("elasticsearch: {}", hook->Refused());
  // The closer keeps the hook alive on its own; if it is never called, the last release of the
  // hook runs the same stop() from the destructor.
  CloseTargetFunc closer = [hook] { return hook->Cancel(); };
  return TargetLogger{NewHookedLogger(std::make_shared<hookWrapper>(hook)), closer};
}

}  // namespace morvelin::log
