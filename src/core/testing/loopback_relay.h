// A relay on 127.0.0.1 in front of a server of the tests that stands for a
// route which starts dropping every packet: it forwards both ways until the
// server has sent `forwardBytes` bytes through it (all connections
// together), then forwards nothing more on any connection, and connections
// made through it from then on are taken and never answered. `hold` after
// that (or at destruction) every connection is closed. Given several
// servers, it stands for a balancer: each connection goes to the next of
// them in turn.
//
//   local_server::LoopbackRelay relay(serverPort, 64 << 10);
//   local_server::LoopbackRelay balancer({portA, portB}, SIZE_MAX);
//   connect to 127.0.0.1:relay.Port()
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "core/testing/loopback_listener.h"

namespace morvelin::local_server {

class LoopbackRelay {
 public:
  LoopbackRelay(int serverPort, size_t forwardBytes, std::chrono::milliseconds hold = std::chrono::seconds(10))
      : LoopbackRelay(std::vector<int>{serverPort}, forwardBytes, hold) {}
  LoopbackRelay(std::vector<int> serverPorts, size_t forwardBytes,
                std::chrono::milliseconds hold = std::chrono::seconds(10))
      : serverPorts_(std::move(serverPorts)),
        budget_(forwardBytes),
        hold_(hold),
        listener_([this](int fd) { serve(fd); }) {}
  ~LoopbackRelay() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
  }
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  int Port() const { return listener_.Port(); }
  // Whether the relay has stopped forwarding.
  bool Stalled() {
    std::lock_guard lock(mu_);
    return stalled_;
  }

 private:
  void serve(int client) {
    const int server = Stalled() ? -1 : dialServer();
    if (server >= 0) forward(client, server);
    holdUntilReleased();
    if (server >= 0) close(server);
    close(client);
  }

  int dialServer() {
    size_t next;
    {
      std::lock_guard lock(mu_);
      next = dialed_++ % serverPorts_.size();
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(serverPorts_[next]));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
  }

  // Copies both ways until either side leaves (false) or the relay stalls.
  void forward(int client, int server) {
    char buf[16384];
    for (;;) {
      if (Stalled()) return;
      pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(fds, 2, 20) <= 0) continue;
      if (fds[0].revents != 0) {
        const ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0 || !sendAll(server, buf, static_cast<size_t>(n))) return;
      }
      if (fds[1].revents != 0) {
        size_t room;
        {
          std::lock_guard lock(mu_);
          room = std::min(sizeof buf, budget_);
        }
        const ssize_t n = read(server, buf, room);
        if (n <= 0 || !sendAll(client, buf, static_cast<size_t>(n))) return;
        std::lock_guard lock(mu_);
        budget_ -= std::min(budget_, static_cast<size_t>(n));  // another connection may have taken some
        if (budget_ == 0 && !stalled_) {
          stalled_ = true;
          releaseAt_ = std::chrono::steady_clock::now() + hold_;
        }
      }
    }
  }

  static bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
      const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }

  // A stalled relay keeps its connections open, unread, for `hold`.
  void holdUntilReleased() {
    std::unique_lock lock(mu_);
    if (!stalled_) return;
    cv_.wait_until(lock, releaseAt_, [this] { return stop_; });
  }

  const std::vector<int> serverPorts_;
  std::mutex mu_;
  size_t dialed_ = 0;
  std::condition_variable cv_;
  size_t budget_;
  const std::chrono::milliseconds hold_;
  bool stalled_ = false, stop_ = false;
  std::chrono::steady_clock::time_point releaseAt_;
  LoopbackListener listener_;  // last: its sessions use the members above
};

}  // namespace morvelin::local_server
