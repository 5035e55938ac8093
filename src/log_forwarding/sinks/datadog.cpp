/*
 * Sends log entries to Datadog as JSON arrays. Fire moves a JSON message into the entry's fields
 * and adds the entry to the batcher, which calls Send when a batch is released. Send formats the
 * entries with the same formatter that measured them and posts the array, retrying a failed
 * attempt with the identical request. The factory fixes the URL, including source, service, host
 * name and tags, once for the life of the target.
 */
#include "log_forwarding/sinks/datadog.h"

#include <fmt/format.h>

#include "core/json.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "log_forwarding/sinks/batcher.h"

namespace morvelin::log {
namespace {

constexpr size_t kMaxEntries = 500;
constexpr size_t kMaxBytes = 5 * 1000 * 1000;
constexpr int kAttempts = 3;

// A JSON-object message becomes the fields (with "timestamp"); otherwise the
// fields are only "timestamp" and the message stays.
void extractJsonMessageAndTimestamp(Entry& e) {
  auto parsed = json::Valid(e.message) ? json::ParseAny(e.message) : Result<Any>(Any());
  // Valid JSON isn't enough: a message such as [1,2] or 42 parses but is no object, so it stays a
  // plain message.
  if (parsed && parsed->As<AnyMap>()) {
    e.data = *parsed->As<AnyMap>();
    // Written after the message's own fields, so it replaces a "timestamp" the message carried.
    e.data["timestamp"] = Any::Of(e.time);
    e.message.clear();
    return;
  }
  e.data = {{"timestamp", Any::Of(e.time)}};
}

class datadogHook : public Hook {
 public:
  datadogHook(std::string url, std::string apiKey, const DatadogOptions& opts)
      : url_(std::move(url)), apiKey_(std::move(apiKey)), http_(clientOptions(opts)) {
    BatchLimits limits;
    limits.maxEntries = kMaxEntries;
    limits.maxBytes = kMaxBytes;
    limits.interval = opts.batchInterval;
    limits.closeWait = opts.closeWait;
    limits.name = "datadog";
    limits.sizeOf = [this](const Entry& e) { return formatter_.Format(e).size(); };
    batcher_ = std::make_unique<Batcher>(limits, [this](std::vector<Entry> b, const http_ex::CancelContext& ctx) {
      Send(b, ctx);
    });
  }
  std::vector<Level> Levels() const override { return LevelsUpTo(Level::Info); }
  Result<void> Fire(Entry& e) override {
    extractJsonMessageAndTimestamp(e);
    batcher_->Add(e);
    return {};
  }
  Result<void> Close() { return batcher_->Close(); }

 private:
  static http_ex::ClientOptions clientOptions(const DatadogOptions& opts) {
    http_ex::ClientOptions o;
    o.timeout = opts.requestTimeout;
    return o;
  }

  void Send(const std::vector<Entry>& batch, const http_ex::CancelContext& ctx) {
    std::string body = "[";
    for (size_t i = 0; i < batch.size(); ++i) {
      if (i > 0) body += ',';
      std::string line = formatter_.Format(batch[i]);
      // A line break ending the formatted record is removed, so that records are joined by the
      // comma alone.
      if (!line.empty() && line.back() == '\n') line.pop_back();
      body += line;
    }
    body += "]";
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = url_;
    req.headers = {{"Content-Type", "application/json"}, {"DD-API-KEY", apiKey_}};
    req.body = std::move(body);
    std::string last;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      auto resp = http_.Do(ctx, req);
      // Only a status below 400 counts as delivered; transport errors and all other statuses use
      // up an attempt.
      if (resp && resp->status < 400) return;
      // Overwritten each time, so only the final failure is reported: after 500, 500 and 502 the
      // line reads "status 502: ...".
      last = resp ? fmt::format("status {}: {}", resp->status, resp->body) : resp.error().Message();
      // Once the context has ended, further attempts would have no time left to run, so the batch
      // is given up early.
      if (ctx.Done()) break;
    }
    log::Errorf("Failed to send log: {}", last);
  }

  std::string url_;
  std::string apiKey_;
  JSONFormatter formatter_;
  http_ex::HttpClient http_;
  // Last member, so it is destroyed before the formatter and client that its callbacks use.
  std::unique_ptr<Batcher> batcher_;
};


}  // namespace

Result<TargetLogger> NewDatadogLog(const std::string& host, const std::string& apiKey, const std::string& source,
                                   const std::string& tags, const std::string& service, const DatadogOptions& opts) {
  // A bare host gets HTTPS; a full address keeps its scheme, which lets a plain HTTP intake be
  // used.
  std::string base = host.starts_with("http://") || host.starts_with("https://") ? host : "https://" + host;
  // The tags travel as the comma-separated text they were given in.
  urlx::Values q{{"ddsource", {source}}, {"service", {service}}, {"hostname", {MachineHostName()}}, {"ddtags", {tags}}};
  auto hook = std::make_shared<datadogHook>(base + "/v1/input?" + urlx::Encode(q), apiKey, opts);
  CloseTargetFunc closer = [hook] { return hook->Close(); };
  return TargetLogger{NewHookedLogger(hook), closer};
}

}  // namespace morvelin::log
