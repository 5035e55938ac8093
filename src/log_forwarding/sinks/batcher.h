// The batching shared by the HTTP log targets: entries are held and released
// at a count, at a counted size ("[level] message"), or on a ticker; each
// released batch is handed to `send` on one of a few sender threads. Released
// batches wait for a sender in a queue of at most `maxQueued`: when it is
// full (a target that has stopped answering holds every sender) the oldest
// waiting batch is dropped, so that memory stays bounded however long the
// target is silent. The drops are counted (DropTally) and told in one line on
// standard error at most once an interval, written by the ticker outside
// every lock and without waiting (Diagnostic, structured.h): a standard error that blocks
// never holds a logging thread, the ticker or Close, and a line it has no
// room for leaves its entries counted for the next. Close releases what is
// held and waits, at most `closeWait`, for the batches being sent, then
// tells the drops not told yet; entries added after Close are dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "infra/http_ex/context.h"
#include "infra/log/structured.h"

namespace morvelin::log {

struct BatchLimits {
  size_t maxEntries = 1000;
  size_t maxBytes = 524288;
  std::chrono::milliseconds interval = std::chrono::seconds(5);
  std::chrono::milliseconds closeWait = std::chrono::seconds(30);
  int senders = 4;
  // Released batches waiting for a sender, at most.
  size_t maxQueued = 8;
  // Names the target in the line about dropped entries and in Close's error.
  std::string name;
  // The counted size of an entry; empty: the length of "[level] message".
  std::function<size_t(const Entry&)> sizeOf;
};

// Entries a target dropped, counted where they are dropped (under the
// target's own lock: counting never blocks) and told on standard error as
// "<name>: dropped <n> log entries: <why>", one line for all the entries
// dropped since the last line standard error took, by a thread that holds no
// lock of the target.
class DropTally {
 public:
  DropTally(std::string name, std::chrono::milliseconds interval)
      : name_(std::move(name)), interval_(interval) {}

  // `why` says what was full; the line gives the last one.
  void Count(size_t entries, std::string why);
  // Writes the line when entries were dropped and the interval has passed
  // since the last line (or since the tally was made).
  void TellIfDue();
  // Writes the line for whatever is left, at once.
  void Tell();
  // The lines standard error had no room for (or room for part of only).
  size_t Unwritten();

 private:
  void tell(bool always);

  const std::string name_;
  const std::chrono::milliseconds interval_;
  std::mutex mu_;  // guards the count only; never held while writing
  size_t dropped_ = 0;
  size_t unwritten_ = 0;
  std::string why_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

class Batcher {
 public:
  // `send` gets each released batch and a context cancelled when Close gives
  // up waiting.
  using Send = std::function<void(std::vector<Entry>, const http_ex::CancelContext&)>;
  Batcher(BatchLimits limits, Send send);
  ~Batcher();

  void Add(const Entry& e);
  // The limits' name prefixes the error when batches were abandoned.
  Result<void> Close();
  // The lines of drops standard error had no room for, so far.
  size_t DropLinesUnwritten() { return drops_.Unwritten(); }

 private:
  void ReleaseLocked();
  void Tick(std::stop_token st);
  void SendLoop(std::stop_token st);

  BatchLimits limits_;
  Send send_;
  std::mutex mu_;
  std::condition_variable_any cv_, tickCv_;
  DropTally drops_;
  std::vector<Entry> held_;
  size_t heldBytes_ = 0;
  std::deque<std::vector<Entry>> queue_;
  int inFlight_ = 0;
  bool closed_ = false;
  std::stop_source cancel_;
  std::jthread ticker_;
  std::vector<std::jthread> senders_;
};

}  // namespace morvelin::log
