/*
 * Sends log entries to a collector as JSON events over HTTP, through a hook attached to the logger
 * that NewSplunk returns. NewSplunk checks the TLS and batch settings, then builds one HecClient,
 * and the hook uses it on both of its paths. Fire hands an entry to the batcher, whose callback
 * joins the events into one body, or sends the entry directly on the calling thread. The flag
 * batchOn_ picks the path, and after construction it can only change from true to false. Failed
 * sends are reported to the logger that was current when the sink was built.
 */
#include "log_forwarding/sinks/splunk.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include "core/json.h"
#include "core/strconv.h"
#include "core/thread_start.h"
#include "infra/http_ex/http_client.h"
#include "log_forwarding/sinks/batcher.h"

namespace morvelin::splunk {
namespace {

constexpr size_t kMaxBatchEntries = 1000;
constexpr size_t kMaxBatchBytes = 524288;


// Reads the first PEM certificate in the text, so a bundle passes once that one parses. The BIO
// reads the caller's bytes without copying them, so pem must stay alive until BIO_free. X509_free
// accepts null, so a failed parse needs no separate path.
bool HasCertificate(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  bool ok = cert != nullptr;
  X509_free(cert);
  BIO_free(bio);
  return ok;
}

struct Event {
  int64_t time;
  std::string message;
};

class HecClient {
 public:
  HecClient(const Settings& s, http_ex::ClientOptions opts)
      : http_(std::move(opts)), s_(s), host_(log::MachineHostName()) {}

  const std::string& Host() const { return host_; }

  // The time is written first and unconditionally, which lets add put a comma before each later
  // key. With time 1, host "h" and index "main" as the only texts set, the result is
  // {"time":1,"host":"h","index":"main","event":"..."}. The event key is written even for an empty
  // message.
  std::string EventJson(const Event& e) const {
    std::string out = fmt::format("{{\"time\":{}", e.time);
    auto add = [&](const char* key, const std::string& v) {
      if (!v.empty()) out += fmt::format(",\"{}\":{}", key, json::QuoteString(v));
    };
    add("host", host_);
    add("source", s_.source);
    add("sourcetype", s_.sourceType);
    add("index", s_.index);
    out += ",\"event\":" + json::QuoteString(e.message) + "}";
    return out;
  }

  Result<void> Send(std::string body, const http_ex::CancelContext& ctx) {
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = s_.url;
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Splunk " + s_.token}};
    req.body = std::move(body);
    MORVELIN_TRY(resp, http_.Do(ctx, req));
    // Success means exactly 200. Any other status, 201 included, becomes an error whose text is
    // the response body.
    if (resp.status != 200) return Fail(morvelin::Error(resp.body));
    return {};
  }

 private:
  http_ex::HttpClient http_;
  Settings s_;
  std::string host_;
};

int64_t Seconds(const Time& t) { return t.UnixSeconds(); }

class Hook : public log::Hook {
 public:
  Hook(std::shared_ptr<HecClient> client, bool batch, std::shared_ptr<log::LoggerI> failures,
       const Settings& s)
      : client_(std::move(client)), failures_(std::move(failures)), onBatchEntry_(s.onBatchEntry) {
    // In single mode batcher_ stays null, which Close tests for.
    if (!batch) return;
    batchOn_.store(true);
    log::BatchLimits limits;
    limits.maxEntries = kMaxBatchEntries;
    limits.maxBytes = kMaxBatchBytes;
    limits.interval = s.batchInterval;
    limits.closeWait = s.closeWait;
    limits.name = "splunk";
    batcher_ = std::make_unique<log::Batcher>(
        limits, [this](std::vector<log::Entry> b, const http_ex::CancelContext& ctx) { FireBatch(b, ctx); });
  }

  std::vector<log::Level> Levels() const override { return {log::Level::Error, log::Level::Info}; }

  Result<void> Fire(log::Entry& e) override {
    if (batchOn_.load()) {
      try {
        // Runs before Add, so an entry whose callback throws has not joined a batch. Both handlers
        // then fall through to the single send, and the entry goes out once.
        if (onBatchEntry_) onBatchEntry_(e);
        batcher_->Add(e);
        return {};
      } catch (const std::exception& ex) {
        StopBatching(ex.what());
      } catch (...) {
        StopBatching("unknown fault");
      }
    }
    // Reached only in single mode. A late entry is reported as success, so the logger sees no
    // error.
    if (closed_.load()) return {};
    auto r = client_->Send(client_->EventJson({Seconds(e.time), e.message}), http_ex::CancelContext::Background());
    if (!r) {
      failures_->Errorf(fmt::format("Failed to send log to splunk, Log {}, Error: {}", e.message, r.error().Message()));
      return r;
    }
    return {};
  }

  Result<void> Close() {
    // Set before stopMu_ is taken. StopBatching tests closed_ under that mutex, so no new stopper
    // can start once this block is done.
    closed_.store(true);
    {
      // A batching stopped by a fault is still sending what it held.
      std::lock_guard lk(stopMu_);
      // Assigning an empty jthread joins the running one, so Close waits for the stopper's work.
      stopper_ = {};
    }
    return batcher_ ? batcher_->Close() : Result<void>{};
  }

 private:
  // Batch mode ends for good; the entries held are released and sent on a
  // thread of their own so that the writer who met the fault is not held up.
  void StopBatching(std::string_view fault) {
    // Several threads may meet a fault at once. The exchange lets one of them through, so the
    // fault is logged once and the batcher is released once from here.
    if (!batchOn_.exchange(false)) return;
    failures_->Errorf(fmt::format("fatal error in splunk hook processing. stopping batch processing: {}", fault));
    std::lock_guard lk(stopMu_);
    if (closed_.load()) return;
    // Without a thread of its own the writer who met the fault ends the batches.
    if (auto t = StartThread<std::jthread>([this] { (void)batcher_->Close(); })) stopper_ = std::move(*t);
    else (void)batcher_->Close();
  }

  void FireBatch(const std::vector<log::Entry>& batch, const http_ex::CancelContext& ctx) {
    // Keeps exceptions from escaping into the batcher that made the call. A refused or failed POST
    // arrives as a Result, not an exception, so it is logged and batch mode goes on.
    try {
      SendBatch(batch, ctx);
    } catch (const std::exception& ex) {
      StopBatching(ex.what());
    } catch (...) {
      StopBatching("unknown fault");
    }
  }

  void SendBatch(const std::vector<log::Entry>& batch, const http_ex::CancelContext& ctx) {
    std::string body;
    for (const auto& e : batch) {
      body += client_->EventJson({Seconds(e.time), e.message});
      body += "\r\n\r\n";
    }
    auto r = client_->Send(std::move(body), ctx);
    if (!r) failures_->Errorf(fmt::format("Failed to send batch of {} logs to splunk: {}", batch.size(), r.error().Message()));
  }

  std::shared_ptr<HecClient> client_;
  std::shared_ptr<log::LoggerI> failures_;
  std::function<void(const log::Entry&)> onBatchEntry_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> batchOn_{false};
  // Last: their threads stop before the members they use go away.
  std::unique_ptr<log::Batcher> batcher_;
  std::mutex stopMu_;
  std::jthread stopper_;
};

}  // namespace

Result<std::pair<std::shared_ptr<log::LoggerI>, log::CloseTargetFunc>> NewSplunk(const Settings& s) {
  http_ex::ClientOptions opts;
  opts.timeout = morvelin::Seconds(20);
  if (s.tls && s.tls->EnableTLS && !s.tls->TlsCertificate.empty()) {
    if (!HasCertificate(s.tls->TlsCertificate)) {
      return Fail("[NewSplunkLog] failed to parse server certificate from pem format");
    }
    // With a certificate given, the system roots are switched off and the server must chain to
    // that text.
    opts.tls.rootsPem = s.tls->TlsCertificate;
    opts.tls.systemRoots = false;
  }
  auto client = std::make_shared<HecClient>(s, std::move(opts));
  bool batch = true;
  // An empty text keeps the default of true. "TRUE" is accepted, while "on" fails to parse and
  // ends construction.
  if (!s.enableBatch.empty()) {
    auto b = strconv::ParseBool(s.enableBatch);
    if (!b) {
      return Fail(Wrapf(Wrapf(b.error(), "[NewHook] failed to parse enable-batch param: {}"),
                        "failed to create splunk hook: {}"));
    }
    batch = *b;
  }
  // The failure logger is fetched once here, so a later change of the process logger does not
  // redirect this sink's reports.
  auto hook = std::make_shared<Hook>(client, batch, log::GetLogger(), s);
  auto logger = log::NewHookedLogger(hook);
  if (s.formatter == "json") logger->Log->SetFormatter(std::make_shared<log::JSONFormatter>());
  // The closer shares ownership of the hook, so it can still be called after the logger is gone.
  log::CloseTargetFunc closer = [hook]() { return hook->Close(); };
  return std::make_pair(std::shared_ptr<log::LoggerI>(logger), closer);
}

}  // namespace morvelin::splunk
