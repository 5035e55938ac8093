// What a terminating signal does before the process ends by it: the one
// table of the process, read by one handler.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught once for the process, when
// the first entry is made. The handler ends and reaps the children held in
// the table (HoldChildForEnd), removes the registered files, writes the
// last words (SignalLastWords), puts the signal's default action back and
// raises it again, so that the process still ends by that signal, with its
// exit status (and SIGQUIT's core). Nothing that is not async-signal-safe
// runs there. The last words never wait past a bound on a standard output
// nobody reads, and while they are written a second of these signals ends
// the process at once. A signal the process ignored, or that another
// handler had taken, is left as it was.
//
// Work that must tell a peer it was cut short (an upload opened at the
// platform) runs under a SignalDeferral: the first of these signals then
// only asks the deferral's token to stop, and is delivered again, clean-up
// included, when the deferral ends.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace morvelin::fsutil {

inline constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Keeps one path registered for the handler while it lives; a move hands the
// registration over. A few hundred files can be registered at once; past
// that (or for a path longer than PATH_MAX) the registration stays empty
// and the file is not covered.
class TempFileRegistration {
 public:
  TempFileRegistration() = default;
  explicit TempFileRegistration(const std::string& path);
  // A name in an opened folder, removed there (unlinkat) whatever became of
  // the folder's path since; `dir` must stay open while registered.
  TempFileRegistration(int dir, const std::string& name);
  TempFileRegistration(TempFileRegistration&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}
  TempFileRegistration& operator=(TempFileRegistration&& other) noexcept;
  TempFileRegistration(const TempFileRegistration&) = delete;
  TempFileRegistration& operator=(const TempFileRegistration&) = delete;
  ~TempFileRegistration() { Release(); }

  // Ends the registration: the file was renamed or removed.
  void Release() noexcept;
  bool Active() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// A child process of the program that a terminating signal ends (SIGKILL)
// and reaps before the program ends by it, held in the table while its
// holder waits for it. 64 at most at once; past that a child is not held.
// The slot, or -1.
int HoldChildForEnd(pid_t pid) noexcept;
// Takes the child back from the table: true while it was still held; false
// when the ending took it first (it was, or is being, ended and reaped: its
// pid is no longer the holder's to signal or wait for).
bool TakeBackChild(int slot) noexcept;

// While it lives, a terminating signal that ends the process first writes
// `text` on standard output (in the handler, after the children and the
// registered files went), so that what the user can get from no other place
// (a secret the platform handed over) is shown before the process ends. The
// text begins a line of its own: where the program's own output ended
// within a line, or was being written (core/output_line.h), a line end
// comes first. It is written without waiting: a pipe, socket or terminal
// that takes nothing for 2 seconds (10 in all) gets no more, and meanwhile
// a second terminating signal ends the process at once. A terminal that
// cannot be given a description of its own that never waits (no /proc) is
// written plainly, each write bounded by an alarm (2 seconds) that ends
// it. One at a time: a newer one replaces the text. Nothing reaches a
// standard output that is closed or full.
//
// Text the bound cut short is said so, in one line on standard error
// written without waiting (2 seconds at most): "warning: the record was
// cut after N of M bytes; it is kept in <keep>" where a `keep` path was
// given, the text written there whole (a new owner-only file, judged as
// the program's own files are when the text is set; nothing is made while
// the text is shown whole); "...; it could not be kept in <keep>" or
// "...; it could not be kept: <why it was refused>" where that failed;
// "...; it is kept nowhere" without one.
class SignalLastWords {
 public:
  SignalLastWords() = default;
  explicit SignalLastWords(std::string text, const std::string& keep = "");
  SignalLastWords(const SignalLastWords&) = delete;
  SignalLastWords& operator=(const SignalLastWords&) = delete;
  ~SignalLastWords() { Release(); }

  // Puts `text` (and where it is kept when cut, as the constructor says)
  // in the place of the text held, with no moment in which a signal finds
  // none; where the object held none, as the constructor does.
  void Replace(std::string text, const std::string& keep = "");
  // The text held; empty once released.
  const std::string& Text() const;
  // Takes the text back: the output it stood for was written.
  void Release() noexcept;

  // What the handler reads: the text, and where it is kept when cut.
  struct Held;

 private:
  Held* text_ = nullptr;
};

// While it lives, the first terminating signal is recorded instead of ending
// the process, and Token() is asked to stop (by a watcher thread: a stop
// request is not async-signal-safe), so that the work under way ends through
// its own error path. A second signal ends the process at once, as without a
// deferral. When the deferral ends, a recorded signal is raised again with
// its default action: the registered files go and the process ends by it.
// Declare it first in its scope, so that everything after it is undone
// before the signal comes back. Deferrals do not nest: an inner one defers
// nothing and its token never stops. `onFirst`, when set, runs on the
// watcher thread once the first signal was recorded (to tell the user what
// the wait is for and that a second signal ends the process now).
//
// Work whose own stopped end is what some of these signals ask for (a
// server that ends as cancelled on SIGINT or SIGTERM) ends the deferral
// itself with End, naming them: a recorded one of them is then its own to
// answer, and is not raised again.
class SignalDeferral {
 public:
  explicit SignalDeferral(std::function<void()> onFirst = {});
  ~SignalDeferral() { (void)End({}); }
  SignalDeferral(const SignalDeferral&) = delete;
  SignalDeferral& operator=(const SignalDeferral&) = delete;

  std::stop_token Token() const { return stop_.get_token(); }
  // The signal recorded so far, 0 for none.
  int Pending() const;
  // Ends the deferral before its scope does: from here on a signal ends the
  // process at once. A recorded signal that is one of `handled` is
  // returned, taken as handled by the caller; any other recorded signal is
  // raised again here, as at the end of the scope (End does not return
  // then). 0 where none was recorded, or the deferral deferred nothing, or
  // it was ended already.
  int End(std::initializer_list<int> handled);

 private:
  // Asks the stop and runs `onFirst_`, once.
  void Answer();
  bool owner_ = false;
  std::stop_source stop_;
  std::function<void()> onFirst_;
  // Set once the first signal was answered (the stop asked, `onFirst_` run),
  // by the watcher or, for a signal whose wake the watcher never took, by End.
  std::atomic<bool> answered_{false};
  std::thread watcher_;
};

}  // namespace morvelin::fsutil
