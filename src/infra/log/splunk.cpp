/*
 * Ships log entries to a Splunk event collector as JSON over HTTP, one request per entry or in
 * batches. NewSplunk checks the settings, starts the hook and returns a logger with its closer. In
 * batch mode Fire only appends to a held batch under the mutex; that batch moves to a queue when
 * full, on a timer tick or at close, and sender threads post it from there. The closer gives
 * queued batches a limited time to go out, while the destructor closes with no waiting time.
 */
#include "infra/log/splunk.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fmt/format.h>

#include "core/json.h"
#include "core/strconv.h"
#include "infra/http_ex/http_client.h"
#include "infra/log/std_output_log.h"

namespace morvelin::splunk {
namespace {

constexpr size_t kMaxBatchEntries = 1000;
constexpr size_t kMaxBatchBytes = 524288;
constexpr int kSenders = 4;


// Parsing stops at the first certificate, so further ones in the text go unchecked. X509_free
// accepts null, which lets a failed parse share the cleanup.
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

  // An empty setting leaves its key out altogether. Time 1700000000, host h1, message hi and
  // nothing else set give {"time":1700000000,"host":"h1","event":"hi"}.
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
    // Any status but 200 is a failure, and the response body becomes the error text.
    if (resp.status != 200) return Fail(morvelin::Error(resp.body));
    return {};
  }

 private:
  http_ex::HttpClient http_;
  Settings s_;
  std::string host_;
};

int64_t Seconds(const Time& t) { return t.UnixSeconds(); }

class Hook : public log::Hook, public std::enable_shared_from_this<Hook> {
 public:
  Hook(std::shared_ptr<HecClient> client, bool batch, std::shared_ptr<log::LoggerI> failures,
       std::chrono::milliseconds interval)
      : client_(std::move(client)), failures_(std::move(failures)), batch_(batch), interval_(interval) {}

  // Does nothing when the closer already ran; otherwise the threads must end here, because they
  // use this object's fields.
  ~Hook() override { (void)Close(std::chrono::seconds(0)); }

  void Start() {
    if (!batch_) return;
    ticker_ = std::jthread([this](std::stop_token st) { Tick(st); });
    for (int i = 0; i < kSenders; ++i) senders_.emplace_back([this](std::stop_token st) { SendLoop(st); });
  }

  std::vector<log::Level> Levels() const override { return {log::Level::Error, log::Level::Info}; }

  Result<void> Fire(log::Entry& e) override {
    if (!batch_) {
      auto r = client_->Send(client_->EventJson({Seconds(e.time), e.message}), http_ex::CancelContext::Background());
      if (!r) {
        failures_->Errorf(fmt::format("Failed to send log to splunk, Log {}, Error: {}", e.message, r.error().Message()));
        return r;
      }
      return {};
    }
    size_t size = fmt::formatted_size("[{}] {}", log::LevelText(e.level), e.message);
    std::lock_guard lk(mu_);
    if (closed_) return {};  // written after the closer: dropped
    // The limits are tested before adding: with 524200 bytes held, an 88-byte entry reaches 524288
    // and starts a new batch, as does the 1001st entry. An entry over the byte limit is still
    // accepted, in a batch of its own.
    if (!held_.empty() && (heldBytes_ + size >= kMaxBatchBytes || held_.size() >= kMaxBatchEntries)) ReleaseLocked();
    held_.push_back({Seconds(e.time), e.message});
    heldBytes_ += size;
    return {};
  }

  Result<void> Close(std::chrono::milliseconds wait) {
    {
      std::unique_lock lk(mu_);
      if (closed_) return {};
      closed_ = true;
      // Runs under the same lock that set closed_, so in batch mode no entry can slip in behind
      // this last release.
      ReleaseLocked();
      if (!batch_) return {};
      // An empty queue is not enough: a batch already taken by a sender counts through inFlight_
      // until its request returns.
      bool done = cv_.wait_for(lk, wait, [&] { return queue_.empty() && inFlight_ == 0; });
      if (!done) abandoned_ = true;
    }
    log::WriteAll(2, fmt::format("{} context done, stop processing logs in batch\n", LocalStamp()));
    cancel_.request_stop();
    ticker_.request_stop();
    for (auto& s : senders_) s.request_stop();
    cv_.notify_all();
    tickCv_.notify_all();
    // Assigning an empty jthread joins the old one, and clearing the vector joins the senders. The
    // mutex must be free by now, since those threads take it again before they end.
    ticker_ = {};
    senders_.clear();
    if (abandoned_) return Fail("splunk: batches still being sent after {}ms were abandoned", wait.count());
    return {};
  }

 private:
  static std::string LocalStamp() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
  }

  void ReleaseLocked() {
    if (held_.empty()) return;
    queue_.push_back(std::exchange(held_, {}));
    heldBytes_ = 0;
    cv_.notify_all();
  }

  void Tick(std::stop_token st) {
    std::unique_lock lk(mu_);
    while (!st.stop_requested()) {
      // The predicate is always false, so a stray wake-up does not release a batch early; only the
      // interval passing or a stop request ends the wait.
      tickCv_.wait_for(lk, st, interval_, [] { return false; });
      if (st.stop_requested()) break;
      ReleaseLocked();
    }
  }

  void SendLoop(std::stop_token st) {
    std::unique_lock lk(mu_);
    while (true) {
      cv_.wait(lk, st, [&] { return !queue_.empty(); });
      // The wait returns with an empty queue only after a stop request. Batches still queued at
      // that point are taken first, with cancel_ already triggered.
      if (queue_.empty()) return;
      auto batch = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the same lock as the pop, so Close never sees the batch in neither place.
      ++inFlight_;
      lk.unlock();
      FireBatch(batch);
      lk.lock();
      --inFlight_;
      // Close waits on the same condition variable as the senders, so waking just one thread could
      // miss it.
      cv_.notify_all();
    }
  }

  void FireBatch(const std::vector<Event>& batch) {
    std::string body;
    for (const auto& e : batch) {
      body += client_->EventJson(e);
      // The body is a run of separate JSON objects, not an array.
      body += "\r\n\r\n";
    }
    auto r = client_->Send(std::move(body), http_ex::CancelContext::Background().WithStop(cancel_.get_token()));
    if (!r) failures_->Errorf(fmt::format("Failed to send batch of {} logs to splunk: {}", batch.size(), r.error().Message()));
  }

  std::shared_ptr<HecClient> client_;
  std::shared_ptr<log::LoggerI> failures_;
  const bool batch_;
  const std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable_any cv_, tickCv_;
  std::vector<Event> held_;
  size_t heldBytes_ = 0;
  std::deque<std::vector<Event>> queue_;
  int inFlight_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
  std::stop_source cancel_;
  std::jthread ticker_;
  std::vector<std::jthread> senders_;
};

}  // namespace

Result<std::pair<std::shared_ptr<log::LoggerI>, log::CloseTargetFunc>> NewSplunk(const Settings& s) {
  http_ex::ClientOptions opts;
  opts.timeout = morvelin::Seconds(20);
  // A configured certificate replaces the system roots instead of adding to them.
  if (s.tls && s.tls->EnableTLS && !s.tls->TlsCertificate.empty()) {
    if (!HasCertificate(s.tls->TlsCertificate)) {
      return Fail("[NewSplunkLog] failed to parse server certificate from pem format");
    }
    opts.tls.rootsPem = s.tls->TlsCertificate;
    opts.tls.systemRoots = false;
  }
  auto client = std::make_shared<HecClient>(s, std::move(opts));
  // Batching stays on unless the setting parses as false; text that does not parse fails the
  // creation.
  bool batch = true;
  if (!s.enableBatch.empty()) {
    auto b = strconv::ParseBool(s.enableBatch);
    if (!b) {
      return Fail(Wrapf(Wrapf(b.error(), "[NewHook] failed to parse enable-batch param: {}"),
                        "failed to create splunk hook: {}"));
    }
    batch = *b;
  }
  auto hook = std::make_shared<Hook>(client, batch, log::GetLogger(), s.batchInterval);
  hook->Start();
  auto logger = log::NewHookedLogger(hook);
  if (s.formatter == "json") logger->Log->SetFormatter(std::make_shared<log::JSONFormatter>());
  auto wait = s.closeWait;
  log::CloseTargetFunc closer = [hook, wait]() { return hook->Close(wait); };
  return std::make_pair(std::shared_ptr<log::LoggerI>(logger), closer);
}

}  // namespace morvelin::splunk
