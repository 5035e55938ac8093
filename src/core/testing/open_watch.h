// Whether a file was opened since the watch began (inotify IN_OPEN): a test
// that a FIFO or a device is refused without its open ever being seen by
// whoever holds its other end.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace morvelin::test_env {

class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) wd_ = ::inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ready() const { return fd_ >= 0 && wd_ >= 0; }
  bool Opened() const {
    alignas(struct inotify_event) char buf[4096];
    return ::read(fd_, buf, sizeof buf) > 0;
  }

 private:
  int fd_ = -1, wd_ = -1;
};

}  // namespace morvelin::test_env
