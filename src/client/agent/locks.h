// One agent per user account, told by two file locks in the agent folder:
// the run lock, held by the running agent for its whole run, and the stop
// lock, which a stop request holds for 2 seconds while the agent polls it.
// The last failure the agent reported is kept in a small file beside them.
// The locks are flock locks: the system drops them when the holder ends.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/duration.h"
#include "core/error.h"

namespace morvelin::agent {

inline constexpr const char* kRunLockName = "agent.run.lock";
inline constexpr const char* kStopLockName = "agent.stop.lock";
inline constexpr const char* kLastErrorName = "agent_last_error.log";
// The most a recorded failure's text holds, in bytes: a longer one is cut
// there (at a character's start), and so is a longer last-error file (one an
// earlier build wrote) when it is read.
inline constexpr size_t kLastErrorMax = (size_t{64} << 10) - 1;

// The agent folder ("agent/" in the per-user folder, created 0700).
std::string AgentFolder();

using Release = std::function<void()>;

// The run lock, or "another agent instance is already running".
Result<Release> TryLockAgentRun();
// Fails while an agent holds the run lock.
Result<void> EnsureSingleRunningInstance();
bool IsAliveByMutex();
// Asks the running agent to stop ("agent is not running" when none runs)
// and waits until it has ended, for at most 30 s from the request ("the
// agent is still running 30s after the stop request").
Result<void> Stop();
// Watches for a stop request from its creation on, on a thread of its own,
// polling the stop lock: a request made while the agent is still starting
// (reading and parsing its templates) is seen although its hold ends long
// before the agent could first look. A failure of the poll is reported
// through LogError and counts as a request. The watch ends with the object.
// Where the system grants no thread the watch has none: Refused() tells why
// ("cannot start a thread: <reason>"), and the agent does not start.
class StopWatch {
 public:
  StopWatch();
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;
  // Empty while the watch has its thread; else why the system granted none.
  const std::string& Refused() const { return refused_; }
  // Whether a stop was requested since the watch began.
  bool Seen();
  // Blocks until a stop is requested.
  void Wait();
  // Asked to stop once a stop request is seen, for work that looks at it
  // as it goes (the parse of the templates).
  std::stop_token Token() const { return stop_.get_token(); }

 private:
  void watch();
  std::mutex mu_;
  std::condition_variable changed_;
  bool seen_ = false, ending_ = false;
  std::stop_source stop_;
  std::thread thread_;
  std::string refused_;
};

// The last error as it was read: its text, and the size of a last-error
// file that held more than kLastErrorMax bytes (0 when it was read whole).
struct LastError {
  std::string text;
  uint64_t cutFrom = 0;
};

struct AgentStatus {
  bool running = false;
  LastError lastError;
};
Result<AgentStatus> Status();

// Records the error's text (cut to kLastErrorMax) as the last error; what
// stands at the file's name and is no regular file is left alone.
void WriteLastError(const Error& err);
void ClearLastError();
// The last error, white space trimmed; "" when none is recorded. Of a file
// past kLastErrorMax only its first kLastErrorMax bytes are read (cut at a
// character's start). What is no regular file at the name is refused at
// once: "failed to read last error file: open <path>: not a regular file".
Result<LastError> ReadLastError();
// Records "<msg>: <error>" as the last error and logs msg at error level
// with the attribute key set to the error, as one step.
void LogError(const std::string& msg, const std::string& key, const Error& err);

// Test seams: the stop protocol's hold (2 s), deadline (3 s) and polls, and
// how long a stop waits for the agent to end (30 s).
struct StopTimings {
  Duration hold = Seconds(2);
  Duration deadline = Seconds(3);
  Duration retry = Milliseconds(50);
  Duration poll = Milliseconds(200);
  Duration endWait = Seconds(30);
};
void SetStopTimingsForTests(StopTimings t);

}  // namespace morvelin::agent
