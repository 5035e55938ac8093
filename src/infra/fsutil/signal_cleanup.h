// Temporary files removed when a terminating signal ends the process.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught once for the process, when
// the first file is registered. The handler only removes the registered
// files (unlink: nothing that is not async-signal-safe runs there), puts the
// signal's default action back and raises it again, so that the process
// still ends by that signal, with its exit status (and SIGQUIT's core). A
// signal the process ignored, or that another handler had taken, is left as
// it was.
#pragma once

#include <csignal>
#include <string>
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

}  // namespace morvelin::fsutil
