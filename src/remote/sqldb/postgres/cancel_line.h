// Where the PostgreSQL statements' cancels wait for a place and run: a
// bounded pool whose places are shared by server. A server (host:port) holds
// at most `perServer` places at once, and the servers whose cancels wait are
// served in turn, one cancel each, so that a host that takes cancels and
// never answers them holds its share of the places and no more. At most
// `waiting` cancels wait in all; a cancel that finds them all taken, one
// that finds no place before its time to start has passed, and one for
// which no thread can be had are not run, and each is told to `notSent`
// with why (which the program's log gets).
//
//   CancelLine line("postgres statement cancels", {}, [](const std::string& why) { ... });
//   line.Submit("10.0.0.5:5432", Clock::now() + 2s, [](bool run) { if (run) ...send...; ...done... });
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvelin::routines {
class TaskPool;
}

namespace morvelin::sqldb {

class CancelLine {
 public:
  using Clock = std::chrono::steady_clock;
  // A cancel's work: called once, with true when it has its place, or with
  // false when it is not to run (after `notSent` was told why).
  using Work = std::function<void(bool run)>;
  struct Limits {
    size_t places = 8;     // cancels running at once, in all
    size_t perServer = 2;  // of those, to one server
    size_t waiting = 256;  // cancels waiting for a place, in all
  };

  CancelLine(std::string name, Limits limits, std::function<void(const std::string& why)> notSent);
  // Waits for the running cancels (the program's own line is never
  // destroyed).
  ~CancelLine();
  CancelLine(const CancelLine&) = delete;
  CancelLine& operator=(const CancelLine&) = delete;

  // Queues `work` for `server`, to start by `startBy` or not at all; every
  // way it goes, `work` is called once (with false at once when the line is
  // full).
  void Submit(const std::string& server, Clock::time_point startBy, Work work);

 private:
  struct Item {
    Clock::time_point startBy;
    Clock::duration wait;  // from its submission to startBy
    Work work;
  };
  struct Server {
    size_t running = 0;
    std::deque<Item> queue;
  };
  // A worker: runs cancels as long as one may run.
  void serve();
  // Hands a worker (counted already) to the pool.
  void startWorker();
  // Takes the next cancel that may run, in the servers' turn, into *server
  // and *item; false when none may. Those whose time to start has passed
  // go to *late. Under mu_.
  bool take(std::string* server, Item* item, std::vector<Item>* late);
  // Whether a cancel waits that may run now. Under mu_.
  bool mayRun() const;
  void refuse(Work& work, const std::string& why);

  const Limits limits_;
  const std::function<void(const std::string&)> notSent_;
  std::mutex mu_;
  std::unordered_map<std::string, Server> servers_;
  // The servers with cancels waiting, in their turn's order, and the place
  // in it of the next to be served.
  std::vector<std::string> turns_;
  size_t next_ = 0;
  size_t waiting_ = 0;
  size_t workers_ = 0;
  std::unique_ptr<routines::TaskPool> pool_;
};

}  // namespace morvelin::sqldb
