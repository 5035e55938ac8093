// Where the PostgreSQL statements' cancels wait for a place and run: a
// bounded pool whose places are shared by server. A cancel names its
// servers (the host and port as configured, and the address reached): each
// of them holds at most `perServer` places at once, and the servers whose
// cancels wait (by the first name) are served in turn, one cancel each, so
// that a host that takes cancels and never answers them holds its share of
// the places and no more, however many names or addresses it has. A cancel
// gives its place back once its request is sent (Place::Release), and goes
// on without one to its end, while at most `lingering` do so. At most
// `waiting` cancels wait in all; a cancel that finds them all taken, one
// that finds no place before its time to start has passed (told at that
// time), and one for which no thread can be had are not run, and each is
// told to `notSent` with why (which the program's log gets).
//
//   CancelLine line("postgres statement cancels", {}, [](const std::string& why) { ... });
//   line.Submit({"db.example:5432", "10.0.0.5:5432"}, Clock::now() + 2s, [](CancelLine::Place* place) {
//     if (place) ...send..., place->Release(), ...wait for the close...;
//     ...done...
//   });
#pragma once

#include <chrono>
#include <condition_variable>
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
  // A running cancel's place.
  class Place {
   public:
    // Gives the place back while the cancel goes on, on its thread, to its
    // end; false (the place kept until then) when `lingering` cancels go on
    // without one already. Once at most.
    bool Release();

   private:
    friend class CancelLine;
    Place(CancelLine* line, const std::vector<std::string>* servers) : line_(line), servers_(servers) {}
    CancelLine* line_;
    const std::vector<std::string>* servers_;
    bool released_ = false;
  };
  // A cancel's work: called once, with its place when it has one, or with
  // null when it is not to run (after `notSent` was told why).
  using Work = std::function<void(Place* place)>;
  struct Limits {
    size_t places = 64;     // cancels running with a place at once, in all
    size_t perServer = 2;   // of those, to one server
    size_t waiting = 256;   // cancels waiting for a place, in all
    size_t lingering = 64;  // cancels going on after giving their place back
  };

  CancelLine(std::string name, Limits limits, std::function<void(const std::string& why)> notSent);
  // Waits for the running cancels (the program's own line is never
  // destroyed).
  ~CancelLine();
  CancelLine(const CancelLine&) = delete;
  CancelLine& operator=(const CancelLine&) = delete;

  // Queues `work` for `servers` (one at least; the first is the one whose
  // turn it waits for), to start by `startBy` or not at all; every way it
  // goes, `work` is called once (with null at once when the line is full).
  void Submit(std::vector<std::string> servers, Clock::time_point startBy, Work work);

 private:
  struct Item {
    std::vector<std::string> servers;  // no name twice
    Clock::time_point startBy;
    Clock::duration wait;  // from its submission to startBy
    Work work;
  };
  struct Server {
    size_t running = 0;
    std::deque<Item> queue;  // those whose first server it is
  };
  // A worker: runs cancels as long as one may run.
  void serve();
  // Hands a worker (counted already) to the pool.
  void startWorker();
  // Tells each waiting cancel whose time to start has passed, at that time,
  // while any waits.
  void watch();
  // Takes the next cancel that may run, in the servers' turn, into *item;
  // false when none may. Those whose time to start has passed go to *late.
  // Under mu_.
  bool take(Item* item, std::vector<Item>* late);
  // Takes out those whose time to start has passed into *late; the
  // earliest time to start of the rest. Under mu_.
  Clock::time_point takeLate(std::vector<Item>* late);
  // Whether `item` may have a place now; whether a cancel waits that may.
  // Under mu_.
  bool mayStart(const Item& item) const;
  bool mayRun() const;
  // Frees the places of `servers`. Under mu_.
  void free(const std::vector<std::string>& servers);
  // Starts the watch unless it runs. Under mu_ (`lock`), which it may
  // release and take again.
  void startWatch(std::unique_lock<std::mutex>& lock);
  bool release(Place* place);
  void refuse(Work& work, const std::string& why);
  void refuseLate(std::vector<Item>& late);

  const Limits limits_;
  const std::function<void(const std::string&)> notSent_;
  std::mutex mu_;
  std::condition_variable changed_;  // for the watch: a cancel queued, or the line ending
  std::unordered_map<std::string, Server> servers_;
  // The servers with cancels waiting, in their turn's order, and the place
  // in it of the next to be served.
  std::vector<std::string> turns_;
  size_t next_ = 0;
  size_t waiting_ = 0;
  size_t workers_ = 0;    // threads serving the line, each holding a place or looking for one
  size_t lingering_ = 0;  // threads of cancels that gave their place back
  bool watching_ = false;
  bool ending_ = false;
  std::unique_ptr<routines::TaskPool> pool_;
};

}  // namespace morvelin::sqldb
