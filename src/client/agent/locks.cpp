/*
 * Uses two flock files as the signalling between an agent and the commands that control it, and a
 * small text file for its last failure. Whether an agent runs is told by trying to take the run
 * lock for a moment. A stop request takes the stop lock and holds it for a while; the thread of
 * StopWatch probes the same lock and takes finding it held as the request. Stop then polls the run
 * lock until it is free. The waits of this exchange come from one shared timings object, whose
 * hold has to outlast the poll interval for a request to be noticed.
 */
#include "client/agent/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "client/agent/agent_log.h"
#include "client/config/paths.h"
#include "core/received_text.h"
#include "core/thread_start.h"
#include "infra/fsutil/fsutil.h"
#include "infra/fsutil/gate_changes.h"
#include "infra/fsutil/gate_streams.h"

namespace morvelin::agent {

namespace {

StopTimings timings;

enum class attempt { Got, Held, Failed };

// With Got, fd is an open, locked descriptor that the caller must pass to unlock or keep for the
// lock's life. In the other outcomes it is -1, and err has a meaning for Failed alone.
struct lockTry {
  attempt outcome = attempt::Failed;
  int fd = -1;
  Error err{""};
};

lockTry tryLock(const std::string& name) {
  lockTry t;
  std::string path = AgentFolder() + name;
  // A lock file of the agent's own: what is no regular file there (a FIFO,
  // a device) is refused, never waited on.
  auto opened = fsutil::OpenOwnFileToWrite(path, O_RDWR | O_CREAT, 0600);
  if (!opened) {
    t.err = opened.error();
    return t;
  }
  const int fd = *opened;
  // A flock lock belongs to the open file description, and each try opens the file anew, so two
  // tries within one process exclude each other just as two processes do.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      t.outcome = attempt::Held;
      return t;
    }
    t.err = Errorf("flock {}: {}", path, fsutil::ErrnoText(err));
    return t;
  }
  t.outcome = attempt::Got;
  t.fd = fd;
  return t;
}

void unlock(int fd) {
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

std::mutex logErrorMu;

std::string lastErrorPath() { return AgentFolder() + kLastErrorName; }

// The start of the regular file at `path`, at most `most` bytes cut at a
// character's start, and the file's size when it held more (0 when it was
// read whole); a file the agent found (fsutil::OpenFoundFile): what is no
// regular file is refused unopened, and the open never waits.
Result<std::pair<std::string, uint64_t>> readHead(const std::string& path, size_t most) {
  MORVELIN_TRY(fd, fsutil::OpenFoundFile(path));
  struct closeOnReturn {
    int fd;
    ~closeOnReturn() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(fsutil::PathError("open", path, errno));
  // One byte past the bound, so that the cut sees where the next character
  // starts.
  std::string head(most + 1, '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(fsutil::PathError("read", path, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // With most at 65535, a file of 70000 bytes fills all 65536 bytes of the buffer and is reported
  // as cut from 70000; one of exactly 65535 bytes ends before the extra byte and gives 0.
  const bool cut = got > most;
  head.resize(CharacterCut(std::string_view(head).substr(0, got), most));
  return std::pair{std::move(head), cut ? static_cast<uint64_t>(st.st_size) : uint64_t{0}};
}

}  // namespace

// The timings are read without a lock, by the watch thread too, so they have to be set before a
// StopWatch or a Stop begins.
void SetStopTimingsForTests(StopTimings t) { timings = t; }

std::string AgentFolder() {
  std::string dir = config::GetAgentFilesPath();
  if (!fsutil::PathExists(dir)) (void)fsutil::MakeOwnerOnlyFolder(dir);
  return dir;
}

Result<Release> TryLockAgentRun() {
  lockTry t = tryLock(kRunLockName);
  if (t.outcome == attempt::Failed) return Fail(Wrapf(t.err, "failed to acquire run lock: {}"));
  if (t.outcome == attempt::Held) return Fail("another agent instance is already running");
  // What a write of the agent's folder cut short left there goes with the
  // run's lock taken.
  (void)fsutil::RemoveStaleTemporaries(AgentFolder());
  int fd = t.fd;
  // The lock lasts until this function is called or the process ends; dropping the function
  // releases nothing. It is to be called once, because a second call would close a descriptor
  // number that may by then belong to another file.
  return Release([fd] { unlock(fd); });
}

Result<void> EnsureSingleRunningInstance() {
  MORVELIN_TRY(release, TryLockAgentRun());
  release();
  return {};
}

bool IsAliveByMutex() {
  lockTry t = tryLock(kRunLockName);
  // A failed try counts as alive too: the lock's state is unknown then, and "not running" would be
  // a guess.
  if (t.outcome != attempt::Got) return true;
  unlock(t.fd);
  return false;
}

namespace {

Result<void> requestStopByMutex() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(timings.deadline.Nanoseconds());
  for (;;) {
    lockTry t = tryLock(kStopLockName);
    if (t.outcome == attempt::Failed) return Fail(t.err);
    if (t.outcome == attempt::Got) {
      std::this_thread::sleep_for(std::chrono::nanoseconds(timings.hold.Nanoseconds()));
      unlock(t.fd);
      return {};
    }
    // Checked after a try, so at least one is made. The default deadline of 3 s is longer than the
    // 2 s hold, which lets a second request wait out the hold of a first.
    if (std::chrono::steady_clock::now() > deadline) return Fail("timeout acquiring stop lock");
    std::this_thread::sleep_for(std::chrono::nanoseconds(timings.retry.Nanoseconds()));
  }
}

}  // namespace

Result<void> Stop() {
  if (!IsAliveByMutex()) return Fail("agent is not running");
  // Taken before the request, so the time spent getting and holding the stop lock counts towards
  // endWait.
  auto requested = std::chrono::steady_clock::now();
  if (auto r = requestStopByMutex(); !r) return Fail(Wrapf(r.error(), "failed to stop agent: {}"));
  // Stopped means ended: the agent lets go of the run lock as it ends.
  auto limit = requested + std::chrono::nanoseconds(timings.endWait.Nanoseconds());
  while (IsAliveByMutex()) {
    if (std::chrono::steady_clock::now() >= limit)
      return Fail("the agent is still running {} after the stop request", timings.endWait.String());
    std::this_thread::sleep_for(std::chrono::nanoseconds(timings.retry.Nanoseconds()));
  }
  return {};
}

StopWatch::StopWatch() {
  // Started in the body, when the members are all built, since watch() uses the mutex, the
  // condition and the stop source right away.
  if (auto t = StartThread([this] { watch(); })) {
    thread_ = std::move(*t);
  } else {
    refused_ = std::move(t.error());
  }
}

StopWatch::~StopWatch() {
  {
    std::lock_guard lk(mu_);
    // Set under the mutex, so that the change cannot fall between the watch's check of ending_ and
    // its sleep, which would delay the join by a whole poll.
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool StopWatch::Seen() {
  std::lock_guard lk(mu_);
  return seen_;
}

void StopWatch::Wait() {
  std::unique_lock lk(mu_);
  // Without a thread nothing sets seen_, so Refused() has to be checked before waiting here.
  changed_.wait(lk, [this] { return seen_; });
}

void StopWatch::watch() {
  auto seen = [this] {
    {
      std::lock_guard lk(mu_);
      seen_ = true;
    }
    // Called with mu_ released: stop callbacks run on this thread inside request_stop, and one
    // that called Seen() would otherwise lock up.
    stop_.request_stop();
    changed_.notify_all();
  };
  for (;;) {
    lockTry t = tryLock(kStopLockName);
    if (t.outcome == attempt::Failed) {
      LogError("try lock failed for 'stop'", "error", t.err);
      return seen();
    }
    if (t.outcome == attempt::Held) return seen();
    // The probe takes the very lock it watches, so it lets go before sleeping; otherwise a
    // requester would find the lock held.
    unlock(t.fd);
    std::unique_lock lk(mu_);
    if (changed_.wait_for(lk, std::chrono::nanoseconds(timings.poll.Nanoseconds()), [this] { return ending_; })) return;
  }
}

Result<AgentStatus> Status() {
  AgentStatus s;
  s.running = IsAliveByMutex();
  MORVELIN_TRY(last, ReadLastError());
  s.lastError = std::move(last);
  return s;
}

void WriteLastError(const Error& err) {
  std::string text = err.Message();
  text.resize(CharacterCut(text, kLastErrorMax));
  (void)fsutil::WriteRegularFile(lastErrorPath(), text, 0600);
}

void ClearLastError() { (void)fsutil::RemoveOwnFile(lastErrorPath()); }

Result<LastError> ReadLastError() {
  const std::string path = lastErrorPath();
  LastError last;
  Result<std::string> text = std::string();
  if (auto head = readHead(path, kLastErrorMax); !head) {
    text = Fail(head.error());
  } else {
    text = std::move(head->first);
    last.cutFrom = head->second;
  }
  if (!text) {
    // A missing file means that no error is recorded and gives an empty result, while other
    // failures are passed on.
    if (fsutil::StatErrno(path) == ENOENT) return last;
    return Fail(Wrapf(text.error(), "failed to read last error file: {}"));
  }
  std::string_view v = *text;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\n' || v.front() == '\t' || v.front() == '\r'))
    v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\n' || v.back() == '\t' || v.back() == '\r'))
    v.remove_suffix(1);
  last.text = std::string(v);
  return last;
}

void LogError(const std::string& msg, const std::string& key, const Error& err) {
  // Keeps the file and the log in the same order when two threads report at once.
  std::lock_guard lk(logErrorMu);
  WriteLastError(Errorf("{}: {}", msg, err.Message()));
  LogErrorRecord(msg, {{key, err.Message()}});
}

}  // namespace morvelin::agent
