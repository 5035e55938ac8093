#include "log_forwarding/sinks/elasticsearch.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::log {
namespace {

std::string Lower(std::string s) {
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

  Result<http_ex::HttpResponse> Do(std::string method, const std::string& path, std::string body = "") {
    http_ex::HttpRequest req;
    req.method = std::move(method);
    req.url = base + path;
    req.headers = auth;
    if (!body.empty()) req.headers.emplace_back("Content-Type", "application/json");
    req.body = std::move(body);
    return http->Do(http_ex::CancelContext::Background(), req);
  }
};

class ElasticHook : public Hook {
 public:
  ElasticHook(std::shared_ptr<Client> c, std::string index) : c_(std::move(c)), index_(std::move(index)) {
    sender_ = std::jthread([this](std::stop_token st) { Loop(st); });
  }
  ~ElasticHook() override { stop(); }
  std::vector<Level> Levels() const override { return LevelsUpTo(Level::Info); }
  Result<void> Fire(Entry& e) override {
    AnyMap doc{{"host", Any::Of(MachineHostName())},
               {"@timestamp", Any::Of(e.time.UTC().FormatRFC3339Nano())},
               {"message", Any::Of(e.message)},
               {"data", Any::Of(e.data)},
               {"level", Any::Of(Upper(LevelText(e.level)))}};
    auto body = json::Marshal(doc);
    if (!body) return Fail(body.error());
    std::lock_guard lk(mu_);
    if (cancelled_) return {};
    queue_.push_back(std::move(*body));
    cv_.notify_all();
    return {};
  }
  Result<void> Cancel() {
    stop();
    return {};
  }

 private:
  // Sends what is queued, then ends the sender.
  void stop() {
    {
      std::lock_guard lk(mu_);
      cancelled_ = true;
    }
    cv_.notify_all();
    sender_ = {};
  }

  void Loop(std::stop_token st) {
    std::unique_lock lk(mu_);
    while (true) {
      cv_.wait(lk, [&] { return cancelled_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::string doc = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      (void)c_->Do("POST", "/" + index_ + "/_doc", std::move(doc));  // failures are not reported
      lk.lock();
    }
  }

  std::shared_ptr<Client> c_;
  std::string index_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool cancelled_ = false;
  std::jthread sender_;
};

}  // namespace

Result<TargetLogger> NewElasticsearch(const std::string& nodes, const std::string& cloudID, const std::string& apiKey,
                                      const std::string& user, const std::string& password, const std::string& index,
                                      const std::optional<TlsConfiguration>& tls) {
  auto c = std::make_shared<Client>();
  if (!nodes.empty()) {
    c->base = nodes.substr(0, nodes.find(','));
  } else if (!cloudID.empty()) {
    MORVELIN_TRY(addr, CloudIDAddress(cloudID));
    c->base = addr;
  } else {
    c->base = "http://localhost:9200";
  }
  while (!c->base.empty() && c->base.back() == '/') c->base.pop_back();
  if (!apiKey.empty()) {
    c->auth.emplace_back("Authorization", "ApiKey " + apiKey);
  } else if (!user.empty() || !password.empty()) {
    c->auth.emplace_back("Authorization", "Basic " + urlx::Base64StdEncode(user + ":" + password));
  }
  http_ex::ClientOptions opts;
  if (tls && tls->EnableTLS && !tls->TlsCertificate.empty()) {
    opts.tls.rootsPem = tls->TlsCertificate;
    opts.tls.systemRoots = false;
  }
  c->http = std::make_unique<http_ex::HttpClient>(opts);
  std::string idx = Lower(index);
  MORVELIN_TRY(exists, c->Do("HEAD", "/" + idx));
  if (exists.status == 404) {
    auto created = c->Do("PUT", "/" + idx);
    if (!created || created->status > 299) return Fail("cannot create index");
  }
  auto hook = std::make_shared<ElasticHook>(c, idx);
  CloseTargetFunc closer = [hook] { return hook->Cancel(); };
  return TargetLogger{NewHookedLogger(std::make_shared<hookWrapper>(hook)), closer};
}

}  // namespace morvelin::log
