// LoggerI over a structured logger (the forwarding targets' loggers), the
// hook wrapper that reports delivery failures, the forwarding SyslogEx and
// the logger that does nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "infra/log/log.h"
#include "infra/log/structured.h"

namespace morvelin::log {

// Which structured level and label each LoggerI operation uses:
//   Error  error  (no label)         Errorf  error  "ERROR: "
//   Warn/f warn   "WARN: "           Info/f  info   "INFO: "
//   Access/f info "ACCESS: "         Debug   info   "DEBUG:  " (two spaces)
//   Debugf debug  "DEBUG: "          Panic/f error  "PANIC: " (Panic adds the stack)
//   Raw/f  info   (no label)         Audit/f info   (time from the line, below)
//   Write  error  "ERROR: " + bytes; returns the buffer's length
// None uses the panic or fatal level, so no call stops the caller.
class structuredLogEx : public LoggerI {
 public:
  explicit structuredLogEx(std::shared_ptr<StructuredLogger> log) : Log(std::move(log)) {}

  void Access(std::string_view m) override;
  void Accessf(std::string_view t) override;
  // A line led by an RFC 3339 time is dated at that time and written as its
  // remaining words joined by single spaces; any other line is written as it
  // is, dated now.
  void Audit(std::string_view m) override;
  void Auditf(std::string_view t) override;
  void Debug(std::string_view m) override;
  void Debugf(std::string_view t) override;
  void Error(std::string_view m) override;
  void Errorf(std::string_view t) override;
  void Info(std::string_view m) override;
  void Infof(std::string_view t) override;
  void Panic(std::string_view m) override;
  void Panicf(std::string_view t) override;
  void Raw(std::string_view m) override;
  void Rawf(std::string_view t) override;
  void Warn(std::string_view m) override;
  void Warnf(std::string_view t) override;
  Result<size_t> Write(std::string_view bytes) override;

  // Raises the level to debug whatever the flag says.
  void SetDebugMode(bool flag);

  std::shared_ptr<StructuredLogger> Log;
};

// Reports each failed delivery as "Failed to send log: <err>" on the
// process-wide logger and hands the failure back.
class hookWrapper : public Hook {
 public:
  explicit hookWrapper(std::shared_ptr<Hook> hook) : hook_(std::move(hook)) {}
  std::vector<Level> Levels() const override { return hook_->Levels(); }
  Result<void> Fire(Entry& e) override;

 private:
  std::shared_ptr<Hook> hook_;
};

// Forwards every operation to an inner logger; with none, does nothing.
class SyslogEx : public LoggerI {
 public:
  explicit SyslogEx(std::shared_ptr<LoggerI> inner = nullptr) : inner_(std::move(inner)) {}
  void Access(std::string_view m) override { if (inner_) inner_->Access(m); }
  void Accessf(std::string_view t) override { if (inner_) inner_->Accessf(t); }
  void Audit(std::string_view m) override { if (inner_) inner_->Audit(m); }
  void Auditf(std::string_view t) override { if (inner_) inner_->Auditf(t); }
  void Debug(std::string_view m) override { if (inner_) inner_->Debug(m); }
  void Debugf(std::string_view t) override { if (inner_) inner_->Debugf(t); }
  void Error(std::string_view m) override { if (inner_) inner_->Error(m); }
  void Errorf(std::string_view t) override { if (inner_) inner_->Errorf(t); }
  void Info(std::string_view m) override { if (inner_) inner_->Info(m); }
  void Infof(std::string_view t) override { if (inner_) inner_->Infof(t); }
  void Panic(std::string_view m) override { if (inner_) inner_->Panic(m); }
  void Panicf(std::string_view t) override { if (inner_) inner_->Panicf(t); }
  void Raw(std::string_view m) override { if (inner_) inner_->Raw(m); }
  void Rawf(std::string_view t) override { if (inner_) inner_->Rawf(t); }
  void Warn(std::string_view m) override { if (inner_) inner_->Warn(m); }
  void Warnf(std::string_view t) override { if (inner_) inner_->Warnf(t); }
  Result<size_t> Write(std::string_view b) override {
    if (inner_) return inner_->Write(b);
    return b.size();
  }
  const std::shared_ptr<LoggerI>& Inner() const { return inner_; }

 private:
  std::shared_ptr<LoggerI> inner_;
};

class NoOpLog : public LoggerI {
 public:
  void Access(std::string_view) override {}
  void Accessf(std::string_view) override {}
  void Audit(std::string_view) override {}
  void Auditf(std::string_view) override {}
  void Debug(std::string_view) override {}
  void Debugf(std::string_view) override {}
  void Error(std::string_view) override {}
  void Errorf(std::string_view) override {}
  void Info(std::string_view) override {}
  void Infof(std::string_view) override {}
  void Panic(std::string_view) override {}
  void Panicf(std::string_view) override {}
  void Raw(std::string_view) override {}
  void Rawf(std::string_view) override {}
  void Warn(std::string_view) override {}
  void Warnf(std::string_view) override {}
  Result<size_t> Write(std::string_view) override { return size_t{0}; }
};

// The payload of a failed time-stamp parse; the error reads
// "failed to parse timestamp: <cause>" and wraps the parse error.
struct ParsingTimeError {};

// Parses `value` as RFC 3339 with an optional fraction (the only layout the
// audit lines use).
Result<Time> extractTime(std::string_view value);

}  // namespace morvelin::log
