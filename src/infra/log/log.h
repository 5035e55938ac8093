// The process-wide logger.
//
// LoggerI is the logger interface: nine kinds of entry (panic, error, warn,
// write, info, access, debug, audit, raw), each with a plain form taking an
// already joined message and a formatted form taking already formatted text.
// In C++ the joining and formatting happen before the call:
//
//   log::Errorf("failed to read uuid file {}", V(err));   // package function, fmt-style
//   log::Warn("retry ", 3, " of ", 5);                     // values joined as Go's Sprint
//   logger->Infof(fmt::format("took {}", d.String()));     // on a LoggerI you hold
//
// The process-wide logger is a standard-output logger (std_output_log.h).
// It starts with an empty tag and flags 30 (panic, error, warn and write);
// the command-line program calls InitStdOutputLog("", 0) at start so that it
// prints nothing. Package functions hold the read lock for the whole call;
// InitStdOutputLog takes the write lock, so no call sees a half-replaced
// logger.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "core/error.h"
#include "core/gofmt.h"
#include "core/strconv.h"

namespace morvelin::log {

// Bits of the level flags word; the bit of value 1 means nothing.
inline constexpr uint32_t kPanic = 2;
inline constexpr uint32_t kError = 4;
inline constexpr uint32_t kWarn = 8;
inline constexpr uint32_t kWrite = 16;
inline constexpr uint32_t kInfo = 32;
inline constexpr uint32_t kAccess = 64;
inline constexpr uint32_t kDebug = 128;
inline constexpr uint32_t kAudit = 256;
inline constexpr uint32_t kRaw = 512;
inline constexpr uint32_t kNoLogs = 0;
inline constexpr uint32_t kDefaultFlags = 30;  // panic, error, warn, write
inline constexpr uint32_t kAllFlags = 1022;    // all nine kinds

class LoggerI {
 public:
  virtual ~LoggerI() = default;
  // Plain forms: `message` is the values already joined (see Sprint).
  // Formatted forms: `text` is the caller's format already filled in.
  virtual void Access(std::string_view message) = 0;
  virtual void Accessf(std::string_view text) = 0;
  virtual void Audit(std::string_view message) = 0;
  virtual void Auditf(std::string_view text) = 0;
  virtual void Debug(std::string_view message) = 0;
  virtual void Debugf(std::string_view text) = 0;
  virtual void Error(std::string_view message) = 0;
  virtual void Errorf(std::string_view text) = 0;
  virtual void Info(std::string_view message) = 0;
  virtual void Infof(std::string_view text) = 0;
  // Panic entries only write (with the calling thread's stack); they never
  // stop the thread.
  virtual void Panic(std::string_view message) = 0;
  virtual void Panicf(std::string_view text) = 0;
  virtual void Raw(std::string_view message) = 0;
  virtual void Rawf(std::string_view text) = 0;
  virtual void Warn(std::string_view message) = 0;
  virtual void Warnf(std::string_view text) = 0;
  // A byte sink: takes the whole buffer (the count returned).
  virtual Result<size_t> Write(std::string_view bytes) = 0;
};

// The current process-wide logger (read lock). The caller keeps this
// instance even if the process-wide logger is replaced later.
std::shared_ptr<LoggerI> GetLogger();
// Replaces the process-wide logger with NewStdOutputLog(tag, flags) (write lock).
void InitStdOutputLog(std::string tag, uint32_t flags);
// Test seam: replaces the process-wide logger with any logger (write lock).
void SetLogger(std::shared_ptr<LoggerI> logger);

namespace detail {

template <class T>
inline constexpr bool kIsText = std::is_convertible_v<const T&, std::string_view>;

// The default textual form (%v) of one value.
template <class T>
std::string Render(const T& v) {
  if constexpr (kIsText<T>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<T, morvelin::Error>) {
    return v.Message();
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_floating_point_v<T>) {
    return strconv::FormatFloat(static_cast<double>(v), 'g', -1, sizeof(T) == 4 ? 32 : 64);
  } else if constexpr (std::is_integral_v<T>) {
    return fmt::format("{}", v);
  } else {
    return V(v);
  }
}

// Calls fn(logger) under the read lock of the process-wide logger.
void WithLogger(void (*fn)(LoggerI&, std::string_view), std::string_view text);

}  // namespace detail

// Go's fmt.Sprint: the values' default forms concatenated, with one space
// between two neighbours only when neither is a text.
template <class... A>
std::string Sprint(const A&... args) {
  std::string out;
  [[maybe_unused]] bool prevText = true;
  [[maybe_unused]] bool first = true;
  (
      [&] {
        constexpr bool isText = detail::kIsText<A>;
        if (!first && !prevText && !isText) out += ' ';
        out += detail::Render(args);
        prevText = isText;
        first = false;
      }(),
      ...);
  return out;
}

// Package functions: write through the process-wide logger.
template <class... A>
void Panic(const A&... args) {
  detail::WithLogger([](LoggerI& l, std::string_view t) { l.Panic(t); }, Sprint(args...));
}
template <class... A>
void Error(const A&... args) {
  detail::WithLogger([](LoggerI& l, std::string_view t) { l.Error(t); }, Sprint(args...));
}
template <class... A>
void Errorf(fmt::format_string<A...> f, A&&... args) {
  detail::WithLogger([](LoggerI& l, std::string_view t) { l.Errorf(t); },
                     fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void Warn(const A&... args) {
  detail::WithLogger([](LoggerI& l, std::string_view t) { l.Warn(t); }, Sprint(args...));
}
template <class... A>
void Warnf(fmt::format_string<A...> f, A&&... args) {
  detail::WithLogger([](LoggerI& l, std::string_view t) { l.Warnf(t); },
                     fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void Info(const A&... args) {
  detail::WithLogger([](LoggerI& l, std::string_view t) { l.Info(t); }, Sprint(args...));
}
template <class... A>
void Infof(fmt::format_string<A...> f, A&&... args) {
  detail::WithLogger([](LoggerI& l, std::string_view t) { l.Infof(t); },
                     fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void Debug(const A&... args) {
  detail::WithLogger([](LoggerI& l, std::string_view t) { l.Debug(t); }, Sprint(args...));
}
template <class... A>
void Debugf(fmt::format_string<A...> f, A&&... args) {
  detail::WithLogger([](LoggerI& l, std::string_view t) { l.Debugf(t); },
                     fmt::format(f, std::forward<A>(args)...));
}

}  // namespace morvelin::log
