// Temporary files removed when a terminating signal ends the process.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught once for the process, when
// the first file is registered. The handler only removes the registered
// files (unlink: nothing that is not async-signal-safe runs there), puts the
// signal's default action back and raises it again, so that the process
// still ends by that signal, with its exit status (and SIGQUIT's core). A
// signal the process ignored, or that another handler had taken, is left as
// it was.
//
// Work that must tell a peer it was cut short (an upload opened at the
// platform) runs under a SignalDeferral: the first of these signals then
// only asks the deferral's token to stop, and is delivered again, clean-up
// included, when the deferral ends.
#pragma once

#include <csignal>
#include <stop_token>
#include <string>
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

// While it lives, a terminating signal that ends the process first writes
// `text` on standard output (by write(2), in the handler, after the
// registered files went), so that what the user can get from no other place
// (a secret the platform handed over) is shown before the process ends. One
// at a time: a newer one replaces the text. Nothing reaches a standard
// output that is closed or full.
class SignalLastWords {
 public:
  SignalLastWords() = default;
  explicit SignalLastWords(std::string text);
  SignalLastWords(const SignalLastWords&) = delete;
  SignalLastWords& operator=(const SignalLastWords&) = delete;
  ~SignalLastWords() { Release(); }

  // Takes the text back: the output it stood for was written.
  void Release() noexcept;

 private:
  std::string* text_ = nullptr;
};

// While it lives, the first terminating signal is recorded instead of ending
// the process, and Token() is asked to stop (by a watcher thread: a stop
// request is not async-signal-safe), so that the work under way ends through
// its own error path. A second signal ends the process at once, as without a
// deferral. When the deferral ends, a recorded signal is raised again with
// its default action: the registered files go and the process ends by it.
// Declare it first in its scope, so that everything after it is undone
// before the signal comes back. Deferrals do not nest: an inner one defers
// nothing and its token never stops.
class SignalDeferral {
 public:
  SignalDeferral();
  ~SignalDeferral();
  SignalDeferral(const SignalDeferral&) = delete;
  SignalDeferral& operator=(const SignalDeferral&) = delete;

  std::stop_token Token() const { return stop_.get_token(); }
  // The signal recorded so far, 0 for none.
  int Pending() const;

 private:
  bool owner_ = false;
  std::stop_source stop_;
  std::thread watcher_;
};

}  // namespace morvelin::fsutil
