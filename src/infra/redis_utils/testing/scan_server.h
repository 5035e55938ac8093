// Test fake: a Redis server of the test's own for key scans, speaking the
// protocol with a reader and writer of its own (never the client's codec).
// It reads each bulk string by its length, answers AUTH and PING as a server
// would, DBSIZE, SCAN and HGETALL after its plan, anything else with an
// error, and a malformed command with a protocol error, after which it
// closes the connection; it counts the SCANs.
//
//   redis_testing::ScanServer srv({.dbsize = 6000000, .rounds = 12000, .namesPerRound = 1});
//   auto c = CreateNewRedisClient(srv.Address(), "pw", std::nullopt, {});
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace morvelin::local_server {
class LoopbackListener;
}

namespace morvelin::redis_testing {

struct ScanPlan {
  // DBSIZE's answer; below 0: an error reply.
  int64_t dbsize = -1;
  // When set, DBSIZE's error reply in place of any answer ("NOPERM ...").
  std::string dbsizeError;
  // The SCANs answered with a cursor other than "0" before one answered
  // with "0" and no names; 0: the cursor never comes back to "0".
  size_t rounds = 0;
  // The names each of those SCANs hands out, new every time:
  // "<prefix><n>" for n = 0, 1, 2, ...
  size_t namesPerRound = 0;
  std::string prefix = "CachedObject-k";
  // HGETALL of any key: one field "v" holding this many bytes; 0: an empty
  // hash (the key is gone).
  size_t valueBytes = 0;
};

class ScanServer {
 public:
  explicit ScanServer(ScanPlan plan);
  ~ScanServer();
  ScanServer(const ScanServer&) = delete;
  ScanServer& operator=(const ScanServer&) = delete;

  std::string Address() const;
  int Scans() const { return scans_.load(); }

 private:
  void serve(int fd);

  const ScanPlan plan_;
  std::string hash_;  // the HGETALL reply, made once
  std::atomic<int> scans_{0};
  std::atomic<size_t> names_{0};
  std::unique_ptr<local_server::LoopbackListener> listener_;
};

}  // namespace morvelin::redis_testing
