/*
 * Takes log entries into a bounded queue and POSTs them as JSON from background threads. Fire adds
 * to the queue, the Loop thread removes messages, and Dispatch starts a thread for each one
 * accepted, which builds the body and uploads it with retries. The mutex mu guards the queue, the
 * job list, the in-flight count and the two closing flags, and cv announces their changes. Flush
 * sets quit, waits until Loop has drained the queue and no request is running, then joins the
 * threads; the destructor calls it too.
 */
#include "log_forwarding/sinks/sumo_logic.h"

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/json.h"
#include "core/thread_start.h"
#include "infra/http_ex/http_client.h"

namespace morvelin::sumo_logic {
namespace {

// Bounds the messages waiting for Loop, not the requests in flight. At 100 waiting, Fire blocks
// its caller.
constexpr size_t kQueueRoom = 100;
constexpr int kAttempts = 10;

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Mask(std::string text, const std::string& secret) {
  // An empty secret would match at every position and the loop would not end.
  if (secret.empty()) return text;
  // The search resumes four characters on, past the inserted "****", so replaced text is not
  // scanned again even if the secret itself contains asterisks.
  for (size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p + 4)) {
    text.replace(p, secret.size(), "****");
  }
  return text;
}

Result<std::string> Gzip(std::string_view data) {
  z_stream zs{};
  // 15 is the largest window, and adding 16 asks zlib for a gzip header and trailer instead of its
  // own format.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return Fail("error compressing data - deflate init failed");
  }
  // deflateBound gives room for the worst case, so one deflate call with Z_FINISH can complete the
  // stream. Any result but Z_STREAM_END is treated as failure.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return Fail("error compressing data - deflate failed");
  return out;
}

struct Message {
  std::string level, message;
  AnyMap fields;
};

}  // namespace

std::chrono::milliseconds DefaultRetryAfter(int attempt) {
  // Attempt 0 gives 100 ms, attempt 6 gives 6400, and attempt 7 would give 12800 and is cut to
  // 10000. Limiting the shift to 20 keeps large attempt numbers from overflowing before the cap
  // applies.
  long long ms = 100LL << std::min(attempt, 20);
  return std::chrono::milliseconds(std::min(ms, 10000LL));
}

struct SumoLogicHook::State {
  Config cfg;
  std::vector<log::Level> levels;
  log::StructuredLogger diag;
  http_ex::HttpClient http;

  std::mutex mu;
  // One condition serves several kinds of wait: room in the queue, a new message, the end of
  // requests, shutdown and retry delays. Changes therefore use notify_all, since notify_one could
  // wake a thread waiting for something else.
  std::condition_variable_any cv;
  std::deque<Message> msgs;
  bool quit = false;      // no message is taken any more; waits end
  bool shutdown = false;  // every job has finished
  int inFlight = 0;       // executor size
  // The flag is shared between the list and the running thread, so Dispatch can find finished jobs
  // without blocking on a join.
  struct Job {
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
  };
  std::list<Job> jobs;
  std::jthread loop;

  explicit State(Config c) : cfg(std::move(c)), http(Options()) {
    diag.SetOutput(cfg.Diagnostics ? cfg.Diagnostics : log::FdOutput(1));
  }
  static http_ex::ClientOptions Options() {
    http_ex::ClientOptions o;
    o.timeout = Seconds(10);
    return o;
  }
  void Note(std::string text) {
    if (cfg.Verbose) diag.Log(log::Level::Info, std::move(text));
  }
  void Fault(std::string text) { diag.Log(log::Level::Error, std::move(text)); }

  void Loop() {
    std::unique_lock lk(mu);
    while (true) {
      cv.wait(lk, [&] { return quit || !msgs.empty(); });
      if (quit) break;
      Message m = std::move(msgs.front());
      msgs.pop_front();
      // Wakes writers blocked in Fire, as a place in the queue is free again.
      cv.notify_all();
      Dispatch(std::move(m), lk);
    }
    lk.unlock();
    Note("exit requested – draining messages");
    lk.lock();
    // Fire refuses messages once quit is set, so the queue can only shrink here. Dispatch does not
    // wait for a free slot, so the in-flight limit drops messages during the drain too.
    while (!msgs.empty()) {
      Message m = std::move(msgs.front());
      msgs.pop_front();
      Dispatch(std::move(m), lk);
    }
    lk.unlock();
    Note("exit");
    lk.lock();
    // Releases mu while waiting, which the job threads need to lower inFlight. Flush returns only
    // after shutdown is set here.
    cv.wait(lk, [&] { return inFlight == 0; });
    shutdown = true;
    cv.notify_all();
  }

  // Called with mu held.
  void Dispatch(Message m, std::unique_lock<std::mutex>& lk) {
    Note("flushing message");
    if (inFlight >= cfg.MaxConcurrentRequests) {
      Fault("sending messages failed - too many requests are already in-flight");
      return;
    }
    ++inFlight;
    // Threads that have finished are joined as new ones start.
    jobs.remove_if([](const Job& j) { return j.done->load(); });
    Job& job = jobs.emplace_back();
    // The new thread may finish its send at once, but it needs mu to set done. Dispatch holds mu
    // until it returns, so job.thread is assigned before the job can be seen as finished.
    auto t = StartThread<std::jthread>([this, m = std::move(m), done = job.done] {
      Send(m);
      std::lock_guard g(mu);
      --inFlight;
      done->store(true);
      cv.notify_all();
    });
    // The message is not sent, as one past the requests in flight.
    if (!t) {
      --inFlight;
      jobs.pop_back();
      Fault("sending messages failed - " + t.error());
      return;
    }
    job.thread = std::move(*t);
  }

  std::string Body(const Message& m) {
    AnyMap base;
    if (!cfg.Host.empty()) base["host"] = Any::Of(cfg.Host);
    bool tags = cfg.Tags.size() > 1 || (cfg.Tags.size() == 1 && !cfg.Tags[0].empty());
    if (!cfg.Tags.empty()) base["tags"] = Any::Of(cfg.Tags);
    if (!m.level.empty()) base["level"] = Any::Of(m.level);
    if (!m.fields.empty()) base["fields"] = Any::Of(m.fields);
    if (!m.message.empty()) base["message"] = Any::Of(m.message);
    // Built first as the fallback for plain text, for JSON that is not an object, and for a merged
    // object that cannot be encoded.
    std::string body = Ordered(base);
    if (json::Valid(m.message)) {
      auto parsed = json::ParseAny(m.message);
      const AnyMap* obj = parsed ? parsed->As<AnyMap>() : nullptr;
      if (obj) {
        // A message that is a JSON object is sent as the body itself, with the hook's values
        // replacing keys of the same name. For example, {"level":"x","a":1} logged at INFO keeps
        // "a" and gets level "INFO", with no "message" key added by the hook.
        AnyMap o = *obj;
        if (!cfg.Host.empty()) o["host"] = Any::Of(cfg.Host);
        if (tags) o["tags"] = Any::Of(cfg.Tags);
        if (!m.level.empty()) o["level"] = Any::Of(m.level);
        if (!m.fields.empty()) o["fields"] = Any::Of(m.fields);
        auto enc = json::Marshal(o);
        if (enc) return *enc;
        Note("marshalling json map message failed - " + enc.error().Message());
      } else if (parsed && !parsed->IsNil()) {
        Note("unmarshalling json map message failed - json: cannot unmarshal into map");
      }
    }
    return body;
  }

  // The standard object's keys in declaration order: host, tags, level, fields, message.
  static std::string Ordered(const AnyMap& m) {
    std::string out = "{";
    for (const char* key : {"host", "tags", "level", "fields", "message"}) {
      auto it = m.find(key);
      if (it == m.end()) continue;
      auto v = json::MarshalValue(it->second.Ptr(), it->second.Type());
      // A value that cannot be encoded is left out, and the rest of the object is still sent.
      if (!v) continue;
      if (out.size() > 1) out += ',';
      out += fmt::format("\"{}\":{}", key, *v);
    }
    return out + "}";
  }

  void Send(const Message& m) {
    std::string body = Body(m);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      // Runs without mu, so a slow request holds up neither writers nor other jobs.
      if (Upload(body)) return;
      std::unique_lock lk(mu);
      // Waiting on cv rather than sleeping lets Flush cut the delay short. Once quit is set the
      // wait ends at once, so a message first tried during the drain gets a single attempt.
      if (cv.wait_for(lk, cfg.RetryAfter(attempt), [&] { return quit; })) {
        lk.unlock();
        Fault("message dropped because it failed to be sent and the client was closed");
        return;
      }
    }
    Fault(fmt::format("message dropped because it failed to be sent after {} attempts", kAttempts));
  }

  bool Upload(const std::string& body) {
    http_ex::HttpRequest req;
    req.method = "POST";
    req.url = cfg.EndPointURL;
    req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    if (cfg.GZip) {
      auto z = Gzip(body);
      if (!z) {
        Fault(z.error().Message());
        // A compression failure counts as a failed attempt and is retried like a network error.
        return false;
      }
      req.body = std::move(*z);
      req.headers.emplace_back("Content-Encoding", "gzip");
    } else {
      req.body = body;
    }
    auto resp = http.Do(http_ex::CancelContext::Background(), req);
    if (!resp) {
      // The error text may quote the request's URL, so it is masked before it reaches the
      // diagnostics.
      Fault("sending request failed - " + Mask(resp.error().Message(), cfg.EndPointURL));
      return false;
    }
    // Any status below 300 is success; redirects that reach this point count as failures.
    if (resp->status >= 300) {
      Fault("sending request failed - " + Mask(resp->body, cfg.EndPointURL));
      return false;
    }
    return true;
  }
};

Result<std::shared_ptr<SumoLogicHook>> NewWithConfig(Config cfg) {
  if (cfg.MaxConcurrentRequests < 1) {
    ConfigError ce{"negative or 0 max concurrent requests is not supported", "MaxConcurrentRequests",
                   std::to_string(cfg.MaxConcurrentRequests)};
    return Fail(morvelin::Error::WithPayload(
        fmt::format("NewWithConfig: {} Config.{}: {}", ce.Reason, ce.Field, ce.Value), ce));
  }
  if (!cfg.RetryAfter) cfg.RetryAfter = DefaultRetryAfter;
  auto hook = std::shared_ptr<SumoLogicHook>(new SumoLogicHook);
  hook->st_ = std::make_shared<SumoLogicHook::State>(std::move(cfg));
  auto& st = *hook->st_;
  for (int i = 0; i <= static_cast<int>(log::Level::Debug); ++i) {
    // Keeps the levels numbered up to and including the configured one.
    if (i <= static_cast<int>(st.cfg.Level)) st.levels.push_back(static_cast<log::Level>(i));
  }
  // The thread holds a plain pointer, so it does not keep State alive. State must outlast the
  // loop, which is why the destructor flushes before st_ is released.
  auto loop = StartThread<std::jthread>([s = hook->st_.get()] { s->Loop(); });
  if (!loop) return Fail("NewWithConfig: {}", loop.error());
  st.loop = std::move(*loop);
  return hook;
}

SumoLogicHook::~SumoLogicHook() {
  // The result is ignored because Flush returns an error when the hook was already flushed by
  // hand.
  if (st_) (void)Flush();
}

std::vector<log::Level> SumoLogicHook::Levels() const { return st_->levels; }

Result<void> SumoLogicHook::Fire(log::Entry& e) {
  auto& st = *st_;
  Message m{Upper(log::LevelText(e.level)), e.message, e.data};
  std::unique_lock lk(st.mu);
  // Setting quit also ends this wait, so a writer blocked on a full queue gets an error instead of
  // hanging when the hook closes.
  st.cv.wait(lk, [&] { return st.quit || st.msgs.size() < kQueueRoom; });
  if (st.quit) return Fail("the client was already closed");
  st.msgs.push_back(std::move(m));
  st.cv.notify_all();
  return {};
}

Result<void> SumoLogicHook::Flush() {
  auto& st = *st_;
  {
    std::unique_lock lk(st.mu);
    // A second call fails at once, even while the first is still waiting for the drain.
    if (st.quit) return Fail("the client was already closed");
    st.quit = true;
    st.cv.notify_all();
    st.cv.wait(lk, [&] { return st.shutdown; });
  }
  // Assigning an empty jthread joins the loop. After that nothing can start a job, so the swap
  // below takes the complete list.
  st.loop = {};
  std::list<State::Job> jobs;
  {
    std::lock_guard lk(st.mu);
    jobs.swap(st.jobs);
  }
  // Joins the remaining threads with mu free, so a late Fire is refused without waiting for them.
  jobs.clear();
  return {};
}

}  // namespace morvelin::sumo_logic
