/*
 * Delivers log entries to an HTTPS listener in bulk. Fire only queues an entry in the batcher,
 * which later hands a batch to Send, and Send joins the JSON texts into one POST body. Fire
 * therefore reports success before anything is sent, and a failed delivery shows up only as an
 * error line in the program's own log.
 */
#include <thread>

#include <fmt/format.h>

#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "log_forwarding/sinks/batcher.h"
#include "log_forwarding/sinks/logstash.h"

namespace morvelin::log {
namespace {

constexpr size_t kBulkBytes = 3 * 1000 * 1000;
constexpr int kAttempts = 3;

// Replaces every copy of the token, which travels in the query, so that no
// failure text carries it.
std::string Masked(std::string text, const std::string& token) {
  if (token.empty()) return text;
  for (size_t p = text.find(token); p != std::string::npos; p = text.find(token, p + 4)) {
    text.replace(p, token.size(), "****");
  }
  return text;
}

class LogzioHttpHook : public Hook {
 public:
  // token_ is declared before url_, so it is already set when the address is built from it.
  LogzioHttpHook(std::string token, const LogzioTcpOptions& opts)
      : token_(std::move(token)), url_(opts.httpsURL + "/?" + urlx::Encode({{"token", {token_}}})),
        http_(Client(opts)) {
    BatchLimits limits;
    limits.maxEntries = SIZE_MAX;
    limits.maxBytes = kBulkBytes;
    limits.interval = opts.drainInterval;
    limits.closeWait = opts.closeWait;
    limits.name = "logz.io";
    // Measures the same text that Send appends, so maxBytes counts bytes of the request body.
    limits.sizeOf = [this](const Entry& e) { return formatter_.Format(e).size(); };
    batcher_ = std::make_unique<Batcher>(limits, [this](std::vector<Entry> b, const http_ex::CancelContext& ctx) {
      Send(b, ctx);
    });
  }
  std::vector<Level> Levels() const override { return AllLevels(); }
  Result<void> Fire(Entry& e) override {
    batcher_->Add(e);
    return {};
  }
  Result<void> Close() { return batcher_->Close(); }

 private:
  static http_ex::ClientOptions Client(const LogzioTcpOptions& opts) {
    http_ex::ClientOptions c;
    c.timeout = Seconds(30);
    c.tls.rootsPem = opts.rootsPem;
    return c;
  }

  void Send(const std::vector<Entry>& batch, const http_ex::CancelContext& ctx) {
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = url_;
    req.headers = {{"Content-Type", "text/plain"}};
    for (const auto& e : batch) req.body += formatter_.Format(e);
    std::string last;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      // The first attempt goes out at once; the second waits 200 ms and the third 400 ms.
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100) * (1 << attempt));
      auto resp = http_.Do(ctx, req);
      // Only 200 counts as delivered. Transport errors and statuses outside 400 to 499 are tried
      // again until the attempts run out, and then the batch is dropped.
      if (resp && resp->status == 200) return;
      last = resp ? fmt::format("status {}: {}", resp->status, resp->body) : resp.error().Message();
      // The listener refuses a bad token or body the same way every time.
      if (ctx.Done() || (resp && resp->status >= 400 && resp->status < 500)) break;
    }
    log::Errorf("Failed to send log: {}", Masked(last, token_));
  }

  std::string token_;
  std::string url_;
  JSONFormatter formatter_{"@timestamp", "message", true};
  http_ex::HttpClient http_;
  // Declared last so that it is destroyed first, while the members its callbacks use still exist.
  std::unique_ptr<Batcher> batcher_;
};

}  // namespace

Result<TargetLogger> NewLogzIOHTTP(const std::string& token, const LogzioTcpOptions& opts) {
  auto hook = std::make_shared<LogzioHttpHook>(token, opts);
  CloseTargetFunc closer = [hook] { return hook->Close(); };
  return TargetLogger{NewHookedLogger(hook), closer};
}

}  // namespace morvelin::log
