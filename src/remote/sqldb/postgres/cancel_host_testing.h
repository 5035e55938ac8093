// A host on 127.0.0.1 that takes PostgreSQL cancel requests, for the tests
// and benchmarks of the statement cancel: it reads a request's 16 bytes and
// closes the connection, as a server does once it has acted on it
// (Answers), or leaves it open and never answers until the client goes
// (Holds), or sends bytes without pause until the client goes (Streams).
// What each connection sent is kept.
//
//   sqldb::testing::CancelHost host(sqldb::testing::CancelHost::Answers);
//   socklen_t len = 0;
//   auto addr = host.Address(&len);   // 127.0.0.1:host.Port()
//   ... host.Requests() ... host.Held() ...
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/testing/loopback_listener.h"

namespace morvelin::sqldb::testing {

class CancelHost {
 public:
  enum Mode { Answers, Holds, Streams };
  explicit CancelHost(Mode mode) : mode_(mode), listener_([this](int fd) { serve(fd); }) {}

  int Port() const { return listener_.Port(); }
  sockaddr_storage Address(socklen_t* len) const {
    sockaddr_storage s{};
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(Port()));
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(&s, &in, sizeof in);
    *len = sizeof in;
    return s;
  }
  // What each connection sent, up to the request's 16 bytes, in the order
  // they were read whole.
  std::vector<std::string> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  // The connections held open now.
  int Held() const { return held_.load(); }

 private:
  void serve(int fd) {
    std::string got;
    char buf[16];
    while (got.size() < sizeof buf) {
      const ssize_t n = ::read(fd, buf, sizeof buf - got.size());
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard lock(mu_);
      requests_.push_back(got);
    }
    if (mode_ == Holds && got.size() == sizeof buf) {
      ++held_;
      while (::read(fd, buf, sizeof buf) > 0) {
      }
      --held_;
    }
    if (mode_ == Streams && got.size() == sizeof buf) {
      ++held_;
      const std::string bytes(64 << 10, 'S');
      while (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0) {
      }
      --held_;
    }
    ::close(fd);
  }

  const Mode mode_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::atomic<int> held_{0};
  local_server::LoopbackListener listener_;  // last: its sessions end before the rest
};

}  // namespace morvelin::sqldb::testing
