// The listening half of a test server of our own on 127.0.0.1: a port the
// OS chooses, each accepted connection served on its own thread, and on
// destruction the listener closed and every session waited for.
//
//   local_server::LoopbackListener listener([](int fd) { ...read and write fd... });
//   connect to 127.0.0.1:listener.Port()
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/testing/local_server.h"

namespace morvelin::local_server {

class LoopbackListener {
 public:
  // `serve` gets each connection's socket and owns it (closes it).
  explicit LoopbackListener(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
    fd_ = BindLoopback(&port_);
    listen(fd_, 16);
    acceptor_ = std::thread([this] {
      for (;;) {
        const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mu_);
        sessions_.emplace_back([this, fd] { serve_(fd); });
      }
    });
  }
  // Stops accepting and waits for the sessions to end (their clients gone).
  ~LoopbackListener() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    acceptor_.join();
    std::lock_guard lock(mu_);
    for (auto& t : sessions_) t.join();
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int Port() const { return port_; }

 private:
  std::function<void(int)> serve_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> sessions_;
};

// A serve function for a peer that takes the connection and every byte sent
// but never answers: it returns when the client goes away.
inline void NeverAnswer(int fd) {
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}

// A serve function for a peer that answers "200 OK" to each read that
// `answer` gives a body for (the start of a request it should answer), with
// that body as JSON, and never answers anything else.
inline std::function<void(int)> AnswerOnly(std::function<std::optional<std::string>(std::string_view)> answer) {
  return [answer = std::move(answer)](int fd) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      auto body = answer(std::string_view(buf, static_cast<size_t>(n)));
      if (!body) continue;
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body->size()) + "\r\n\r\n" + *body;
      if (write(fd, reply.data(), reply.size()) < 0) break;
    }
    close(fd);
  };
}

}  // namespace morvelin::local_server
