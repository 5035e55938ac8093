#pragma once
// A logger for tests: keeps the error, warning and info lines it receives,
// each as "<LEVEL>: <text>", in the order they arrived.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "infra/log/log.h"

namespace morvelin::log::testing {

class RecordingLogger : public LoggerI {
 public:
  std::vector<std::string> Lines() const {
    std::lock_guard lock(mu_);
    return lines_;
  }
  bool Has(std::string_view part) const {
    for (const auto& l : Lines()) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard lock(mu_);
    lines_.clear();
  }
  void Access(std::string_view) override {}
  void Accessf(std::string_view) override {}
  void Audit(std::string_view) override {}
  void Auditf(std::string_view) override {}
  void Debug(std::string_view) override {}
  void Debugf(std::string_view) override {}
  void Error(std::string_view m) override { add("ERROR: ", m); }
  void Errorf(std::string_view m) override { add("ERROR: ", m); }
  void Info(std::string_view m) override { add("INFO: ", m); }
  void Infof(std::string_view m) override { add("INFO: ", m); }
  void Panic(std::string_view) override {}
  void Panicf(std::string_view) override {}
  void Raw(std::string_view) override {}
  void Rawf(std::string_view) override {}
  void Warn(std::string_view m) override { add("WARN: ", m); }
  void Warnf(std::string_view m) override { add("WARN: ", m); }
  Result<size_t> Write(std::string_view bytes) override { return bytes.size(); }

 private:
  void add(const char* level, std::string_view m) {
    std::lock_guard lock(mu_);
    lines_.push_back(level + std::string(m));
  }
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Puts back, at its end, the process-wide logger there was at its start, so
// that a test that replaces it leaves the next test the logger it found.
class KeptProcessLogger {
 public:
  KeptProcessLogger() : saved_(GetLogger()) {}
  ~KeptProcessLogger() { SetLogger(saved_); }
  KeptProcessLogger(const KeptProcessLogger&) = delete;
  KeptProcessLogger& operator=(const KeptProcessLogger&) = delete;

 private:
  std::shared_ptr<LoggerI> saved_;
};

// Installs a recording logger for its scope; the logger there was before
// after it.
class ScopedRecordingLogger {
 public:
  ScopedRecordingLogger() : logger(std::make_shared<RecordingLogger>()) { SetLogger(logger); }
  ScopedRecordingLogger(const ScopedRecordingLogger&) = delete;
  ScopedRecordingLogger& operator=(const ScopedRecordingLogger&) = delete;

 private:
  KeptProcessLogger kept_;

 public:
  std::shared_ptr<RecordingLogger> logger;
};

}  // namespace morvelin::log::testing
