// Shared pieces of the gateway-cache tests: a real redis-server for the whole
// test program, a cache set up from the environment against it, the wait
// for its connectivity flag, and a logger that keeps what was logged.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/urlx.h"
#include "infra/cache/trevanic_cache.h"
#include "infra/log/log.h"
#include "infra/log/testing.h"
#include "infra/redis_utils/testing/redis_server.h"

namespace morvelin::cache::testing {

inline const char* kPass = "cache-test-pass";

// 64 bytes: AES-SIV with two AES-256 keys.
inline std::string TestValueKeyB64() { return urlx::Base64StdEncode(std::string(64, '\x42')); }

using RecordingLogger = ::morvelin::log::testing::RecordingLogger;

// One redis-server for the test program; tests flush it.
class RedisEnv {
 public:
  static RedisEnv& Get() {
    static RedisEnv e;
    return e;
  }
  redis_testing::RedisServer& Server() { return *server_; }
  const std::string& Dir() const { return dir_; }
  ~RedisEnv() {
    server_.reset();
    redis_testing::RemoveAll(dir_);
  }

 private:
  RedisEnv() : dir_(redis_testing::TempDir()) {
    server_ = std::make_unique<redis_testing::RedisServer>(dir_, redis_testing::ServerOptions{.password = kPass});
    server_->Start();
  }
  std::string dir_;
  std::unique_ptr<redis_testing::RedisServer> server_;
};

inline void ClearRedisEnv() {
  for (const char* v : {"REDIS_ADDR", "REDIS_PASS", "REDIS_SENTINEL_ADDR", "REDIS_SENTINEL_MASTER_NAME",
                        "CACHE_ENCRYPTION_KEY", "REDIS_CLEANUP_INTERVAL_MIN", "ENABLE_CACHE_TLS", "CACHE_REDIS_CA_PATH",
                        "CACHE_REDIS_KEY_PATH", "CACHE_REDIS_CERT_PATH", "RBAC_MATRIX_COMPRESSION"}) {
    unsetenv(v);
  }
}

// A cache whose Redis layer is set up against the server at address (the
// shared one when empty).
inline std::shared_ptr<TrevanicCache> NewRedisCache(TrevanicCacheSettings s = {}, const std::string& address = "") {
  ClearRedisEnv();
  setenv("REDIS_ADDR", (address.empty() ? RedisEnv::Get().Server().Address() : address).c_str(), 1);
  setenv("REDIS_PASS", kPass, 1);
  setenv("CACHE_ENCRYPTION_KEY", TestValueKeyB64().c_str(), 1);
  auto c = NewTrevanicCache(std::move(s));
  c->SetupRedisCache(http_ex::CancelContext::Background());
  return c;
}

// Waits until the cache's connectivity flag, which its Redis client checks
// every five seconds, reads `connected`: whether it did within ten seconds.
inline bool WaitForRedisConnectivity(TrevanicCache& c, bool connected) {
  for (int w = 0; w < 100 && c.HasRedisConnectivity() != connected; ++w)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return c.HasRedisConnectivity() == connected;
}

// Installs a recording logger for the scope.
class LogCapture {
 public:
  LogCapture() : logger_(std::make_shared<RecordingLogger>()) { log::SetLogger(logger_); }
  ~LogCapture() { log::InitStdOutputLog("", 0); }
  RecordingLogger& operator*() { return *logger_; }
  RecordingLogger* operator->() { return logger_.get(); }

 private:
  std::shared_ptr<RecordingLogger> logger_;
};

}  // namespace morvelin::cache::testing
