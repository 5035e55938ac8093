#include "client/config/loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace morvelin::config {
namespace {

// A raw client connection, as a browser opens them.
class Conn {
 public:
  explicit Conn(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // Generous: only a broken server makes a test wait this long.
    timeval tv{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Conn() { close(fd_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::string& text) {
    ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  }
  // Everything up to the server's close; `closed` tells whether it closed
  // (rather than the read timing out).
  std::string ReadToClose(bool* closed = nullptr) {
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        if (closed != nullptr) *closed = n == 0;
        return out;
      }
      out.append(buf, static_cast<size_t>(n));
    }
  }
  // Whether anything (bytes or the end of the stream) has arrived yet.
  bool HasNews() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string Request(const std::string& method, const std::string& path, int port,
                    const std::string& body = "") {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\nConnection: keep-alive\r\n";
  if (!body.empty()) {
    r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n";
  }
  return r + "\r\n" + body;
}

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s =
        LoopbackServer::Listen("127.0.0.1", "0", [this](const LoopbackRequest& req, LoopbackResponse& res) {
          ++handled_;
          if (req.path != "/") {
            res.status = 404;
            res.body = "404 page not found\n";
            return;
          }
          res.contentType = "text/plain";
          res.body = req.method + " " + req.body;
        });
    ASSERT_TRUE(s) << s.error().Message();
    server_ = std::move(*s);
    port_ = server_->Port();
  }

  std::atomic<int> handled_{0};
  std::unique_ptr<LoopbackServer> server_;
  int port_ = 0;
};

TEST_F(Loopback, ASpareConnectionThatSendsNothingHoldsUpNoOther) {
  // A browser opens a second socket beside the one that carries the form
  // and may send nothing on it for a long time.
  Conn spare(port_);
  ASSERT_TRUE(spare.connected());
  Conn form(port_);
  ASSERT_TRUE(form.connected());
  form.Send(Request("POST", "/", port_, "auth_code=c&state=s"));
  bool closed = false;
  std::string reply = form.ReadToClose(&closed);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\nPOST auth_code=c&state=s")) << reply;
  EXPECT_TRUE(closed);
  // The spare socket was neither answered nor closed meanwhile.
  EXPECT_FALSE(spare.HasNews());
  EXPECT_EQ(handled_.load(), 1);
}

TEST_F(Loopback, BrowserRequestsOnFreshAndSpareConnectionsAreEachAnswered) {
  struct Case {
    std::string request, status, body;
  };
  const Case cases[] = {
      {Request("POST", "/", port_, "auth_code=c"), "HTTP/1.1 200 OK", "POST auth_code=c"},
      {Request("GET", "/favicon.ico", port_), "HTTP/1.1 404 Not Found", "404 page not found\n"},
      {"NONSENSE\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
  };
  // A spare socket opened first is used for the first request, as a
  // browser does; the others come on new connections.
  Conn spare(port_);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::unique_ptr<Conn> fresh;
    Conn* conn = &spare;
    if (i > 0) {
      fresh = std::make_unique<Conn>(port_);
      conn = fresh.get();
    }
    ASSERT_TRUE(conn->connected());
    conn->Send(c.request);
    bool closed = false;
    std::string reply = conn->ReadToClose(&closed);
    EXPECT_TRUE(reply.starts_with(c.status + "\r\n")) << reply;
    // Kept-alive requests are answered and the connection is closed.
    EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n\r\n" + c.body)) << reply;
    EXPECT_TRUE(closed) << c.request;
  }
  EXPECT_EQ(handled_.load(), 2);
}

TEST_F(Loopback, StopClosesIdleConnectionsWithoutAnAnswer) {
  Conn idle(port_);
  ASSERT_TRUE(idle.connected());
  Conn partial(port_);
  ASSERT_TRUE(partial.connected());
  partial.Send("POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  // Both are accepted and waiting once a whole request on a third
  // connection has been answered.
  Conn other(port_);
  other.Send(Request("GET", "/", port_));
  EXPECT_TRUE(other.ReadToClose().starts_with("HTTP/1.1 200 OK\r\n"));

  server_->Stop();
  for (Conn* c : {&idle, &partial}) {
    bool closed = false;
    EXPECT_EQ(c->ReadToClose(&closed), "");
    EXPECT_TRUE(closed);
  }
  EXPECT_EQ(handled_.load(), 1);
  // After Stop nothing listens any more.
  Conn late(port_);
  EXPECT_FALSE(late.connected());
}

}  // namespace
}  // namespace morvelin::config
