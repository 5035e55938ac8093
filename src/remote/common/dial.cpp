#include "remote/common/dial.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "remote/common/slice_wait.h"

namespace morvelin::remote {

std::string JoinHostPort(const std::string& host, const std::string& port) {
  return host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
}

Result<int> DialTcp(const std::string& host, const std::string& port, Duration timeout,
                    const http_ex::CancelContext& ctx) {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::nanoseconds(timeout.ns);
  std::string address = JoinHostPort(host, port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    return Fail("dial tcp: lookup {}: {}", host, gai_strerror(rc));
  }
  std::string last = "connection refused";
  int fd = -1;
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
    // Waits in slices so that an ended context is noticed at once.
    while (err == EINPROGRESS) {
      if (ctx.Done()) break;
      if (Clock::now() >= deadline) {
        err = ETIMEDOUT;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      if (PollSlice(&p, 1, deadline, true) > 0) {
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      }
    }
    if (ctx.Done()) {
      close(fd);
      freeaddrinfo(res);
      return Fail(*ctx.Err());
    }
    if (err == 0) {
      fcntl(fd, F_SETFL, flags);
      break;
    }
    last = err == ETIMEDOUT ? "i/o timeout" : std::string("connect: ") + std::strerror(err);
    std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::tolower(c); });
    close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) return Fail("dial tcp {}: {}", address, last);
  long long ms = timeout.ns / 1000000;
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return fd;
}

}  // namespace morvelin::remote
