/*
 * Turns log entries into Chronicle ingestion requests. Fire renders an entry to text and hands it
 * to the batcher, which calls Send with a full or due batch; Send builds the JSON body, obtains a
 * bearer token and posts it. Failures past Fire can't reach the code that logged, so they end as
 * diagnostics. The token cache is shared by all sends and guarded by its own mutex. The factory
 * normalises the configuration before building the hook, which relies on that.
 */
#include "log_forwarding/sinks/chronicle.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "core/json.h"
#include "infra/http_ex/http_client.h"
#include "log_forwarding/sinks/batcher.h"
#include "platform/gcp.h"

namespace morvelin::google_chronicle {
namespace {

constexpr size_t kMaxEntries = 100;
constexpr size_t kMaxBytes = 1048524;

// Used both to measure entries for the byte limit and to build the request, so the two agree.
// Division drops the sub-microsecond part: a time ending in .123456789 s is sent as ...123456.
std::string EntryJson(const log::Entry& e) {
  return fmt::format("{{\"log_text\":{},\"ts_epoch_microseconds\":{}}}", json::QuoteString(e.message),
                     e.time.UnixNano() / 1000);
}

class Hook : public log::Hook {
 public:
  Hook(HookConfig cfg, platform::gcp::Credentials creds) : cfg_(std::move(cfg)), creds_(std::move(creds)), http_(Options()) {
    // The bound is inclusive and higher numbers are less severe, so a larger MinLogLevel admits
    // more entries.
    for (int i = 0; i <= cfg_.MinLogLevel; ++i) levels_.push_back(static_cast<log::Level>(i));
    log::BatchLimits limits;
    limits.maxEntries = kMaxEntries;
    limits.maxBytes = kMaxBytes;
    limits.interval = cfg_.BatchInterval;
    limits.closeWait = cfg_.CloseWait;
    limits.name = "google chronicle";
    limits.sizeOf = [](const log::Entry& e) { return EntryJson(e).size(); };
    batcher_ = std::make_unique<log::Batcher>(
        limits, [this](std::vector<log::Entry> b, const http_ex::CancelContext& ctx) { Send(b, ctx); });
  }

  std::vector<log::Level> Levels() const override { return levels_; }

  Result<void> Fire(log::Entry& e) override {
    std::string text = fmt::format("[{}] {}", log::LevelText(e.level), e.message);
    // An empty message isn't valid JSON, so it skips compaction and is sent as the bare level
    // prefix, without a diagnostic.
    if (cfg_.IsJSONFormat && !e.message.empty()) {
      auto compact = json::Compact(e.message);
      if (compact) {
        // Compacted JSON replaces the whole text, level prefix included, so that the log text
        // stays parseable; if compaction fails, the prefixed text is kept.
        text = *compact;
      } else {
        log::Diagnostic(fmt::format("[google_chronicle.Hook] json.Compact failed: {}", compact.error().Message()));
      }
    }
    batcher_->Add(log::Entry{e.time, e.level, std::move(text), {}});
    return {};
  }

  Result<void> Close() { return batcher_->Close(); }

 private:
  static http_ex::ClientOptions Options() {
    http_ex::ClientOptions o;
    o.timeout = Seconds(90);
    return o;
  }

  Result<std::string> Token() {
    // Held during the fetch too, so that simultaneous sends wait for one new token instead of each
    // requesting their own.
    std::lock_guard lk(tokenMu_);
    int64_t now = Time::Now().UnixSeconds();
    // Renews a minute early so a token doesn't expire on the way. Fetched at 1000 with a lifetime
    // of 3600, it expires at 4600 and is replaced from 4540 on.
    if (token_.empty() || now + 60 >= tokenExpiry_) {
      MORVELIN_TRY(t, platform::gcp::FetchAccessToken(creds_, kIngestionScope, now));
      token_ = t.token;
      tokenExpiry_ = now + t.expiresIn;
    }
    return token_;
  }

  void Send(const std::vector<log::Entry>& batch, const http_ex::CancelContext& ctx) {
    std::string body = fmt::format("{{\"customer_id\":{},\"log_type\":{},\"entries\":[", json::QuoteString(cfg_.CustomerID),
                                   json::QuoteString(cfg_.LogType));
    for (size_t i = 0; i < batch.size(); ++i) {
      if (i > 0) body += ',';
      body += EntryJson(batch[i]);
    }
    body += "]}";
    std::string url = cfg_.BaseURL + "/v2/unstructuredlogentries:batchCreate";
    auto token = Token();
    if (!token) {
      log::Diagnostic(fmt::format("[google_chronicle.Hook] failed to send http request: {}", token.error().Message()));
      return;
    }
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {{"Authorization", "Bearer " + *token}};
    req.body = std::move(body);
    auto resp = http_.Do(ctx, req);
    if (!resp) {
      log::Diagnostic(fmt::format("[google_chronicle.Hook] failed to send http request: {}", resp.error().Message()));
      return;
    }
    if (resp->status >= 400) {
      log::Diagnostic(fmt::format("[google_chronicle.Hook] request to {} failed with status code: {}, response body: {}",
                                  url, resp->status, resp->body));
    }
  }

  HookConfig cfg_;
  platform::gcp::Credentials creds_;
  http_ex::HttpClient http_;
  std::vector<log::Level> levels_;
  std::mutex tokenMu_;
  std::string token_;
  int64_t tokenExpiry_ = 0;
  // Declared last and so destroyed first, while the client, credentials and token its callback
  // uses still exist.
  std::unique_ptr<log::Batcher> batcher_;
};

}  // namespace

Result<std::pair<std::shared_ptr<log::LoggerI>, log::CloseTargetFunc>> NewGoogleChronicleLogger(HookConfig cfg) {
  auto creds = platform::gcp::CredentialsFromJSON(cfg.ServiceAccountCredsRaw);
  if (!creds) return Fail(Wrapf(creds.error(), "failed to parse config from JSON key: {}"));
  // Removes one trailing slash, because Send appends a path that starts with one.
  if (!cfg.BaseURL.empty() && cfg.BaseURL.back() == '/') cfg.BaseURL.pop_back();
  if (cfg.BatchInterval <= std::chrono::milliseconds(0)) cfg.BatchInterval = std::chrono::seconds(5);
  if (cfg.MinLogLevel < 0 || cfg.MinLogLevel > 6) cfg.MinLogLevel = static_cast<int>(log::Level::Info);
  auto hook = std::make_shared<Hook>(std::move(cfg), std::move(*creds));
  auto logger = log::NewHookedLogger(hook);
  // The closer shares ownership of the hook, so it can still be called after the logger is
  // released.
  log::CloseTargetFunc closer = [hook] { return hook->Close(); };
  return std::make_pair(std::shared_ptr<log::LoggerI>(logger), closer);
}

}  // namespace morvelin::google_chronicle
