/*
 * Turns log entries into JSON lines and writes each over one held connection, replaced when writes
 * on it fail. A Logstash entry goes through LogstashHook to LogstashWriter, which pauses between
 * attempts and can start without a server. A Logz.io entry over TCP is sent by LogzioHook itself,
 * which redials without pauses and needs a server at construction. Both hold their mutex through
 * all attempts, so entries logged meanwhile wait. After its closer has run, LogzioHook drops
 * entries, while LogstashWriter connects again.
 */
#include "log_forwarding/sinks/logstash.h"

#include <thread>

#include <fmt/format.h>

namespace morvelin::log {
namespace {

std::optional<TlsDial> DialTls(const std::optional<TlsConfiguration>& tls) {
  if (!tls || !tls->EnableTLS) return std::nullopt;
  return TlsDial{tls->TlsCertificate};
}

Result<std::unique_ptr<NetConn>> newConnLogstashLog(const LogsatshConf& cfg) {
  auto tls = DialTls(cfg.LogsatshTlsConfig);
  auto conn = Dial(cfg.LogsatshProtocol, cfg.LogsatshDns, tls);
  // The match is on the exact text of Dial's error; rewording it there would let the raw message
  // through.
  if (!conn && tls && conn.error().Message() == "failed to parse PEM certificate") {
    return Fail("[NewLogstashLog] failed to parse server certificate from pem format");
  }
  return conn;
}

// Copies `extra` into the entry's fields where the entry has none of that name.
void AddMissing(Entry& e, const AnyMap& extra) {
  for (const auto& [k, v] : extra) e.data.try_emplace(k, v);
}

class LogstashHook : public Hook {
 public:
  explicit LogstashHook(std::shared_ptr<LogstashWriter> w) : w_(std::move(w)) {}
  std::vector<Level> Levels() const override { return AllLevels(); }
  Result<void> Fire(Entry& e) override {
    // The fields go on a copy, so the caller's entry stays as it was; LogzioHook adds its context
    // to the entry it is given.
    Entry copy = e;
    AddMissing(copy, {{"type", Any::Of(std::string("morvelin_audit"))}, {"@version", Any::Of(std::string("1"))}});
    auto r = w_->Write(formatter_.Format(copy));
    if (!r) return Fail(r.error());
    return {};
  }

 private:
  std::shared_ptr<LogstashWriter> w_;
  JSONFormatter formatter_{"@timestamp", "message", false};
};

class LogzioHook : public Hook {
 public:
  LogzioHook(AnyMap context, LogzioTcpOptions opts, std::unique_ptr<NetConn> conn)
      : context_(std::move(context)), opts_(std::move(opts)), conn_(std::move(conn)) {}
  std::vector<Level> Levels() const override { return LevelsUpTo(Level::Debug); }
  Result<void> Fire(Entry& e) override {
    AddMissing(e, context_);
    std::string line = formatter_.Format(e);
    std::lock_guard lk(mu_);
    if (closed_) return {};  // written after the closer: dropped
    // An entry gets two tries here and one per round below: at most five writes with three rounds.
    if (conn_ && (conn_->Write(line) || conn_->Write(line))) return {};
    std::optional<morvelin::Error> last;
    for (int round = 0; round < opts_.rounds; ++round) {
      // Emptied before dialing: a failed dial ends this entry without further rounds, and the next
      // entry then starts with a dial.
      conn_.reset();
      auto c = Dial("tcp", opts_.address, TlsDial{opts_.rootsPem});
      if (!c) {
        log::Errorf("Failed to send log logz: {}", c.error().Message());
        return Fail(c.error());
      }
      conn_ = std::move(*c);
      auto w = conn_->Write(line);
      if (w) return {};
      last = w.error();
    }
    log::Errorf("Failed to send log logz: {}", last->Message());
    return Fail(*last);
  }
  Result<void> Close() {
    std::lock_guard lk(mu_);
    closed_ = true;
    conn_.reset();
    return {};
  }

 private:
  AnyMap context_;
  LogzioTcpOptions opts_;
  JSONFormatter formatter_{"@timestamp", "message", true};
  std::mutex mu_;
  std::unique_ptr<NetConn> conn_;
  bool closed_ = false;
};

}  // namespace

// Takes no lock itself: Write calls it with mu_ held, and NewLogstashLog connects before the
// writer is shared. If dialing fails, conn_ keeps its old value.
Result<void> LogstashWriter::reconnect() {
  MORVELIN_TRY(conn, newConnLogstashLog(cfg_));
  conn_ = std::move(conn);  // the old connection closes as it goes
  return {};
}

Result<size_t> LogstashWriter::Write(std::string_view bytes) {
  std::lock_guard lk(mu_);
  std::optional<morvelin::Error> last;
  for (int i = 0; i < maxRetries_; ++i) {
    if (conn_) {
      auto w = conn_->Write(bytes);
      if (w) return bytes.size();
      last = w.error();
    }
    // Runs after the last failed write too, so the next entry finds a new connection. With no
    // connection at the start, the first pass only makes one and writes after the pause.
    MORVELIN_TRY_VOID(reconnect());
    if (i == maxRetries_ - 1) break;
    // With 10 ms and ten attempts the pauses are 10, 20, 40 and so on to 2560 ms, 5110 ms in all.
    auto pause = retryInterval_ * (1 << i);
    wait_ ? wait_(pause) : std::this_thread::sleep_for(pause);
  }
  // `last` is empty if no write was made, as with maxRetries_ 1 and no connection at the start.
  return Fail(last ? *last : morvelin::Error("write failed"));
}

CloseTargetFunc LogstashWriter::GetDefFunc() {
  std::lock_guard lk(mu_);
  if (!conn_) return nullptr;
  // Weak, because a strong pointer would keep a replaced connection open. Once a reconnection has
  // replaced the first connection the closer does nothing. It holds a bare `this`, so whoever
  // keeps it must keep the writer alive.
  std::weak_ptr<NetConn> first = conn_;
  return [this, first] {
    std::lock_guard lk(mu_);
    if (auto c = first.lock(); c && c == conn_) conn_.reset();
    return Result<void>{};
  };
}

TargetLogger NewLogstashLog(const std::string& dns, const std::string& protocol,
                            const std::optional<TlsConfiguration>& tls, std::chrono::milliseconds retryInterval) {
  auto writer = std::make_shared<LogstashWriter>(LogsatshConf{dns, protocol, tls}, 10, retryInterval);
  (void)writer->Connect();  // a failure here is retried by the first entry
  auto logger = NewHookedLogger(std::make_shared<hookWrapper>(std::make_shared<LogstashHook>(writer)));
  CloseTargetFunc closer;
  // Stays empty if the first connection failed, so callers test it before calling.
  if (auto def = writer->GetDefFunc()) closer = [writer, def] { return def(); };
  return TargetLogger{logger, closer};
}

Result<TargetLogger> NewLogzIO(const std::string& token, const std::string& protocol, const std::string& logType,
                               const std::map<std::string, std::string>& extra, const LogzioTcpOptions& opts) {
  if (protocol == "https") return NewLogzIOHTTP(token, opts);
  if (protocol != "tcp") return Fail("invalid logz.io protocol");
  AnyMap context{{"token", Any::Of(token)}, {"type", Any::Of(logType.empty() ? std::string("morvelin_audit") : logType)}};
  // A "token" or "type" in `extra` replaces the one set above; the entry's own fields win over
  // both in AddMissing.
  for (const auto& [k, v] : extra) context[k] = Any::Of(v);
  MORVELIN_TRY(conn, Dial("tcp", opts.address, TlsDial{opts.rootsPem}));
  auto hook = std::make_shared<LogzioHook>(std::move(context), opts, std::move(conn));
  CloseTargetFunc closer = [hook] { return hook->Close(); };
  return TargetLogger{NewHookedLogger(hook), closer};
}

}  // namespace morvelin::log
