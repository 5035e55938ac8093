#include "infra/log/log.h"

#include <mutex>
#include <shared_mutex>

#include "infra/log/std_output_log.h"

namespace morvelin::log {
namespace {

struct Global {
  std::shared_mutex mu;
  std::shared_ptr<LoggerI> logger = NewStdOutputLog("", kDefaultFlags);
};

// Made on first use, before any code can log through it, and never
// destroyed: background threads may still log while the process exits.
Global& G() {
  static Global& g = *new Global;
  return g;
}

}  // namespace

std::shared_ptr<LoggerI> GetLogger() {
  std::shared_lock lk(G().mu);
  return G().logger;
}

void InitStdOutputLog(std::string tag, uint32_t flags) {
  auto next = NewStdOutputLog(std::move(tag), flags);
  std::unique_lock lk(G().mu);
  G().logger = std::move(next);
}

void SetLogger(std::shared_ptr<LoggerI> logger) {
  if (!logger) return;
  std::unique_lock lk(G().mu);
  G().logger = std::move(logger);
}

namespace detail {

void WithLogger(void (*fn)(LoggerI&, std::string_view), std::string_view text) {
  std::shared_lock lk(G().mu);
  fn(*G().logger, text);
}

}  // namespace detail
}  // namespace morvelin::log
