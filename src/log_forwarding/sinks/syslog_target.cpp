/*
 * Formats each log entry as one syslog line and writes it to a collector over a connection kept
 * open between entries. NewSyslogLog dials first, so an unreachable collector is reported before a
 * logger exists, and hands the connection to a SyslogHook, whose Fire builds the line and redials
 * when a write fails.
 */
#include "log_forwarding/sinks/syslog_target.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include <fmt/format.h>

#include "infra/log/target.h"

namespace morvelin::log {
namespace {

int Severity(Level l) {
  switch (l) {
    case Level::Panic:
    case Level::Fatal: return 2;
    case Level::Error: return 3;
    case Level::Warn: return 4;
    case Level::Info: return 6;
    default: return 7;
  }
}

int CefSeverity(Level l) {
  switch (l) {
    case Level::Panic:
    case Level::Fatal: return 10;
    case Level::Error: return 8;
    case Level::Warn: return 6;
    case Level::Info: return 3;
    default: return 1;
  }
}

// Header fields end at "|" and extension values hang on "=", so just the separator in use is
// escaped: "a|b=c" becomes "a\|b=c" in the header and "a|b\=c" in the extension. Line breaks are
// replaced to keep the record on one line.
std::string CefEscape(std::string_view s, bool header) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (header && c == '|') out += "\\|";
    else if (!header && c == '=') out += "\\=";
    else if (c == '\n') out += header ? " " : "\\n";
    else if (c == '\r') out += header ? " " : "\\r";
    else out += c;
  }
  return out;
}


class SyslogHook : public Hook {
 public:
  SyslogHook(SyslogSettings s, std::unique_ptr<NetConn> conn)
      : s_(std::move(s)), conn_(std::move(conn)), host_(MachineHostName()), pid_(getpid()) {
    if (s_.tag.empty()) s_.tag = program_invocation_short_name;
  }
  std::vector<Level> Levels() const override { return LevelsUpTo(Level::Debug); }
  Result<void> Fire(Entry& e) override {
    std::string body;
    if (s_.formatter == "cef") {
      body = FormatCef(e);
    } else {
      body = TextFormatter().Format(e);
      if (!body.empty() && body.back() == '\n') body.pop_back();
    }
    // PRI is facility times 8 plus severity: user is 1, so an Info entry gives 8 + 6 = 14.
    std::string line = fmt::format("<{}>{} {} {}[{}]: {}\n", 8 + Severity(e.level), e.time.UTC().FormatRFC3339(),
                                   host_, s_.tag, pid_, body);
    std::lock_guard lk(mu_);
    // There is one redial per entry: a failed write drops the connection, and if dialling fails
    // too, conn_ stays empty, the error goes to the caller and the next entry dials again.
    if (conn_) {
      if (conn_->Write(line)) return {};
      conn_.reset();
    }
    auto conn = Connect(s_);
    if (!conn) return Fail(conn.error());
    conn_ = std::move(*conn);
    return conn_->Write(line);
  }

  static Result<std::unique_ptr<NetConn>> Connect(const SyslogSettings& s) {
    if (!s.network.empty()) return Dial(s.network, s.host, s.tls);
    if (s.tls) return Fail("syslog over TLS needs the tcp network");
    // The first socket path that accepts a connection wins.
    for (const char* path : {"/dev/log", "/var/run/syslog", "/var/run/log"}) {
      auto c = Dial("unixgram", path, std::nullopt);
      if (c) return c;
    }
    return Fail("unix syslog delivery error");
  }

 private:
  SyslogSettings s_;
  std::mutex mu_;
  std::unique_ptr<NetConn> conn_;
  std::string host_;
  int pid_;
};

}  // namespace

std::string FormatCef(const Entry& e) {
  std::string out = fmt::format("CEF:0|morvelin|gateway|1.0|{}|{}|{}|rt={}", LevelText(e.level),
                                CefEscape(e.message, true), CefSeverity(e.level), e.time.UnixMilliseconds());
  for (const auto& [k, v] : e.data) out += fmt::format(" {}={}", CefEscape(k, false), CefEscape(FieldText(v), false));
  return out;
}

Result<std::shared_ptr<LoggerI>> NewSyslogLog(const SyslogSettings& settings) {
  auto conn = SyslogHook::Connect(settings);
  if (!conn) return Fail(Wrapf(conn.error(), "failed to connect to syslog: {}"));
  auto inner = NewHookedLogger(std::make_shared<hookWrapper>(std::make_shared<SyslogHook>(settings, std::move(*conn))));
  return std::shared_ptr<LoggerI>(std::make_shared<SyslogEx>(std::move(inner)));
}

}  // namespace morvelin::log
