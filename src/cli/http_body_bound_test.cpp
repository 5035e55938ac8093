// The serve's bound on a request's body: 1 MiB is served, a byte more is
// answered 413 with its words, however the body is framed, and a client
// that sends on past the bound is answered without its body being read.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "cli/command.h"
#include "cli/http.h"

namespace morvelin::cli {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr const char* kTooLarge = "ERR! the request body is larger than 1048576 bytes";

struct EchoArgs {
  Helper helper;
  std::string Name;
  void Reflect(reflect::Fields& f) {
    f.Embed("Helper", helper);
    f("Name", Name, R"(cli:"*n,name" usage:"Name")");
  }
};

class ServedBodies : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_shared<Command>();
    auto echo = std::make_shared<Command>();
    echo->Name = "echo";
    echo->Argv = [] { return MakeArgv(std::make_shared<EchoArgs>()); };
    echo->Fn = [](Context& ctx) -> Result<void> {
      ctx.Printf("name of {} bytes\n", ctx.Argv().As<EchoArgs>()->Name.size());
      return {};
    };
    MustRegister(*root_, echo);
    ASSERT_TRUE(root_->RegisterHTTP());
    auto l = Listener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(l);
    listener_ = *l;
    server_ = std::thread([this] { served_ = root_->Serve({listener_}); });
  }
  void TearDown() override {
    listener_->Close();
    server_.join();
  }
  httplib::Client Client() {
    httplib::Client c("127.0.0.1", listener_->Port());
    c.set_read_timeout(std::chrono::seconds(30));
    c.set_write_timeout(std::chrono::seconds(30));
    return c;
  }

  std::shared_ptr<Command> root_;
  std::shared_ptr<Listener> listener_;
  std::thread server_;
  Result<void> served_ = {};
};

// A form body of exactly `size` bytes: "name=" and letters.
std::string formOf(size_t size) { return "name=" + std::string(size - 5, 'q'); }

TEST_F(ServedBodies, ABodyOfTheBoundIsServedAndOneByteMoreIsRefused) {
  struct Case {
    const char* label;
    bool chunked;
    size_t size;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"a body of the bound", false, kMiB, 200, "name of " + std::to_string(kMiB - 5) + " bytes\n"},
      {"a byte past the bound", false, kMiB + 1, 413, kTooLarge},
      {"a chunked body of the bound", true, kMiB, 200, "name of " + std::to_string(kMiB - 5) + " bytes\n"},
      {"a chunked body a byte past the bound", true, kMiB + 1, 413, kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string form = formOf(c.size);
    auto client = Client();
    httplib::Result res = c.chunked
                              ? client.Post(
                                    "/echo",
                                    [&form](size_t offset, httplib::DataSink& sink) {
                                      // Pieces of 64 KiB, then the end.
                                      if (offset < form.size()) {
                                        sink.write(form.data() + offset, std::min<size_t>(65536, form.size() - offset));
                                      } else {
                                        sink.done();
                                      }
                                      return true;
                                    },
                                    "application/x-www-form-urlencoded")
                              : client.Post("/echo", form, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->body, c.body);
    if (c.status == 413) {
      EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

// A client that declares a body of a GiB, or sends a chunked one without
// end, is answered 413 once a little past the bound has arrived, and the
// server reads no further: the answer comes while the client still sends.
TEST_F(ServedBodies, AClientSendingOnPastTheBoundIsAnsweredWithoutItsBodyRead) {
  const std::string heads[] = {
      "POST /echo HTTP/1.1\r\nHost: served\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 1073741824\r\n\r\nname=",
      "POST /echo HTTP/1.1\r\nHost: served\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Transfer-Encoding: chunked\r\n\r\n",
  };
  for (const auto& head : heads) {
    SCOPED_TRACE(head.substr(head.find("\r\n\r\n") - 30, 30));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(listener_->Port()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)), 0);
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    const bool chunked = head.find("chunked") != std::string::npos;
    // Sends until the server answers, at most 64 MiB.
    const std::string piece = chunked ? "10000\r\n" + std::string(65536, 'q') + "\r\n" : std::string(65536, 'q');
    size_t sent = 0;
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sent < 64 * kMiB && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN | POLLOUT, 0};
      ASSERT_GT(::poll(&p, 1, 1000), -1);
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) break;
      if (p.revents & POLLOUT) {
        const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) break;
        sent += static_cast<size_t>(n);
      }
    }
    // The server's reading on for a while after its answer ends here.
    ::shutdown(fd, SHUT_WR);
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    EXPECT_LT(sent, 8 * kMiB);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer;
    EXPECT_TRUE(answer.ends_with(std::string("\r\n\r\n") + kTooLarge)) << answer;
  }
  // The server serves on.
  auto res = Client().Post("/echo", "name=after", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "name of 5 bytes\n");
}

}  // namespace
}  // namespace morvelin::cli
