#include "remote/sqldb/postgres/cancel_line.h"

#include <algorithm>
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
      // A thread for each place, each cancel going on without one, and the
      // watch. A worker that has just ended its turn may still hold its
      // thread when the next is handed in: the pool's queue takes that one.
      pool_(std::make_unique<routines::TaskPool>(std::move(name), limits.places + limits.lingering + 1,
                                                 limits.places + limits.lingering + 1)) {}

CancelLine::~CancelLine() {
  std::vector<Work> dropped;
  {
    std::lock_guard lock(mu_);
    ending_ = true;
    for (auto& [name, s] : servers_) {
      for (auto& item : s.queue) dropped.push_back(std::move(item.work));
      s.queue.clear();
    }
    turns_.clear();
    next_ = 0;
    waiting_ = 0;
    changed_.notify_all();
  }
  for (auto& w : dropped) refuse(w, "the program's cancels were ended");
  pool_->Drain();  // the running ones, each bounded, and the watch
  pool_.reset();
}

void CancelLine::refuse(Work& work, const std::string& why) {
  if (notSent_) notSent_(why);
  if (work) work(nullptr);
}

void CancelLine::refuseLate(std::vector<Item>& late) {
  for (auto& l : late) refuse(l.work, "no place was free for it within " + WaitText(l.wait));
  late.clear();
}

bool CancelLine::Place::Release() { return line_->release(this); }

void CancelLine::Submit(std::vector<std::string> servers, Clock::time_point startBy, Work work) {
  std::vector<std::string> names;
  for (auto& s : servers) {
    if (std::find(names.begin(), names.end(), s) == names.end()) names.push_back(std::move(s));
  }
  if (names.empty()) names.emplace_back();
  std::unique_lock lock(mu_);
  if (ending_) {
    lock.unlock();
    refuse(work, "the program's cancels were ended");
    return;
  }
  if (waiting_ >= limits_.waiting) {
    lock.unlock();
    refuse(work, std::to_string(limits_.waiting) + " cancels wait for a place already");
    return;
  }
  auto& s = servers_[names[0]];
  if (s.queue.empty()) turns_.push_back(names[0]);
  s.queue.push_back(Item{std::move(names), startBy, startBy - Clock::now(), std::move(work)});
  ++waiting_;
  changed_.notify_all();
  // Where it may not run yet, the worker that ends one of its servers'
  // cancels takes it, and the watch tells it once its time has passed.
  if (workers_ >= limits_.places || !mayStart(s.queue.front())) {
    startWatch(lock);
    return;
  }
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

void CancelLine::startWatch(std::unique_lock<std::mutex>& lock) {
  if (watching_ || ending_ || waiting_ == 0) return;
  watching_ = true;
  lock.unlock();
  const bool started = pool_->TrySubmit(http_ex::CancelContext::Background(), "postgres cancel watch",
                                        [this](const http_ex::CancelContext&) { watch(); }) != nullptr;
  lock.lock();
  // Without it, a cancel whose time has passed is told when a worker's
  // turn reaches its server.
  if (!started) watching_ = false;
}

void CancelLine::watch() {
  std::unique_lock lock(mu_);
  for (;;) {
    std::vector<Item> late;
    const auto earliest = takeLate(&late);
    if (!late.empty()) {
      lock.unlock();
      refuseLate(late);
      lock.lock();
      continue;
    }
    if (waiting_ == 0 || ending_) {
      watching_ = false;
      return;
    }
    changed_.wait_until(lock, earliest);
  }
}

bool CancelLine::mayStart(const Item& item) const {
  for (const auto& name : item.servers) {
    const auto it = servers_.find(name);
    if (it != servers_.end() && it->second.running >= limits_.perServer) return false;
  }
  return true;
}

bool CancelLine::mayRun() const {
  for (const auto& name : turns_) {
    const auto it = servers_.find(name);
    if (it != servers_.end() && !it->second.queue.empty() && mayStart(it->second.queue.front())) return true;
  }
  return false;
}

void CancelLine::free(const std::vector<std::string>& servers) {
  for (const auto& name : servers) {
    const auto it = servers_.find(name);
    if (it == servers_.end()) continue;
    if (it->second.running > 0) --it->second.running;
    if (it->second.running == 0 && it->second.queue.empty()) servers_.erase(it);
  }
}

CancelLine::Clock::time_point CancelLine::takeLate(std::vector<Item>* late) {
  const auto now = Clock::now();
  auto earliest = Clock::time_point::max();
  for (size_t i = 0; i < turns_.size();) {
    const std::string name = turns_[i];
    auto& q = servers_[name].queue;
    for (auto it = q.begin(); it != q.end();) {
      if (it->startBy <= now) {
        late->push_back(std::move(*it));
        it = q.erase(it);
        --waiting_;
      } else {
        earliest = std::min(earliest, it->startBy);
        ++it;
      }
    }
    if (!q.empty()) {
      ++i;
      continue;
    }
    turns_.erase(turns_.begin() + static_cast<std::ptrdiff_t>(i));
    if (next_ > i) --next_;
    if (servers_[name].running == 0) servers_.erase(name);
  }
  return earliest;
}

bool CancelLine::take(Item* item, std::vector<Item>* late) {
  takeLate(late);
  for (size_t looked = 0; looked < turns_.size(); ++looked) {
    if (next_ >= turns_.size()) next_ = 0;
    const std::string name = turns_[next_];
    auto& q = servers_[name].queue;
    if (!mayStart(q.front())) {
      ++next_;
      continue;
    }
    *item = std::move(q.front());
    q.pop_front();
    --waiting_;
    for (const auto& s : item->servers) ++servers_[s].running;
    // The next turn is the next server's.
    if (q.empty()) {
      turns_.erase(turns_.begin() + static_cast<std::ptrdiff_t>(next_));
    } else {
      ++next_;
    }
    return true;
  }
  return false;
}

bool CancelLine::release(Place* place) {
  std::unique_lock lock(mu_);
  if (place->released_ || lingering_ >= limits_.lingering) return false;
  place->released_ = true;
  free(*place->servers_);
  --workers_;
  ++lingering_;
  const bool another = workers_ < limits_.places && mayRun();
  if (another) ++workers_;
  lock.unlock();
  if (another) startWorker();
  return true;
}

void CancelLine::serve() {
  std::unique_lock lock(mu_);
  for (;;) {
    Item item;
    std::vector<Item> late;
    const bool got = take(&item, &late);
    // Another place free and another cancel that may run: one more worker.
    const bool another = got && workers_ < limits_.places && mayRun();
    if (another) ++workers_;
    if (!got) --workers_;
    if (!another) startWatch(lock);  // for those that wait still
    lock.unlock();
    refuseLate(late);
    if (another) startWorker();
    if (!got) return;
    Place place(this, &item.servers);
    try {
      item.work(&place);
    } catch (...) {
      // A cancel's failure is its own: the line goes on.
    }
    item.work = nullptr;
    lock.lock();
    if (!place.released_) {
      free(item.servers);
      continue;
    }
    // Its place went back before: this thread serves again only where a
    // place is free for a cancel that may run.
    --lingering_;
    if (workers_ >= limits_.places || !mayRun()) return;
    ++workers_;
  }
}

}  // namespace morvelin::sqldb
