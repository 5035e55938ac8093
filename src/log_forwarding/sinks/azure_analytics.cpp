#include "log_forwarding/sinks/azure_analytics.h"

#include <atomic>

#include <fmt/format.h>

#include "core/json.h"
#include "core/strconv.h"
#include "core/urlx.h"
#include "infra/http_ex/http_client.h"
#include "log_forwarding/sinks/batcher.h"
#include "platform/common.h"

namespace morvelin::azure_analytics {

std::string HttpDate(const Time& t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto c = t.UTC().Date();
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[c.weekday], c.day, kMonths[c.month - 1], c.year,
                     c.hour, c.minute, c.second);
}

Result<std::string> BuildSignature(std::string_view workspaceID, std::string_view workspaceKey, size_t bodyLength,
                                   std::string_view date) {
  MORVELIN_TRY(key, urlx::Base64StdDecode(workspaceKey));
  std::string text = fmt::format("POST\n{}\napplication/json\nx-ms-date:{}\n/api/logs", bodyLength, date);
  return fmt::format("SharedKey {}:{}", workspaceID, urlx::Base64StdEncode(platform::HmacSha256(key, text)));
}

namespace {

constexpr size_t kMaxBatchBytes = 31456920;

class Hook : public log::Hook {
 public:
  Hook(const Settings& s, bool batch) : s_(s), http_(Options()) {
    if (!s_.post) s_.post = [this](std::string_view body) { return Post(body); };
    batch_ = batch;
  }

  // Posts the start record, then starts batching.
  Result<void> Start() {
    log::Entry start{Time::Now(), log::Level::Info, "Start azure log analytics was set and started", {}};
    bool batch = batch_;
    batch_ = false;
    auto r = Fire(start);
    batch_ = batch;
    if (!r) return r;
    if (batch_) {
      log::BatchLimits limits;
      limits.maxBytes = kMaxBatchBytes;
      limits.interval = s_.batchInterval;
      limits.closeWait = s_.closeWait;
      limits.name = "azure log analytics";
      batcher_ = std::make_unique<log::Batcher>(
          limits, [this](std::vector<log::Entry> b, const http_ex::CancelContext&) { FireBatch(b); });
    }
    return {};
  }

  std::vector<log::Level> Levels() const override { return log::LevelsUpTo(log::Level::Debug); }

  Result<void> Fire(log::Entry& e) override {
    if (batch_) {
      if (batcher_) batcher_->Add(e);
      return {};
    }
    if (closed_.load()) return {};
    std::string record = formatter_.Format(e);
    auto r = s_.post(record);
    if (!r) {
      log::Diagnostic(fmt::format("[azure_analytics.Hook] failed to post azure request {}", r.error().Message()));
      return r;
    }
    return {};
  }

  Result<void> Close() {
    closed_.store(true);
    return batcher_ ? batcher_->Close() : Result<void>{};
  }

 private:
  static http_ex::ClientOptions Options() {
    http_ex::ClientOptions o;
    o.timeout = Seconds(30);
    return o;
  }

  void FireBatch(const std::vector<log::Entry>& batch) {
    AnyList records;
    for (const auto& e : batch) {
      auto parsed = json::ParseAny(formatter_.Format(e));
      if (!parsed) {
        log::Diagnostic(fmt::format("[azure_analytics.Hook] failed to unmarshal formatted entry: {}",
                                    parsed.error().Message()));
        return;
      }
      records.push_back(std::move(*parsed));
    }
    auto body = json::Marshal(records);
    if (!body) {
      log::Diagnostic(fmt::format("[azure_analytics.Hook] failed to marshal batch records: {}", body.error().Message()));
      return;
    }
    auto r = s_.post(*body);
    if (!r) log::Diagnostic(fmt::format("[azure_analytics.Hook] failed to post azure batch request {}", r.error().Message()));
  }

  Result<void> Post(std::string_view body) {
    std::string date = HttpDate(Time::Now());
    MORVELIN_TRY(auth, BuildSignature(s_.workspaceID, s_.workspaceKey, body.size(), date));
    std::string base = s_.baseURL.empty() ? "https://" + s_.workspaceID + ".ods.opinsights.azure.com" : s_.baseURL;
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = base + "/api/logs?api-version=2016-04-01";
    req.headers = {{"Log-Type", "MorvelinAudit"},
                   {"Authorization", auth},
                   {"Content-Type", "application/json"},
                   {"X-Ms-Date", date},
                   {"Time-Generated-Field", "time"},
                   {"Connection", "close"}};
    req.body = std::string(body);
    auto resp = http_.Do(http_ex::CancelContext::Background(), req);
    if (!resp) return Fail("[postAzureRequest]: got error send logs to azure, error={}", resp.error().Message());
    if (resp->status != 200) {
      if (resp->bodyError) {
        return Fail("[postAzureRequest]: got error sending log to azure, status={}, unable to read body error",
                    resp->status);
      }
      return Fail("[postAzureRequest]: got error sending log to azure, status={}, respons={}", resp->status, resp->body);
    }
    return {};
  }

  Settings s_;
  http_ex::HttpClient http_;
  log::JSONFormatter formatter_;
  bool batch_ = true;
  std::atomic<bool> closed_{false};
  std::unique_ptr<log::Batcher> batcher_;
};

}  // namespace

Result<std::pair<std::shared_ptr<log::LoggerI>, log::CloseTargetFunc>> NewAzureLogAnalytics(const Settings& s) {
  bool batch = true;
  if (!s.enableBatch.empty()) {
    auto b = strconv::ParseBool(s.enableBatch);
    if (!b) return Fail(Wrapf(b.error(), "[NewHook] failed to parse enable-batch param: {}"));
    batch = *b;
  }
  auto hook = std::make_shared<Hook>(s, batch);
  MORVELIN_TRY_VOID(hook->Start());
  auto logger = log::NewHookedLogger(hook);
  log::CloseTargetFunc closer = [hook] { return hook->Close(); };
  return std::make_pair(std::shared_ptr<log::LoggerI>(logger), closer);
}

}  // namespace morvelin::azure_analytics
