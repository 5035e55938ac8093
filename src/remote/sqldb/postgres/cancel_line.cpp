#include "remote/sqldb/postgres/cancel_line.h"

#include <utility>

#include "infra/http_ex/context.h"
#include "infra/routines/routines.h"

namespace morvelin::sqldb {

namespace {

std::string WaitText(CancelLine::Clock::duration d) {
  const auto ms = std::chrono::round<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

}  // namespace

CancelLine::CancelLine(std::string name, Limits limits, std::function<void(const std::string& why)> notSent)
    : limits_(limits),
      notSent_(std::move(notSent)),
      // A worker that has just ended its turn may still hold its thread
      // when the next is handed in: the pool's queue takes that one.
      pool_(std::make_unique<routines::TaskPool>(std::move(name), limits.places, limits.places)) {}

CancelLine::~CancelLine() {
  std::vector<Work> dropped;
  {
    std::lock_guard lock(mu_);
    for (auto& [name, s] : servers_) {
      for (auto& item : s.queue) dropped.push_back(std::move(item.work));
      s.queue.clear();
    }
    turns_.clear();
    waiting_ = 0;
  }
  for (auto& w : dropped) refuse(w, "the program's cancels were ended");
  pool_->Drain();  // the running ones, each bounded
  pool_.reset();
}

void CancelLine::refuse(Work& work, const std::string& why) {
  if (notSent_) notSent_(why);
  if (work) work(false);
}

void CancelLine::Submit(const std::string& server, Clock::time_point startBy, Work work) {
  std::unique_lock lock(mu_);
  if (waiting_ >= limits_.waiting) {
    lock.unlock();
    refuse(work, std::to_string(limits_.waiting) + " cancels wait for a place already");
    return;
  }
  auto& s = servers_[server];
  if (s.queue.empty()) turns_.push_back(server);
  s.queue.push_back(Item{startBy, startBy - Clock::now(), std::move(work)});
  ++waiting_;
  // Where it may not run yet, the worker that ends one of its server's
  // cancels takes it.
  if (s.running >= limits_.perServer || workers_ >= limits_.places) return;
  ++workers_;
  lock.unlock();
  startWorker();
}

void CancelLine::startWorker() {
  if (pool_->TrySubmit(http_ex::CancelContext::Background(), "postgres cancel",
                       [this](const http_ex::CancelContext&) { serve(); }) != nullptr)
    return;
  std::vector<Work> dropped;
  {
    std::lock_guard lock(mu_);
    --workers_;
    // The other workers serve the line; without one, nothing would.
    if (workers_ > 0) return;
    for (auto it = servers_.begin(); it != servers_.end();) {
      for (auto& item : it->second.queue) dropped.push_back(std::move(item.work));
      it->second.queue.clear();
      it = it->second.running == 0 ? servers_.erase(it) : std::next(it);
    }
    turns_.clear();
    next_ = 0;
    waiting_ = 0;
  }
  for (auto& w : dropped) refuse(w, "no thread could be had for it");
}

bool CancelLine::mayRun() const {
  for (const auto& name : turns_) {
    const auto it = servers_.find(name);
    if (it != servers_.end() && !it->second.queue.empty() && it->second.running < limits_.perServer)
      return true;
  }
  return false;
}

bool CancelLine::take(std::string* server, Item* item, std::vector<Item>* late) {
  const auto now = Clock::now();
  for (size_t looked = 0; looked < turns_.size();) {
    if (next_ >= turns_.size()) next_ = 0;
    const std::string name = turns_[next_];
    auto& s = servers_[name];
    // Those whose time to start has passed leave, wherever the turn is.
    while (!s.queue.empty() && s.queue.front().startBy <= now) {
      late->push_back(std::move(s.queue.front()));
      s.queue.pop_front();
      --waiting_;
    }
    if (s.queue.empty()) {
      turns_.erase(turns_.begin() + static_cast<std::ptrdiff_t>(next_));
      if (s.running == 0) servers_.erase(name);
      continue;
    }
    if (s.running < limits_.perServer) {
      *server = name;
      *item = std::move(s.queue.front());
      s.queue.pop_front();
      --waiting_;
      ++s.running;
      // The next turn is the next server's.
      if (s.queue.empty()) {
        turns_.erase(turns_.begin() + static_cast<std::ptrdiff_t>(next_));
      } else {
        ++next_;
      }
      return true;
    }
    ++next_;
    ++looked;
  }
  return false;
}

void CancelLine::serve() {
  std::unique_lock lock(mu_);
  for (;;) {
    std::string server;
    Item item;
    std::vector<Item> late;
    const bool got = take(&server, &item, &late);
    // Another place free and another cancel that may run: one more worker.
    const bool another = got && workers_ < limits_.places && mayRun();
    if (another) ++workers_;
    if (!got) --workers_;
    lock.unlock();
    for (auto& l : late) refuse(l.work, "no place was free for it within " + WaitText(l.wait));
    late.clear();
    if (another) startWorker();
    if (!got) return;
    try {
      item.work(true);
    } catch (...) {
      // A cancel's failure is its own: the line goes on.
    }
    item.work = nullptr;
    lock.lock();
    if (auto it = servers_.find(server); it != servers_.end()) {
      --it->second.running;
      if (it->second.running == 0 && it->second.queue.empty()) servers_.erase(it);
    }
  }
}

}  // namespace morvelin::sqldb
