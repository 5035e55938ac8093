// The batching shared by the HTTP log targets: entries are held and released
// at a count, at a counted size ("[level] message"), or on a ticker; each
// released batch is handed to `send` on one of a few sender threads. Released
// batches wait for a sender in a queue of at most `maxQueued`: when it is
// full (a target that has stopped answering holds every sender) the oldest
// waiting batch is dropped and one line on standard error says how many
// entries went with it, so that memory stays bounded however long the target
// is silent. Close releases what is held and waits, at most `closeWait`, for
// the batches being sent; entries added after Close are dropped.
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

 private:
  void ReleaseLocked();
  void Tick(std::stop_token st);
  void SendLoop(std::stop_token st);

  BatchLimits limits_;
  Send send_;
  std::mutex mu_;
  std::condition_variable_any cv_, tickCv_;
  std::vector<Entry> held_;
  size_t heldBytes_ = 0;
  std::deque<std::vector<Entry>> queue_;
  int inFlight_ = 0;
  bool closed_ = false;
  std::stop_source cancel_;
  std::jthread ticker_;
  std::vector<std::jthread> senders_;
};

// "2006/01/02 15:04:05 " in local time: the stamp of the plain diagnostic
// lines the targets write to standard error.
std::string DiagnosticStamp();
// Writes "<stamp> <text>\n" to standard error.
void Diagnostic(std::string_view text);

}  // namespace morvelin::log
